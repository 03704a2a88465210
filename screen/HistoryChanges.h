#pragma once

#include "THistoryLayout.h"

#include <QChar>
#include <QString>
#include <functional>
#include <vector>

// What a recorded change of an assignment did, as the clerk reads it: the stored values before
// and after ("FIELD=value; ...", as the server keeps them) turned into the form's fields under
// the form's labels, in the form's order, each value as the form shows it (the product by its
// tree code, the flag as Sim/Não, dates as dd/mm/aaaa), the fields whose values differ marked.
namespace HistoryChanges {

// The product's tree code as the form shows it, from its internal code; empty when unknown.
using ProductCode = std::function<QString(const QString& product)>;

// The fields of a change: those that either side holds. A field the form does not know keeps
// its name as its label and comes last, so that nothing recorded is hidden.
std::vector<THistoryField> fields(const QString& before, const QString& after,
                                  const ProductCode& productCode);

// The labels of the changed fields, "CSOSN, Fim Vigência"; empty when none changed.
QString changedLabels(const std::vector<THistoryField>& fields);

// A product as the history shows it: its tree code, "Todos" for none, the internal code
// (marked as such) for a product that is no longer known.
QString productText(const QString& product, const ProductCode& productCode);

// "Inclusão", "Alteração", "Exclusão" for the stored operation.
QString operationText(const QString& operation);

}  // namespace HistoryChanges
