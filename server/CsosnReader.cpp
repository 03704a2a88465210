/*
 * Runs one fixed query for the assignments of a company and returns the rows as a DataPacket.
 * read() picks one of two routes: on SQLite the text is copied from the statement directly into
 * the packet's arena and cells, elsewhere each value goes through Qt SQL. Both routes share the
 * query text, bind the same six parameters in the same order and rely on the select list matching
 * the field order of CsosnFields.
 */
#include "CsosnReader.h"

#include "CsosnFields.h"
#include "Store.h"
#include "StoreError.h"

#include <sqlite3.h>
#include <QVariant>
#include <memory>

// The columns are read by index up to CsosnFields::Count, so a change to the select list must be
// matched there. A registration of 'T' switches the registration filter off, which is why that
// parameter is bound twice. GRUPOFISC joins code and description and cuts them at 20 characters;
// it is NULL when the row has no group.
const QString& CsosnReader::selectSql() {
    static const QString sql = QStringLiteral(
        "SELECT\n"
        "   'N' AS IDCHECK,\n"
        "   I.NRINCIDCSOSN,\n"
        "   I.IDENTSAICSOSN,\n"
        "   I.IDENTRSAIDOP,\n"
        "   I.CDTIPOOPER,\n"
        "   I.CDEMPRESA,\n"
        "   I.CDINSCESTA,\n"
        "   P.CDARVPROD,\n"
        "   I.CDPRODUTO,\n"
        "   P.NMPRODUTO,\n"
        "   I.CDFISCOPERSN,\n"
        "   I.CDGRUPOFISC,\n"
        "   G.DSGRUPOFISC,\n"
        "   I.IDCSOSNINTEREST,\n"
        "   SUBSTR(I.CDGRUPOFISC || ' - ' || G.DSGRUPOFISC, 1, 20) AS GRUPOFISC,\n"
        "   I.IDCSOSNINTEREST AS IDINTEREST\n"
        "FROM\n"
        "   INCIDCSOSN I\n"
        "   LEFT JOIN PRODUTO P ON (P.CDPRODUTO = I.CDPRODUTO)\n"
        "   LEFT JOIN GRUPOFISCAL G ON (G.CDGRUPOFISC = I.CDGRUPOFISC)\n"
        "WHERE\n"
        "   (I.CDEMPRESA = ?) AND\n"
        "   ((I.CDINSCESTA = ?) OR (? = 'T')) AND\n"
        "   (I.IDENTSAICSOSN = ?) AND (I.IDENTRSAIDOP = ?) AND\n"
        "   (I.CDTIPOOPER = ?)\n"
        "ORDER BY\n"
        "   I.CDINSCESTA, COALESCE(P.CDARVPROD, ''), I.NRINCIDCSOSN");
    return sql;
}

DataPacket CsosnReader::read(const QString& company, const QString& registration,
                             const QString& direction, const QString& operationType) {
    try {
        // Qt SQL wraps every value of every row in a QVariant; on SQLite the rows are copied
        // straight from the statement into the packet instead, which keeps a large load
        // close to the cost of the query itself.
        if (store_.isSqlite())
            return readSqlite(company, registration, direction, operationType);
        return readSql(company, registration, direction, operationType);
    } catch (const StoreError& error) {
        // A connection reported as unavailable is closed before the error goes on to the caller;
        // errors of other kinds leave it open.
        if (error.kind() == StoreError::Kind::Unavailable)
            store_.closeThreadConnection();
        throw;
    }
}

DataPacket CsosnReader::readSqlite(const QString& company, const QString& registration,
                                   const QString& direction, const QString& operationType) {
    sqlite3* db = store_.sqliteHandle();
    const QByteArray sql = selectSql().toUtf8();
    sqlite3_stmt* raw = nullptr;
    // Reads the message from the connection at once, because a later SQLite call on it, such as
    // the finalize during unwinding, may replace it. Busy and locked become Transient, other codes
    // become Other.
    auto fail = [&](int code) -> StoreError {
        const QString text = QString::fromUtf8(sqlite3_errmsg(db));
        return StoreError(
            code == SQLITE_BUSY || code == SQLITE_LOCKED ? StoreError::Kind::Transient
                                                         : StoreError::Kind::Other,
            QStringLiteral("Erro no banco de dados do servidor de aplicação: %1").arg(text),
            QStringLiteral("%1 [%2]").arg(text).arg(code));
    };
    if (int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &raw, nullptr);
        rc != SQLITE_OK)
        throw fail(rc);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);

    // SQLITE_STATIC makes SQLite keep the pointers instead of copying the text, so this array must
    // stay alive and unchanged until the last step.
    const QByteArray params[] = {company.toUtf8(),   registration.toUtf8(), registration.toUtf8(),
                                 direction.toUtf8(), direction.toUtf8(),    operationType.toUtf8()};
    for (int i = 0; i < 6; ++i)
        sqlite3_bind_text(raw, i + 1, params[i].constData(), int(params[i].size()), SQLITE_STATIC);

    DataPacket packet(CsosnFields::packetFields());
    std::string& arena = packet.mutableArena();
    std::vector<DataPacket::Cell>& cells = packet.mutableCells();
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        for (int c = 0; c < CsosnFields::Count; ++c) {
            // The type is asked before the text is fetched, since SQLite leaves it undefined after
            // a conversion.
            if (sqlite3_column_type(raw, c) == SQLITE_NULL) {
                cells.push_back(DataPacket::Cell{});
                continue;
            }
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
            // The length is taken after sqlite3_column_text, so that it counts the bytes of the
            // converted UTF-8 text.
            const auto length = size_t(sqlite3_column_bytes(raw, c));
            if (arena.size() + length >= DataPacket::Cell::kNull)
                throw StoreError(
                    StoreError::Kind::Other,
                    QStringLiteral("A resposta excede o tamanho máximo de um pacote de dados."));
            // The cell records where the text will start, so it is pushed before the append: with
            // 100 bytes in the arena, a value of 5 bytes gets {100, 5} and the arena grows to 105.
            // The check above keeps both numbers within uint32_t.
            cells.push_back(DataPacket::Cell{uint32_t(arena.size()), uint32_t(length)});
            arena.append(text, length);
        }
    }
    // The loop also ends on an error in the middle of the rows; only SQLITE_DONE means that the
    // packet is complete.
    if (rc != SQLITE_DONE)
        throw fail(rc);
    return packet;
}

DataPacket CsosnReader::readSql(const QString& company, const QString& registration,
                                const QString& direction, const QString& operationType) {
    QSqlQuery& q = store_.statement(selectSql());
    int position = 0;
    // A null QString would be bound as NULL.
    for (const QString* value :
         {&company, &registration, &registration, &direction, &direction, &operationType})
        q.bindValue(position++, value->isNull() ? QStringLiteral("") : *value);
    store_.exec(q);
    DataPacket packet(CsosnFields::packetFields());
    while (q.next()) {
        const size_t row = packet.appendRow();
        for (int c = 0; c < CsosnFields::Count; ++c) {
            const QVariant v = q.value(c);
            // A NULL column is not set, which keeps it distinct from an empty text.
            if (!v.isNull())
                packet.setValue(row, c, v.toString());
        }
    }
    q.finish();
    return packet;
}
