#include "CoverageReport.h"

#include "CoverageFields.h"
#include "Exception.h"
#include "Store.h"
#include "StoreError.h"
#include "ValidityDate.h"

#include <QStringList>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace C = CoverageFields;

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

// Every registration of the filter × flag × product, with the level that applies (0: none,
// 1 produto e grupo, 2 produto, 3 grupo fiscal, 4 todos), the applying row's number, CSOSN,
// last day and classification, and whether that classification fails to hold on the date
// (SEMCLASS, 1: none, or not in force; always 0 unless classified); only the rows some list
// takes. Parameters: with classified, date and date; then four times direction, direction,
// operation type, date, date; then company, registration, registration.
QString productsSql(bool classified) {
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
            .arg(classified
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
        ") A) B\nWHERE B.NIVEL IN (0, 4) OR B.SEMCLASS = 1\n"
        "ORDER BY B.CDINSCESTA, B.IDCSOSNINTEREST, B.CDARVPROD");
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

// The rows of one list, filled as the statements give them; joined in list order at the end.
class ListRows {
public:
    explicit ListRows(const QString& list) : list_(list.toUtf8()), rows_(C::packetFields()) {}

    // A row whose first columns (registration to last day, as the statements give them) come
    // from row, up to columns of them, with its reason.
    void add(const SqlRow& row, const std::array<int, C::MOTIVO - 1>& columnOf,
             const QString& reason) {
        const size_t r = rows_.appendRow();
        rows_.setValue(r, C::LISTA, std::string_view(list_.constData(), size_t(list_.size())));
        for (int field = C::CDINSCESTA; field < C::MOTIVO; ++field) {
            const int column = columnOf[size_t(field - 1)];
            if (column < 0)
                continue;
            if (const std::optional<std::string_view> value = row.value(column))
                rows_.setValue(r, field, *value);
        }
        rows_.setValue(r, C::MOTIVO, reason);
    }

    void appendTo(DataPacket& packet) const {
        const uint32_t shift = uint32_t(packet.arena().size());
        if (packet.arena().size() + rows_.arena().size() >= DataPacket::Cell::kNull)
            throw StoreError(
                StoreError::Kind::Other,
                QStringLiteral("A resposta excede o tamanho máximo de um pacote de dados."));
        packet.mutableArena() += rows_.arena();
        for (DataPacket::Cell cell : rows_.cells()) {
            if (!cell.isNull())
                cell.offset += shift;
            packet.mutableCells().push_back(cell);
        }
    }

private:
    QByteArray list_;
    DataPacket rows_;
};

// Where each field after LISTA comes from in a statement's row (-1: none).
constexpr std::array<int, C::MOTIVO - 1> kProductColumns = {0, 1, 2, 3, 4, 6, 7, 8};
constexpr std::array<int, C::MOTIVO - 1> kUncoveredColumns = {0, 1, 2, 3, 4, -1, -1, -1};
constexpr std::array<int, C::MOTIVO - 1> kAssignmentColumnsAt = {0, 1, 2, 3, 4, 5, 6, 7};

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

DataPacket CoverageReport::read(const QString& company, const QString& registration,
                                const QString& direction, const QString& operationType,
                                const QString& date) {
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

    ListRows uncovered(C::kUncovered), onlyTodos(C::kOnlyTodos), unreachable(C::kUnreachable),
        ending(C::kEnding), unclassified(C::kUnclassified);

    std::vector<SqlArg> args;
    if (classified)
        args.insert(args.end(), {dayText, dayText});
    for (int level = 0; level < 4; ++level)
        args.insert(args.end(), {directionText, directionText, operationText, dayText, dayText});
    args.insert(args.end(), {companyText, registrationText, registrationText});
    const QString displayDay = ValidityDate::isoToDisplay(date);
    store_.selectStreaming(productsSql(classified), args, [&](const SqlRow& row) {
        const long long level = row.number(5);
        if (level == 0) {
            uncovered.add(row, kUncoveredColumns, QStringLiteral("nenhuma regra"));
            return;
        }
        if (level == 4)
            onlyTodos.add(row, kProductColumns, QStringLiteral("somente a regra Todos"));
        if (row.number(10) != 1)
            return;
        const std::optional<std::string_view> classification = row.value(9);
        unclassified.add(
            row, kProductColumns,
            classification
                ? QStringLiteral("classificação tributária %1 fora da vigência em %2")
                      .arg(fromUtf8(classification), displayDay)
                : QStringLiteral("a regra que se aplica não tem a classificação tributária do "
                                 "IBS/CBS"));
    });

    const SqlArg filter[] = {companyText,   registrationText, registrationText,
                             directionText, directionText,    operationText};
    std::vector<SqlArg> unreachableArgs(std::begin(filter), std::end(filter));
    unreachableArgs.emplace_back(dayText);
    store_.select(unreachableSql(), unreachableArgs, [&](const SqlRow& row) {
        QString reason;
        if (row.value(9))
            reason = QStringLiteral("produto de comissão");
        else if (row.value(2))
            reason = groupReason(row.value(8), row.value(10));
        else
            reason = QStringLiteral("grupo sem produtos (grupo %1)").arg(fromUtf8(row.value(8)));
        unreachable.add(row, kAssignmentColumnsAt, reason);
    });

    std::vector<SqlArg> endingArgs(std::begin(filter), std::end(filter));
    endingArgs.insert(endingArgs.end(), {dayText, lastEndingDay});
    store_.select(endingSql(), endingArgs, [&](const SqlRow& row) {
        ending.add(row, kAssignmentColumnsAt, endingReason(fromUtf8(row.value(7)), row.value(8)));
    });

    DataPacket packet(C::packetFields());
    for (const ListRows* list : {&uncovered, &onlyTodos, &unreachable, &ending, &unclassified})
        list->appendTo(packet);
    return packet;
}
