// The quick-deletion chooser of the common library.
#include "CommonRoutines.h"

#include "DataPacket.h"
#include "DialogService.h"
#include "Exception.h"
#include "TClientDataSet.h"
#include "TDataDictionary.h"
#include "TField.h"
#include "TableExport.h"

#include <algorithm>

namespace {

// The list the clerk ticks: the shown texts, one field per column, and the key (hidden), loaded
// as one packet (no record posted one by one).
void listShownTexts(TClientDataSet& list, const TExportTable& shown, const DataPacket& packet,
                    int key, const QString& keyField) {
    const int columns = int(shown.headers.size());
    std::vector<PacketField> fields;
    for (int c = 0; c < columns; ++c) {
        list.AddField(QStringLiteral("C%1").arg(c), 255, shown.headers[c]);
        fields.push_back({QStringLiteral("C%1").arg(c), 255});
    }
    list.AddField(keyField, 255, keyField, false);
    fields.push_back({keyField, 255});
    DataPacket rows(std::move(fields));
    for (size_t row = 0; row < packet.rowCount(); ++row) {
        const size_t r = rows.appendRow();
        const QStringList& texts = shown.rows[qsizetype(row)];
        for (int c = 0; c < columns; ++c) rows.setValue(r, c, texts.value(c));
        if (!packet.isNull(row, key))
            rows.setValue(r, columns, packet.value(row, key));
    }
    list.SetData(std::move(rows));
}

}  // namespace

QStringList criaExcRap(const DataPacket& packet, const QString& name, const QString& keyField,
                       const TExportTable* shown) {
    const int key = packet.fieldIndex(keyField);
    if (key < 0)
        throw Exception(
            QStringLiteral("Exclusão rápida: os registros não trazem o campo %1.").arg(keyField));
    if (packet.rowCount() == 0)
        return {};

    // A record set of its own, so the caller's data stays untouched: the texts the screen shows
    // when it gives them, else a copy of the packet with readable column titles.
    TClientDataSet records(QStringLiteral("cdsExcRap") + name);
    if (shown && size_t(shown->rows.size()) == packet.rowCount()) {
        listShownTexts(records, *shown, packet, key, keyField);
    } else {
        records.SetData(packet);
        const TDataDictionary& dictionary = TDataDictionary::instance();
        for (int i = 0; i < records.FieldCount(); ++i) {
            TField& field = records.Fields(i);
            field.SetDisplayLabel(dictionary.Title(field.FieldName()));
            field.SetVisible(dictionary.Visible(field.FieldName()));
        }
    }

    std::vector<int> rows =
        Dialogs().chooseRows(QStringLiteral("Exclusão Rápida - %1").arg(name), records);
    // The records' order, each once, whatever order the ticks came in.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [&](int row) { return row < 0 || row >= records.RecordCount(); });
    if (rows.empty())
        return {};
    const QString question =
        rows.size() == 1 ? QStringLiteral("Confirma a exclusão de 1 registro?")
                         : QStringLiteral("Confirma a exclusão de %1 registros?").arg(rows.size());
    if (Dialogs().messageDlg(question, mtConfirmation, mbYesNo) != mrYes)
        return {};
    QStringList values;
    values.reserve(qsizetype(rows.size()));
    const int recordKey = records.FieldByName(keyField).Index();
    for (int row : rows) values << records.ValueAt(row, recordKey).value_or(QString());
    return values;
}
