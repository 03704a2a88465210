#pragma once

#include <QDate>
#include <QString>
#include <optional>

// The validity window of an assignment (DTINIVIG, DTFIMVIG): ISO dates (YYYY-MM-DD) in packets
// and in the store, dd/mm/aaaa on the screen and in messages. A window without a start holds
// since always, one without an end stays open.
namespace ValidityDate {

// The date of an ISO text; nothing for any other text (an impossible date included). Only the
// canonical form counts, so that stored texts compare as dates.
std::optional<QDate> fromIso(const QString& iso);
QString toIso(const QDate& date);

// dd/mm/aaaa, as the screen shows a date; an ISO text that is no date is returned as it is.
QString isoToDisplay(const QString& iso);
// The date typed as dd/mm/aaaa (the mask's slashes optional); nothing for an impossible one.
std::optional<QDate> fromDisplay(const QString& text);

// The window as words: "de 01/01/2027 a 31/12/2027", "a partir de 01/01/2027",
// "até 31/12/2026", "sem datas de vigência". Empty or null bounds are none.
QString window(const std::optional<QString>& startIso, const std::optional<QString>& endIso);

// True when the date lies in the window (bounds included; none: no bound).
bool holds(const std::optional<QString>& startIso, const std::optional<QString>& endIso,
           const QDate& date);

}  // namespace ValidityDate
