#pragma once

#include "ReferenceTable.h"

#include <QDate>
#include <QString>
#include <optional>

class Store;

// The IBS/CBS codes of an assignment as the server accepts them. An invoice item carries a
// CST-IBS/CBS and a cClassTrib whose first three digits are that CST; any other pair is
// rejection 1024 of the NF-e, so the server refuses to store one. A code newly chosen must be
// valid on the day of the change; a row that keeps a code a later revision ended keeps it.
namespace ClassificationCheck {

// The user's message refusing the pair, or nothing when an invoice could carry it (both
// empty, a CST alone, or a classification of that CST).
std::optional<QString> pairingRefusal(const std::optional<QString>& cst,
                                      const std::optional<QString>& classification);

// Raises Exception when the table lacks the code or the code is not valid on day.
void requireValid(Store& store, const ReferenceTable::Table& table, const QString& code,
                  const QDate& day);

}  // namespace ClassificationCheck
