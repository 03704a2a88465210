#pragma once

#include "DataPacket.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

// The coverage report of the assignments as GetCoberturaCSOSN answers it: one row per finding,
// each in one of five lists, ordered by list (in the order below), then registration,
// interstate flag, product tree code and assignment number.
namespace CoverageFields {

// Packet order.
enum Index {
    LISTA,            // the list: one of the letters below
    CDINSCESTA,       // the registration the finding is about
    IDCSOSNINTEREST,  // its interstate flag, S or N
    CDPRODUTO,        // the product (internal code); for I and V the assignment's, if any
    CDARVPROD,        // its tree code
    NMPRODUTO,        // its name
    NRINCIDCSOSN,     // the assignment: the one that applies (T, C), the one found (I, V)
    CDFISCOPERSN,     // its CSOSN
    DTFIMVIG,         // its last day (ISO), null when open
    MOTIVO,           // why the row is listed
    Count
};

const std::vector<PacketField>& packetFields();

// The lists, in answer order. Products are those that are no commission item; S, T and C hold
// one row per registration of the filter, interstate flag and product.
inline const QString kUncovered = QStringLiteral("S");     // no assignment applies
inline const QString kOnlyTodos = QStringLiteral("T");     // only a "Todos" assignment applies
inline const QString kUnreachable = QStringLiteral("I");   // an assignment no product can reach
inline const QString kEnding = QStringLiteral("V");        // ends within kEndingDays of the date
inline const QString kUnclassified = QStringLiteral("C");  // applies without IBS/CBS codes
const QStringList& lists();
// A list's title as reports show it, "Produtos sem regra", ...
QString title(const QString& list);

// An assignment "ends soon" when its last day is the date or one of the kEndingDays after it.
inline constexpr int kEndingDays = 30;

// From this day an invoice of a Simples Nacional issuer is rejected when an item lacks the
// IBS/CBS group: list C is empty for earlier dates.
inline QDate classificationRequiredFrom() {
    return QDate(2027, 1, 4);
}

}  // namespace CoverageFields
