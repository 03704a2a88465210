#pragma once

#include "DataPacket.h"

#include <QString>
#include <vector>

// The packets of ResolveCSOSN: the items asked about and the answer rows, one place for the
// names and widths that the server, the screen and any invoicing program share.
namespace ResolveFields {

// The fields of an item, each with its width. IDENTSAICSOSN is the direction, for both
// direction columns of an assignment as the screen's header sets them.
inline const QString kCompany = QStringLiteral("CDEMPRESA");
inline const QString kRegistration = QStringLiteral("CDINSCESTA");
inline const QString kDirection = QStringLiteral("IDENTSAICSOSN");
inline const QString kOperationType = QStringLiteral("CDTIPOOPER");
inline const QString kProduct = QStringLiteral("CDPRODUTO");  // the internal product code
inline const QString kInterstate = QStringLiteral("IDCSOSNINTEREST");
inline const QString kDocumentDate = QStringLiteral("DTDOCUMENTO");  // YYYY-MM-DD

inline std::vector<PacketField> itemFields() {
    return {{kCompany, 2},  {kRegistration, 16}, {kDirection, 1},    {kOperationType, 2},
            {kProduct, 10}, {kInterstate, 1},    {kDocumentDate, 10}};
}

// The answer's fields, in this order.
enum Answer {
    ITEM,          // the item's position in the call, from 1
    SITUACAO,      // kApplies, kLost, kNoRule or kInvalid
    NIVEL,         // the level of the rule (kLevel*), null for kNoRule and kInvalid
    NRINCIDCSOSN,  // the rule's number and values, null for kNoRule and kInvalid
    CDFISCOPERSN,
    CDCSTIBSCBS,
    CDCLASSTRIB,
    CDPRODUTO,
    CDGRUPOFISC,
    DTINIVIG,
    DTFIMVIG,
    MOTIVO,  // why a candidate lost; "nenhuma regra"; why the item is invalid
    AnswerCount
};

inline std::vector<PacketField> answerFields() {
    return {{QStringLiteral("ITEM"), 10},        {QStringLiteral("SITUACAO"), 1},
            {QStringLiteral("NIVEL"), 20},       {QStringLiteral("NRINCIDCSOSN"), 10},
            {QStringLiteral("CDFISCOPERSN"), 3}, {QStringLiteral("CDCSTIBSCBS"), 3},
            {QStringLiteral("CDCLASSTRIB"), 6},  {QStringLiteral("CDPRODUTO"), 10},
            {QStringLiteral("CDGRUPOFISC"), 3},  {QStringLiteral("DTINIVIG"), 10},
            {QStringLiteral("DTFIMVIG"), 10},    {QStringLiteral("MOTIVO"), 200}};
}

// SITUACAO: the rule that applies, a candidate that lost, no rule for the item, an invalid item.
inline const QString kApplies = QStringLiteral("A");
inline const QString kLost = QStringLiteral("P");
inline const QString kNoRule = QStringLiteral("N");
inline const QString kInvalid = QStringLiteral("E");

// NIVEL, most specific first: a rule of the product within its fiscal group, of the product, of
// the product's fiscal group, of every product.
inline const QString kLevelProductAndGroup = QStringLiteral("produto e grupo");
inline const QString kLevelProduct = QStringLiteral("produto");
inline const QString kLevelGroup = QStringLiteral("grupo fiscal");
inline const QString kLevelAll = QStringLiteral("todos");

// MOTIVO of an item without any rule.
inline const QString kNoRuleReason = QStringLiteral("nenhuma regra");

}  // namespace ResolveFields
