// The quick-deletion chooser of the common library.
#include "CommonRoutines.h"

#include "DataPacket.h"
#include "DialogService.h"
#include "Exception.h"
#include "ShownTexts.h"
#include "TClientDataSet.h"
#include "TDataDictionary.h"
#include "TField.h"
#include "TableExport.h"

#include <algorithm>

namespace {

// The list the clerk ticks: a column per shown text, read as the list shows it (a list of
// 100,000 records paints a few of them), and the key (hidden), in one packet.
void listShownTexts(TClientDataSet& list, const TShownTexts& shown, const DataPacket& packet,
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
    rows.mutableCells().reserve(packet.rowCount() * size_t(columns + 1));
    rows.mutableArena().reserve(packet.rowCount() * 12);
    for (size_t row = 0; row < packet.rowCount(); ++row) {
        const size_t r = rows.appendRow();
        if (!packet.isNull(row, key))
            rows.setValue(r, columns, packet.value(row, key));
    }
    list.SetData(std::move(rows));
    for (int c = 0; c < columns; ++c)
        list.Fields(c).OnGetText = [&list, &shown, c](TField&, QString& text, bool) {
            text = shown.text(list.RecNo() - 1, c);
        };
}

QStringList chooseAndConfirm(const DataPacket& packet, const QString& name, const QString& keyField,
                             const TShownTexts* shown) {
    const int key = packet.fieldIndex(keyField);
    if (key < 0)
        throw Exception(
            QStringLiteral("Exclusão rápida: os registros não trazem o campo %1.").arg(keyField));
    if (packet.rowCount() == 0)
        return {};

    // A record set of its own, so the caller's data stays untouched: the texts the screen shows
    // when it gives them, else a copy of the packet with readable column titles.
    TClientDataSet records(QStringLiteral("cdsExcRap") + name);
    if (shown) {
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

}  // namespace

QStringList criaExcRap(const DataPacket& packet, const QString& name, const QString& keyField,
                       const TExportTable* shown) {
    if (!shown || size_t(shown->rows.size()) != packet.rowCount())
        return chooseAndConfirm(packet, name, keyField, nullptr);
    const TShownTexts texts{shown->headers, [shown](int row, int column) {
                                return shown->rows.value(row).value(column);
                            }};
    return chooseAndConfirm(packet, name, keyField, &texts);
}

QStringList criaExcRap(const DataPacket& packet, const QString& name, const QString& keyField,
                       const TShownTexts& shown) {
    return chooseAndConfirm(packet, name, keyField, &shown);
}
