/*
 * Writes and reads the history table HISTCSOSN. record adds one row for a change, using the store
 * it is handed so that the row belongs to the caller's transaction. The three readers differ only
 * in their condition: ofAssignment, ofFilter and writeCsv all go through readRows, which returns a
 * packet in the order the rows were numbered. The column order is shared by the SQL text, the
 * packet's fields and the positions writeCsv uses, so these change together.
 */
#include "AuditTrail.h"

#include "Store.h"

#include <QStringList>
#include <string>
#include <vector>

namespace AuditTrail {

namespace {

// These 14 names must keep the order of fields(), of the values bound in record and of the fixed
// positions in writeCsv: 2 for the operation, 3 to 11 for the number and key, 12 and 13 for the
// old and new values.
const QString kColumns = QStringLiteral(
    "DTALTERACAO, NMUSUARIO, IDOPERACAO, NRINCIDCSOSN, CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
    "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, DSANTIGO, DSNOVO");

// An insert's number is the one the store gave the row with this key.
const QString kNumberByKey = QStringLiteral(
    "(SELECT NRINCIDCSOSN FROM INCIDCSOSN WHERE CDEMPRESA = ? AND CDINSCESTA = ? AND "
    "IDENTSAICSOSN = ? AND IDENTRSAIDOP = ? AND CDTIPOOPER = ? AND COALESCE(CDPRODUTO, '') = ? "
    "AND COALESCE(CDGRUPOFISC, '') = ? AND IDCSOSNINTEREST = ?)");

const std::vector<PacketField>& fields() {
    static const std::vector<PacketField> f = {
        {QStringLiteral("DTALTERACAO"), 24},  {QStringLiteral("NMUSUARIO"), 40},
        {QStringLiteral("IDOPERACAO"), 1},    {QStringLiteral("NRINCIDCSOSN"), 10},
        {QStringLiteral("CDEMPRESA"), 2},     {QStringLiteral("CDINSCESTA"), 16},
        {QStringLiteral("IDENTSAICSOSN"), 1}, {QStringLiteral("IDENTRSAIDOP"), 1},
        {QStringLiteral("CDTIPOOPER"), 2},    {QStringLiteral("CDPRODUTO"), 10},
        {QStringLiteral("CDGRUPOFISC"), 3},   {QStringLiteral("IDCSOSNINTEREST"), 1},
        {QStringLiteral("DSANTIGO"), 400},    {QStringLiteral("DSNOVO"), 400},
    };
    return f;
}

// Keeps a missing value distinct from an empty text, so that the history row can store the absence
// itself.
std::optional<std::string> utf8(const std::optional<QString>& v) {
    return v ? std::optional<std::string>(v->toStdString()) : std::nullopt;
}

// The condition is pasted into the SQL as it is, so it must be fixed text with a ? for each value;
// the values go in binds, in the order of those marks.
DataPacket readRows(Store& store, const QString& where, const std::vector<std::string>& binds) {
    std::vector<SqlArg> args(binds.begin(), binds.end());
    DataPacket packet(fields());
    store.select(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM HISTCSOSN WHERE ") +
                     where + QStringLiteral(" ORDER BY NRHISTCSOSN"),
                 args, [&](const SqlRow& row) {
                     // A null column is left unset in the packet.
                     const size_t r = packet.appendRow();
                     for (int c = 0; c < packet.fieldCount(); ++c)
                         if (const auto v = row.value(c))
                             packet.setValue(r, c, *v);
                 });
    return packet;
}

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b,c becomes "a""b,c".
QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

}  // namespace

void record(Store& store, const QString& who, const Change& change) {
    const bool byKey = !change.number;
    // UTC with milliseconds gives a fixed width of 24 characters, as in 2026-03-05T14:07:09.250Z,
    // so comparing the texts compares the times. writeCsv depends on this.
    const std::string when =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    const std::string by = who.toStdString();
    const std::string operation = QString(change.operation).toStdString();
    const std::string number = change.number ? std::to_string(*change.number) : std::string();
    const std::string company = change.company.toStdString();
    const std::string registration = change.registration.toStdString();
    const std::string direction = change.direction.toStdString();
    const std::string operationDirection = change.operationDirection.toStdString();
    const std::string operationType = change.operationType.toStdString();
    const std::optional<std::string> product = utf8(change.product);
    const std::optional<std::string> group = utf8(change.fiscalGroup);
    const std::string interstate = change.interstate.toStdString();
    const std::string oldValues = change.oldValues.toStdString();
    const std::string newValues = change.newValues.toStdString();

    std::vector<SqlArg> args = {when, by, operation};
    if (byKey) {
        // No product and no group are the empty text in the key's comparison.
        static const std::string none;
        // These eight values fill the marks of kNumberByKey, which stands fourth in the VALUES
        // list, so they go between the operation and the key columns. An insert binds 3 + 8 + 10 =
        // 21 values, any other change 3 + 1 + 10 = 14.
        args.insert(args.end(), {company, registration, direction, operationDirection,
                                 operationType, product ? SqlArg(*product) : SqlArg(none),
                                 group ? SqlArg(*group) : SqlArg(none), interstate});
    } else {
        args.push_back(number);
    }
    // Here a missing product or group is passed as missing, unlike in the key's comparison above.
    args.insert(args.end(), {company, registration, direction, operationDirection, operationType,
                             product, group, interstate, oldValues, newValues});
    store.execute(QStringLiteral("INSERT INTO HISTCSOSN (") + kColumns +
                      QStringLiteral(") VALUES (?, ?, ?, %1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                          .arg(byKey ? kNumberByKey : QStringLiteral("?")),
                  args);
}

DataPacket ofAssignment(Store& store, qint64 number) {
    return readRows(store, QStringLiteral("NRINCIDCSOSN = ?"), {std::to_string(number)});
}

DataPacket ofFilter(Store& store, const QString& company, const QString& registration,
                    const QString& direction, const QString& operationType) {
    // The registration is bound twice: once to compare with the column and once to test for T,
    // which makes the condition true for all registrations. The one direction is also bound twice,
    // as both direction columns must equal it.
    const std::string r = registration.toStdString();
    const std::string d = direction.toStdString();
    return readRows(store,
                    QStringLiteral("CDEMPRESA = ? AND (CDINSCESTA = ? OR ? = 'T') AND "
                                   "IDENTSAICSOSN = ? AND IDENTRSAIDOP = ? AND CDTIPOOPER = ?"),
                    {company.toStdString(), r, r, d, d, operationType.toStdString()});
}

int writeCsv(Store& store, const std::optional<QDateTime>& since, FILE* out) {
    // The bound is converted to the same UTC text as the stored times and is inclusive. Without
    // one, 0000 sorts before the times record writes, so nothing is left out.
    const QString from =
        since ? since->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("0000");
    const DataPacket rows =
        readRows(store, QStringLiteral("DTALTERACAO >= ?"), {from.toStdString()});
    auto put = [&](const QStringList& columns) {
        QStringList cells;
        for (const QString& c : columns) cells << csvField(c);
        const QByteArray line = cells.join(u',').toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), out);
    };
    put({QStringLiteral("quando"), QStringLiteral("quem"), QStringLiteral("operacao"),
         QStringLiteral("chave"), QStringLiteral("antigo"), QStringLiteral("novo")});
    // Pairs of stored letter and printed word, hence the step of 2 in the loop. A letter not
    // listed is printed as it is.
    static const char* const kOperations[] = {"I", "inclusão", "A", "alteração", "E", "exclusão"};
    for (size_t r = 0; r < rows.rowCount(); ++r) {
        QString operation = rows.text(r, 2);
        for (int i = 0; i < 6; i += 2)
            if (operation == QLatin1String(kOperations[i]))
                operation = QString::fromUtf8(kOperations[i + 1]);
        QStringList key;
        // Joins the nine columns into one cell of name=value pairs, such as NRINCIDCSOSN=45;
        // CDEMPRESA=01; and so on.
        for (int c = 3; c <= 11; ++c) key << rows.fields()[size_t(c)].name + u'=' + rows.text(r, c);
        put({rows.text(r, 0), rows.text(r, 1), operation, key.join(QStringLiteral("; ")),
             rows.text(r, 12), rows.text(r, 13)});
    }
    // Pushes the buffered lines out before the count is returned; the count leaves out the header
    // line.
    std::fflush(out);
    return int(rows.rowCount());
}

}  // namespace AuditTrail
