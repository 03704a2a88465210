// The quick-deletion chooser of the common library.
#include "CommonRoutines.h"

#include "DataPacket.h"
#include "DialogService.h"
#include "Exception.h"
#include "TClientDataSet.h"
#include "TDataDictionary.h"
#include "TField.h"

#include <algorithm>

QStringList criaExcRap(const DataPacket& packet, const QString& name, const QString& keyField) {
    const int key = packet.fieldIndex(keyField);
    if (key < 0)
        throw Exception(
            QStringLiteral("Exclusão rápida: os registros não trazem o campo %1.").arg(keyField));
    if (packet.rowCount() == 0)
        return {};

    // A record set of its own over a copy of the packet, so the caller's data stays untouched
    // and the chooser lists the rows with readable column titles.
    TClientDataSet records(QStringLiteral("cdsExcRap") + name);
    records.SetData(packet);
    const TDataDictionary& dictionary = TDataDictionary::instance();
    for (int i = 0; i < records.FieldCount(); ++i) {
        TField& field = records.Fields(i);
        field.SetDisplayLabel(dictionary.Title(field.FieldName()));
        field.SetVisible(dictionary.Visible(field.FieldName()));
    }

    std::vector<int> rows =
        Dialogs().chooseRows(QStringLiteral("Exclusão Rápida - %1").arg(name), records);
    // The records' order, each once, whatever order the ticks came in.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList values;
    values.reserve(qsizetype(rows.size()));
    const int recordKey = records.FieldByName(keyField).Index();
    for (int row : rows) {
        if (row < 0 || row >= records.RecordCount())
            continue;
        values << records.ValueAt(row, recordKey).value_or(QString());
    }
    return values;
}
