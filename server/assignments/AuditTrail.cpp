#include "AuditTrail.h"

#include "CsosnFields.h"
#include "CsvText.h"
#include "HistoryFields.h"
#include "Store.h"

#include <QStringList>
#include <string>
#include <vector>

namespace AuditTrail {

namespace {

// HISTCSOSN's columns in packet order, "DTALTERACAO, NMUSUARIO, ...".
const QString& columns() {
    static const QString list = [] {
        QStringList names;
        for (const HistoryFields::Field& f : HistoryFields::fields()) names << f.name;
        return names.join(QStringLiteral(", "));
    }();
    return list;
}

// "?, ?, ..." for count values.
QString placeholders(size_t count) {
    QStringList marks;
    for (size_t i = 0; i < count; ++i) marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// The row's values after its number: the key columns, DSANTIGO, DSNOVO, DTINIVIG, DTFIMVIG.
size_t valuesAfterNumber() {
    return CsosnFields::keyFields().size() + 4;
}

std::optional<std::string> utf8(const std::optional<QString>& v) {
    return v ? std::optional<std::string>(v->toStdString()) : std::nullopt;
}

void eachRow(Store& store, const QString& where, const std::vector<std::string>& binds,
             const SqlRowHandler& onRow) {
    std::vector<SqlArg> args(binds.begin(), binds.end());
    store.select(QStringLiteral("SELECT ") + columns() + QStringLiteral(" FROM HISTCSOSN WHERE ") +
                     where + QStringLiteral(" ORDER BY NRHISTCSOSN"),
                 args, onRow);
}

DataPacket readRows(Store& store, const QString& where, const std::vector<std::string>& binds) {
    DataPacket packet(HistoryFields::packetFields());
    eachRow(store, where, binds, [&](const SqlRow& row) {
        const size_t r = packet.appendRow();
        for (int c = 0; c < packet.fieldCount(); ++c)
            if (const auto v = row.value(c))
                packet.setValue(r, c, *v);
    });
    return packet;
}

const QString kOfAssignment = QStringLiteral("NRINCIDCSOSN = ?");
const QString kOfFilter = QStringLiteral(
    "CDEMPRESA = ? AND (CDINSCESTA = ? OR ? = 'T') AND "
    "IDENTSAICSOSN = ? AND IDENTRSAIDOP = ? AND CDTIPOOPER = ?");

std::vector<std::string> filterBinds(const QString& company, const QString& registration,
                                     const QString& direction, const QString& operationType) {
    const std::string r = registration.toStdString();
    const std::string d = direction.toStdString();
    return {company.toStdString(), r, r, d, d, operationType.toStdString()};
}

}  // namespace

Row::Row(const QString& who, const Change& change)
    : when_(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()),
      by_(who.toStdString()),
      operation_(QString(change.operation).toStdString()),
      oldValues_(change.oldValues.toStdString()),
      newValues_(change.newValues.toStdString()),
      start_(utf8(change.start)),
      end_(utf8(change.end)) {
    for (const std::optional<QString>& value : change.key) key_.push_back(utf8(value));
}

QString Row::withChange(const QString& changeSql, const QString& alsoFromChange) {
    return QStringLiteral("WITH c AS (") + changeSql + QStringLiteral(" RETURNING NRINCIDCSOSN)") +
           (alsoFromChange.isEmpty() ? QString() : QStringLiteral(", ") + alsoFromChange) +
           QStringLiteral(" INSERT INTO HISTCSOSN (") + columns() +
           QStringLiteral(") SELECT ?, ?, ?, NRINCIDCSOSN, ") + placeholders(valuesAfterNumber()) +
           QStringLiteral(" FROM c");
}

void Row::appendArgs(std::vector<SqlArg>& args) const {
    args.insert(args.end(), {when_, by_, operation_});
    for (const std::optional<std::string>& value : key_) args.emplace_back(value);
    args.insert(args.end(), {oldValues_, newValues_, start_, end_});
}

void record(Store& store, const QString& who, const Change& change) {
    const Row row(who, change);
    const std::string number = change.number ? std::to_string(*change.number) : std::string();
    std::vector<SqlArg> args = {row.when_, row.by_, row.operation_};
    if (change.number)
        args.push_back(number);
    for (const std::optional<std::string>& value : row.key_) args.emplace_back(value);
    args.insert(args.end(), {row.oldValues_, row.newValues_, row.start_, row.end_});
    // An insert's number is the one the store gave the row just inserted on this connection
    // (SQLite; the rows of a key are told apart by their windows).
    static const QString byInsertSql = QStringLiteral("INSERT INTO HISTCSOSN (") + columns() +
                                       QStringLiteral(") VALUES (?, ?, ?, last_insert_rowid(), ") +
                                       placeholders(valuesAfterNumber()) + u')';
    static const QString byNumberSql = QStringLiteral("INSERT INTO HISTCSOSN (") + columns() +
                                       QStringLiteral(") VALUES (") +
                                       placeholders(4 + valuesAfterNumber()) + u')';
    store.execute(change.number ? byNumberSql : byInsertSql, args);
}

DataPacket ofAssignment(Store& store, qint64 number) {
    return readRows(store, kOfAssignment, {std::to_string(number)});
}

DataPacket ofFilter(Store& store, const QString& company, const QString& registration,
                    const QString& direction, const QString& operationType) {
    return readRows(store, kOfFilter, filterBinds(company, registration, direction, operationType));
}

void eachOfAssignment(Store& store, qint64 number, const SqlRowHandler& onRow) {
    eachRow(store, kOfAssignment, {std::to_string(number)}, onRow);
}

void eachOfFilter(Store& store, const QString& company, const QString& registration,
                  const QString& direction, const QString& operationType,
                  const SqlRowHandler& onRow) {
    eachRow(store, kOfFilter, filterBinds(company, registration, direction, operationType), onRow);
}

int writeCsv(Store& store, const std::optional<QDateTime>& since, FILE* out) {
    const QString from =
        since ? since->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("0000");
    const DataPacket rows =
        readRows(store, QStringLiteral("DTALTERACAO >= ?"), {from.toStdString()});
    auto put = [&](const QStringList& columns) {
        const QByteArray line = CsvText::record(columns);
        std::fwrite(line.constData(), 1, size_t(line.size()), out);
    };
    std::fputs(CsvText::kByteOrderMark, out);
    put({QStringLiteral("quando"), QStringLiteral("quem"), QStringLiteral("operacao"),
         QStringLiteral("chave"), QStringLiteral("antigo"), QStringLiteral("novo")});
    static const char* const kOperations[] = {"I", "inclusão", "A", "alteração", "E", "exclusão"};
    for (size_t r = 0; r < rows.rowCount(); ++r) {
        QString operation = rows.text(r, HistoryFields::kOperation);
        for (int i = 0; i < 6; i += 2)
            if (operation == QLatin1String(kOperations[i]))
                operation = QString::fromUtf8(kOperations[i + 1]);
        QStringList key;
        for (int c = HistoryFields::kNumber; c < HistoryFields::oldValues(); ++c)
            key << rows.fields()[size_t(c)].name + u'=' + rows.text(r, c);
        // The window of rows that have one (a dateless row's key reads as it always did).
        const int start = HistoryFields::windowStart(), end = HistoryFields::windowEnd();
        if (!rows.isNull(r, start) || !rows.isNull(r, end))
            for (int c : {start, end})
                key << rows.fields()[size_t(c)].name + u'=' + rows.text(r, c);
        put({rows.text(r, HistoryFields::kWhen), rows.text(r, HistoryFields::kWho), operation,
             key.join(QStringLiteral("; ")), rows.text(r, HistoryFields::oldValues()),
             rows.text(r, HistoryFields::newValues())});
    }
    std::fflush(out);
    return int(rows.rowCount());
}

}  // namespace AuditTrail
