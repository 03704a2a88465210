/*
 * Defines the columns of the coverage report and turns its one-letter list codes into titles.
 * Columns that repeat an assignment field take their width from CsosnFields, so a width changed
 * there carries over to this report.
 */
#include "CoverageFields.h"

#include "CsosnFields.h"

namespace CoverageFields {

const std::vector<PacketField>& packetFields() {
    namespace F = CsosnFields;
    // The entries must keep the order of CoverageFields::Index, because its values serve as column
    // positions and the compiler doesn't compare the two.
    static const std::vector<PacketField> fields = {
        {QStringLiteral("LISTA"), 1},
        {QStringLiteral("CDINSCESTA"), F::size(F::CDINSCESTA)},
        {QStringLiteral("IDCSOSNINTEREST"), F::size(F::IDCSOSNINTEREST)},
        {QStringLiteral("CDPRODUTO"), F::size(F::CDPRODUTO)},
        {QStringLiteral("CDARVPROD"), F::size(F::CDARVPROD)},
        {QStringLiteral("NMPRODUTO"), F::size(F::NMPRODUTO)},
        {QStringLiteral("NRINCIDCSOSN"), F::size(F::NRINCIDCSOSN)},
        {QStringLiteral("CDFISCOPERSN"), F::size(F::CDFISCOPERSN)},
        {QStringLiteral("DTFIMVIG"), F::size(F::DTFIMVIG)},
        {QStringLiteral("MOTIVO"), 200},
    };
    return fields;
}

const QStringList& lists() {
    static const QStringList all = {kUncovered, kOnlyTodos, kUnreachable, kEnding, kUnclassified};
    return all;
}

QString title(const QString& list) {
    if (list == kUncovered)
        return QStringLiteral("Produtos sem regra");
    if (list == kOnlyTodos)
        return QStringLiteral("Produtos alcançados só pela regra Todos");
    if (list == kUnreachable)
        return QStringLiteral("Regras que nenhum produto alcança");
    // With kEndingDays at 30 this reads "Regras que terminam em até 30 dias".
    if (list == kEnding)
        return QStringLiteral("Regras que terminam em até %1 dias").arg(kEndingDays);
    if (list == kUnclassified)
        return QStringLiteral("Produtos cuja regra não tem a classificação do IBS/CBS");
    // An unknown code is returned unchanged as its own title.
    return list;
}

}  // namespace CoverageFields
