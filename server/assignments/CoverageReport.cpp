#include "CoverageReport.h"

#include "CoverageFields.h"
#include "Exception.h"
#include "Store.h"
#include "ValidityDate.h"

#include <QStringList>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace C = CoverageFields;
using namespace std::string_view_literals;

std::string_view view(const QByteArray& utf8) {
    return std::string_view(utf8.constData(), size_t(utf8.size()));
}

// The assignment of one precedence level found for a registration, interstate flag and product:
// the rows of that registration, direction, operation type and flag whose product and group are
// those the level names, and whose window holds the date. The key's unique index makes it one
// row at most; the conditions spell the index's expressions so that both engines probe it, and
// the product's columns are compared as "|| ''" expressions: a bare column would bring its text
// affinity to the comparison, and SQLite then leaves the expression index aside and scans the
// registration's rows for every product (minutes at 100,000 products instead of a second).
QString levelJoin(const char* alias, const char* product, const char* group) {
    return QStringLiteral(
               "   LEFT JOIN INCIDCSOSN %1 ON (%1.CDEMPRESA = R.CDEMPRESA AND %1.IDENTSAICSOSN = ? "
               "AND %1.IDENTRSAIDOP = ? AND %1.CDTIPOOPER = ? AND %1.CDINSCESTA = R.CDINSCESTA AND "
               "COALESCE(%1.CDPRODUTO, '') = %2 AND COALESCE(%1.CDGRUPOFISC, '') = %3 AND "
               "%1.IDCSOSNINTEREST = F.IDCSOSNINTEREST AND (%1.DTINIVIG IS NULL OR %1.DTINIVIG <= "
               "?) AND (%1.DTFIMVIG IS NULL OR %1.DTFIMVIG >= ?))\n")
        .arg(QLatin1String(alias), QLatin1String(product), QLatin1String(group));
}

// The winner's column: the most specific level that has a row.
QString winner(const char* column) {
    return QStringLiteral(
               "CASE WHEN PG.NRINCIDCSOSN IS NOT NULL THEN PG.%1 WHEN PP.NRINCIDCSOSN IS NOT NULL "
               "THEN PP.%1 WHEN GG.NRINCIDCSOSN IS NOT NULL THEN GG.%1 ELSE TT.%1 END AS %1")
        .arg(QLatin1String(column));
}

// Which rows of the products' statement a pass takes.
enum class ProductsPass {
    UncoveredThenOnlyTodos,  // lists S then T: no level applies, or only "Todos"
    Unclassified,            // list C: the applying rule's classification does not hold
};

// Every registration of the filter × flag × product, with the level that applies (0: none,
// 1 produto e grupo, 2 produto, 3 grupo fiscal, 4 todos), the applying row's number, CSOSN,
// last day and classification, and whether that classification fails to hold on the date
// (SEMCLASS, 1: none, or not in force; Unclassified pass only); only the rows the pass takes,
// in list order then registration, flag and product tree code. Parameters: for Unclassified,
// date and date; then four times direction, direction, operation type, date, date; then
// company, registration, registration.
QString productsSql(ProductsPass pass) {
    const bool unclassified = pass == ProductsPass::Unclassified;
    QString sql =
        QStringLiteral(
            "SELECT B.CDINSCESTA, B.IDCSOSNINTEREST, B.CDPRODUTO, B.CDARVPROD, B.NMPRODUTO, "
            "B.NIVEL, B.NRINCIDCSOSN, B.CDFISCOPERSN, B.DTFIMVIG, B.CDCLASSTRIB, B.SEMCLASS "
            "FROM (\nSELECT A.*, %1 AS SEMCLASS FROM (\n"
            "SELECT R.CDINSCESTA, F.IDCSOSNINTEREST, P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO,\n"
            "   CASE WHEN PG.NRINCIDCSOSN IS NOT NULL THEN 1 WHEN PP.NRINCIDCSOSN IS NOT NULL THEN "
            "2 WHEN GG.NRINCIDCSOSN IS NOT NULL THEN 3 WHEN TT.NRINCIDCSOSN IS NOT NULL THEN 4 "
            "ELSE 0 END AS NIVEL,\n   %2,\n   %3,\n   %4,\n   %5\n"
            "FROM INSCRESTAD R\n"
            "   CROSS JOIN (SELECT 'N' AS IDCSOSNINTEREST UNION ALL SELECT 'S') F\n"
            "   CROSS JOIN PRODUTO P\n")
            .arg(unclassified
                     ? QStringLiteral(
                           "CASE WHEN A.NIVEL > 0 AND NOT EXISTS (SELECT 1 FROM CLASSTRIB K WHERE "
                           "K.CDCLASSTRIB = A.CDCLASSTRIB AND K.DTINIVIG <= ? AND (K.DTFIMVIG IS "
                           "NULL OR K.DTFIMVIG >= ?)) THEN 1 ELSE 0 END")
                     : QStringLiteral("0"),
                 winner("NRINCIDCSOSN"), winner("CDFISCOPERSN"), winner("DTFIMVIG"),
                 winner("CDCLASSTRIB"));
    sql += levelJoin("PG", "(P.CDPRODUTO || '')", "(P.CDGRUPOFISC || '')");
    sql += levelJoin("PP", "(P.CDPRODUTO || '')", "''");
    sql += levelJoin("GG", "''", "(P.CDGRUPOFISC || '')");
    sql += levelJoin("TT", "''", "''");
    sql += QStringLiteral(
        "WHERE R.CDEMPRESA = ? AND (R.CDINSCESTA = ? OR ? = 'T') AND P.IDPRODCOMISS IS NULL\n"
        ") A) B\n");
    sql += unclassified ? QStringLiteral("WHERE B.SEMCLASS = 1\nORDER BY ")
                        : QStringLiteral("WHERE B.NIVEL IN (0, 4)\nORDER BY B.NIVEL, ");
    sql += QStringLiteral("B.CDINSCESTA, B.IDCSOSNINTEREST, B.CDARVPROD");
    return sql;
}

// The filter's assignments, by registration, flag, product tree code and number.
const QString kAssignmentsFrom = QStringLiteral(
    "FROM INCIDCSOSN I LEFT JOIN PRODUTO P ON (P.CDPRODUTO = I.CDPRODUTO)\n"
    "WHERE I.CDEMPRESA = ? AND (I.CDINSCESTA = ? OR ? = 'T') AND I.IDENTSAICSOSN = ? AND "
    "I.IDENTRSAIDOP = ? AND I.CDTIPOOPER = ?\n");
const QString kAssignmentsOrder = QStringLiteral(
    "\nORDER BY I.CDINSCESTA, I.IDCSOSNINTEREST, COALESCE(P.CDARVPROD, ''), I.NRINCIDCSOSN");
const QString kAssignmentColumns = QStringLiteral(
    "SELECT I.CDINSCESTA, I.IDCSOSNINTEREST, I.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, "
    "I.NRINCIDCSOSN, I.CDFISCOPERSN, I.DTFIMVIG");

// Assignments in force on or after the date that no product can reach: one naming a commission
// item, one whose product lies outside its group, one of a group without products. Parameters:
// the filter's six, then the date.
const QString& unreachableSql() {
    static const QString sql =
        kAssignmentColumns + QStringLiteral(", I.CDGRUPOFISC, P.IDPRODCOMISS, P.CDGRUPOFISC\n") +
        kAssignmentsFrom +
        QStringLiteral(
            "   AND (I.DTFIMVIG IS NULL OR I.DTFIMVIG >= ?) AND (\n"
            "   (P.IDPRODCOMISS IS NOT NULL) OR\n"
            "   (I.CDPRODUTO IS NOT NULL AND I.CDGRUPOFISC IS NOT NULL AND "
            "COALESCE(P.CDGRUPOFISC, '') <> I.CDGRUPOFISC) OR\n"
            "   (I.CDPRODUTO IS NULL AND I.CDGRUPOFISC IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
            "PRODUTO Q WHERE Q.CDGRUPOFISC = I.CDGRUPOFISC AND Q.IDPRODCOMISS IS NULL)))") +
        kAssignmentsOrder;
    return sql;
}

// Assignments whose last day lies between the two dates, with the first day of the next row
// of the same key, if any. Parameters: the filter's six, then the two dates.
const QString& endingSql() {
    static const QString sql =
        kAssignmentColumns +
        QStringLiteral(
            ",\n   (SELECT MIN(N.DTINIVIG) FROM INCIDCSOSN N WHERE N.CDEMPRESA = I.CDEMPRESA AND "
            "N.IDENTSAICSOSN = I.IDENTSAICSOSN AND N.IDENTRSAIDOP = I.IDENTRSAIDOP AND "
            "N.CDTIPOOPER = I.CDTIPOOPER AND N.CDINSCESTA = I.CDINSCESTA AND "
            "COALESCE(N.CDPRODUTO, '') = COALESCE(I.CDPRODUTO, '') AND COALESCE(N.CDGRUPOFISC, "
            "'') = COALESCE(I.CDGRUPOFISC, '') AND N.IDCSOSNINTEREST = I.IDCSOSNINTEREST AND "
            "N.DTINIVIG > I.DTFIMVIG) AS DTSEGUINTE\n") +
        kAssignmentsFrom + QStringLiteral("   AND I.DTFIMVIG >= ? AND I.DTFIMVIG <= ?") +
        kAssignmentsOrder;
    return sql;
}

QString fromUtf8(std::optional<std::string_view> value) {
    return value ? QString::fromUtf8(value->data(), qsizetype(value->size())) : QString();
}

// Where each field after LISTA comes from in a statement's row (-1: none).
constexpr std::array<int, C::MOTIVO - 1> kProductColumns = {0, 1, 2, 3, 4, 6, 7, 8};
constexpr std::array<int, C::MOTIVO - 1> kUncoveredColumns = {0, 1, 2, 3, 4, -1, -1, -1};
constexpr std::array<int, C::MOTIVO - 1> kAssignmentColumnsAt = {0, 1, 2, 3, 4, 5, 6, 7};

// Hands on the finding of list whose fields after LISTA come from row as columnOf says.
void handOn(const CoverageReport::FindingHandler& onFinding, std::string_view list,
            const SqlRow& row, const std::array<int, C::MOTIVO - 1>& columnOf,
            std::string_view reason) {
    CoverageReport::Finding finding;
    finding[C::LISTA] = list;
    for (int field = C::CDINSCESTA; field < C::MOTIVO; ++field)
        if (const int column = columnOf[size_t(field - 1)]; column >= 0)
            finding[size_t(field)] = row.value(column);
    finding[C::MOTIVO] = reason;
    onFinding(finding);
}

void handOn(const CoverageReport::FindingHandler& onFinding, std::string_view list,
            const SqlRow& row, const std::array<int, C::MOTIVO - 1>& columnOf,
            const QString& reason) {
    handOn(onFinding, list, row, columnOf, view(reason.toUtf8()));
}

QString groupReason(const std::optional<std::string_view>& assignmentGroup,
                    const std::optional<std::string_view>& productGroup) {
    const QString group = fromUtf8(assignmentGroup);
    if (!productGroup || productGroup->empty())
        return QStringLiteral(
                   "produto fora do grupo da regra (produto sem grupo, regra do grupo "
                   "%1)")
            .arg(group);
    return QStringLiteral("produto fora do grupo da regra (produto do grupo %1, regra do grupo %2)")
        .arg(fromUtf8(productGroup), group);
}

QString endingReason(const QString& end, const std::optional<std::string_view>& next) {
    const QString ends = QStringLiteral("termina em %1").arg(ValidityDate::isoToDisplay(end));
    if (!next)
        return ends + QStringLiteral(" sem outra regra em seguida");
    const QString nextIso = fromUtf8(next);
    const std::optional<QDate> endDate = ValidityDate::fromIso(end);
    const std::optional<QDate> nextDate = ValidityDate::fromIso(nextIso);
    if (endDate && nextDate && endDate->addDays(1) == *nextDate)
        return ends + QStringLiteral("; outra regra segue a partir de %1")
                          .arg(ValidityDate::isoToDisplay(nextIso));
    return ends + QStringLiteral("; a regra seguinte só começa em %1")
                      .arg(ValidityDate::isoToDisplay(nextIso));
}

}  // namespace

void CoverageReport::checkFilter(const QString& company, const QString& registration,
                                 const QString& direction, const QString& operationType) {
    if (direction != u"E" && direction != u"S")
        throw Exception(
            QStringLiteral("Entrada/saída deve ser E ou S: \"%1\".").arg(direction.left(20)));
    const std::string companyText = company.toStdString();
    const std::string registrationText = registration.toStdString();
    const std::string directionText = direction.toStdString();
    const std::string operationText = operationType.toStdString();
    long long found[3] = {};
    store_.select(
        QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM EMPRESA WHERE CDEMPRESA = ?), (SELECT COUNT(*) FROM "
            "INSCRESTAD WHERE CDEMPRESA = ? AND (CDINSCESTA = ? OR ? = 'T')), (SELECT COUNT(*) "
            "FROM TIPOOPERAC WHERE IDENTRSAIDOP = ? AND CDTIPOOPER = ?)"),
        {companyText, companyText, registrationText, registrationText, directionText,
         operationText},
        [&](const SqlRow& row) {
            for (int i = 0; i < 3; ++i) found[i] = row.number(i);
        });
    if (!found[0])
        throw Exception(QStringLiteral("Empresa %1 não cadastrada.").arg(company.left(20)));
    if (!found[1])
        throw Exception(
            registration == u"T"
                ? QStringLiteral("A empresa %1 não tem inscrição estadual cadastrada.").arg(company)
                : QStringLiteral("Inscrição estadual %1 não cadastrada para a "
                                 "empresa %2.")
                      .arg(registration.left(20), company));
    if (!found[2])
        throw Exception(QStringLiteral("Tipo de operação %1 não cadastrado para %2.")
                            .arg(operationType.left(20), direction == u"E"
                                                             ? QStringLiteral("entrada")
                                                             : QStringLiteral("saída")));
}

void CoverageReport::each(const QString& company, const QString& registration,
                          const QString& direction, const QString& operationType,
                          const QString& date, const FindingHandler& onFinding) {
    const std::optional<QDate> day = ValidityDate::fromIso(date);
    if (!day)
        throw Exception(QStringLiteral("Data inválida: %1").arg(date.left(20)));
    checkFilter(company, registration, direction, operationType);

    const std::string companyText = company.toStdString();
    const std::string registrationText = registration.toStdString();
    const std::string directionText = direction.toStdString();
    const std::string operationText = operationType.toStdString();
    const std::string dayText = date.toStdString();
    const std::string lastEndingDay =
        ValidityDate::toIso(day->addDays(C::kEndingDays)).toStdString();
    const bool classified = *day >= C::classificationRequiredFrom();
    const QByteArray uncovered = C::kUncovered.toUtf8(), onlyTodos = C::kOnlyTodos.toUtf8(),
                     unreachable = C::kUnreachable.toUtf8(), ending = C::kEnding.toUtf8(),
                     unclassified = C::kUnclassified.toUtf8();

    auto productsArgs = [&](ProductsPass pass) {
        std::vector<SqlArg> args;
        if (pass == ProductsPass::Unclassified)
            args.insert(args.end(), {dayText, dayText});
        for (int level = 0; level < 4; ++level)
            args.insert(args.end(),
                        {directionText, directionText, operationText, dayText, dayText});
        args.insert(args.end(), {companyText, registrationText, registrationText});
        return args;
    };

    store_.selectStreaming(
        productsSql(ProductsPass::UncoveredThenOnlyTodos),
        productsArgs(ProductsPass::UncoveredThenOnlyTodos), [&](const SqlRow& row) {
            if (row.number(5) == 0)
                handOn(onFinding, view(uncovered), row, kUncoveredColumns, "nenhuma regra"sv);
            else
                handOn(onFinding, view(onlyTodos), row, kProductColumns, "somente a regra Todos"sv);
        });

    const SqlArg filter[] = {companyText,   registrationText, registrationText,
                             directionText, directionText,    operationText};
    std::vector<SqlArg> unreachableArgs(std::begin(filter), std::end(filter));
    unreachableArgs.emplace_back(dayText);
    store_.selectStreaming(unreachableSql(), unreachableArgs, [&](const SqlRow& row) {
        QString reason;
        if (row.value(9))
            reason = QStringLiteral("produto de comissão");
        else if (row.value(2))
            reason = groupReason(row.value(8), row.value(10));
        else
            reason = QStringLiteral("grupo sem produtos (grupo %1)").arg(fromUtf8(row.value(8)));
        handOn(onFinding, view(unreachable), row, kAssignmentColumnsAt, reason);
    });

    std::vector<SqlArg> endingArgs(std::begin(filter), std::end(filter));
    endingArgs.insert(endingArgs.end(), {dayText, lastEndingDay});
    store_.selectStreaming(endingSql(), endingArgs, [&](const SqlRow& row) {
        handOn(onFinding, view(ending), row, kAssignmentColumnsAt,
               endingReason(fromUtf8(row.value(7)), row.value(8)));
    });

    if (!classified)
        return;
    const QString displayDay = ValidityDate::isoToDisplay(date);
    store_.selectStreaming(
        productsSql(ProductsPass::Unclassified), productsArgs(ProductsPass::Unclassified),
        [&](const SqlRow& row) {
            const std::optional<std::string_view> classification = row.value(9);
            if (!classification) {
                handOn(onFinding, view(unclassified), row, kProductColumns,
                       "a regra que se aplica não tem a classificação tributária do IBS/CBS"sv);
                return;
            }
            handOn(onFinding, view(unclassified), row, kProductColumns,
                   QStringLiteral("classificação tributária %1 fora da vigência em %2")
                       .arg(fromUtf8(classification), displayDay));
        });
}

DataPacket CoverageReport::read(const QString& company, const QString& registration,
                                const QString& direction, const QString& operationType,
                                const QString& date) {
    DataPacket packet(C::packetFields());
    each(company, registration, direction, operationType, date, [&](const Finding& finding) {
        const size_t r = packet.appendRow();
        for (int field = 0; field < C::Count; ++field)
            if (const std::optional<std::string_view>& value = finding[size_t(field)])
                packet.setValue(r, field, *value);
    });
    return packet;
}
