/*
 * Reads the assignments of one header filter with a single SELECT, joined to their descriptions.
 * One method streams the rows to a handler, and the other runs on top of it, packing each row into
 * a DataPacket. Both therefore share the same filter, order and columns, and the column order of
 * the SELECT must follow CsosnFields, because values are placed by index alone.
 */
#include "CsosnReader.h"

#include "CsosnFields.h"
#include "Store.h"
#include "StoreError.h"

#include <optional>
#include <string>

const QString& CsosnReader::selectSql() {
    // Built once, with the width of GRUPOFISC filled in. The LEFT JOINs keep an assignment that
    // has no product, group or code description. COALESCE sorts a missing tree code as empty text,
    // because SQLite and PostgreSQL place nulls at opposite ends by default; the number settles
    // ties.
    static const QString sql =
        QStringLiteral(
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
            "   SUBSTR(I.CDGRUPOFISC || ' - ' || G.DSGRUPOFISC, 1, %1) AS GRUPOFISC,\n"
            "   I.IDCSOSNINTEREST AS IDINTEREST,\n"
            "   I.DTINIVIG,\n"
            "   I.DTFIMVIG,\n"
            "   I.CDCSTIBSCBS,\n"
            "   C.DSCSTIBSCBS,\n"
            "   I.CDCLASSTRIB,\n"
            "   T.DSCLASSTRIB\n"
            "FROM\n"
            "   INCIDCSOSN I\n"
            "   LEFT JOIN PRODUTO P ON (P.CDPRODUTO = I.CDPRODUTO)\n"
            "   LEFT JOIN GRUPOFISCAL G ON (G.CDGRUPOFISC = I.CDGRUPOFISC)\n"
            "   LEFT JOIN CSTIBSCBS C ON (C.CDCSTIBSCBS = I.CDCSTIBSCBS)\n"
            "   LEFT JOIN CLASSTRIB T ON (T.CDCLASSTRIB = I.CDCLASSTRIB)\n"
            "WHERE\n"
            "   (I.CDEMPRESA = ?) AND\n"
            "   ((I.CDINSCESTA = ?) OR (? = 'T')) AND\n"
            "   (I.IDENTSAICSOSN = ?) AND (I.IDENTRSAIDOP = ?) AND\n"
            "   (I.CDTIPOOPER = ?)\n"
            "ORDER BY\n"
            "   I.CDINSCESTA, COALESCE(P.CDARVPROD, ''), I.NRINCIDCSOSN")
            .arg(CsosnFields::size(CsosnFields::GRUPOFISC));
    return sql;
}

void CsosnReader::each(const QString& company, const QString& registration,
                       const QString& direction, const QString& operationType,
                       const SqlRowHandler& onRow) {
    const std::string companyText = company.toStdString();
    const std::string registrationText = registration.toStdString();
    const std::string directionText = direction.toStdString();
    const std::string operationText = operationType.toStdString();
    // The order must follow the question marks. With registration "T" the second comparison is
    // true for every row; otherwise the first one selects.
    const SqlArg args[] = {companyText,   registrationText, registrationText,
                           directionText, directionText,    operationText};
    store_.selectStreaming(selectSql(), args, onRow);
}

DataPacket CsosnReader::read(const QString& company, const QString& registration,
                             const QString& direction, const QString& operationType) {
    // Each value goes from the engine's row straight into the packet's arena as UTF-8.
    DataPacket packet(CsosnFields::packetFields());
    std::string& arena = packet.mutableArena();
    std::vector<DataPacket::Cell>& cells = packet.mutableCells();
    each(company, registration, direction, operationType, [&](const SqlRow& row) {
        // Cells lie row after row with no row marker, so each row must add exactly Count of them,
        // nulls included.
        for (int c = 0; c < CsosnFields::Count; ++c) {
            const std::optional<std::string_view> value = row.value(c);
            if (!value) {
                cells.push_back(DataPacket::Cell{});
                continue;
            }
            // Tested before the append, so offsets and lengths stay below kNull, the mark of a
            // null cell.
            if (arena.size() + value->size() >= DataPacket::Cell::kNull)
                throw StoreError(
                    StoreError::Kind::Other,
                    QStringLiteral("A resposta excede o tamanho máximo de um pacote de dados."));
            // The offset is the arena's size before the append: with 10 bytes held, "102" gets
            // offset 10 and length 3, and the arena grows to 13. An empty value gets length 0 and
            // stays distinct from null.
            cells.push_back(DataPacket::Cell{uint32_t(arena.size()), uint32_t(value->size())});
            arena.append(*value);
        }
    });
    return packet;
}
