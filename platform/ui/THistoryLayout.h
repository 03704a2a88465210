#pragma once

#include "DataPacket.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// One row of a history packet as the history dialog hands it to the screen: the values of one
// recorded change, read by field name.
class THistoryRow {
public:
    THistoryRow(const std::vector<PacketField>& fields, std::vector<std::optional<QString>> values)
        : fields_(&fields), values_(std::move(values)) {}

    // The field's value; empty for a null value or a field the packet lacks.
    QString text(QLatin1String name) const {
        for (size_t i = 0; i < fields_->size() && i < values_.size(); ++i)
            if ((*fields_)[i].name == name)
                return values_[i].value_or(QString());
        return {};
    }

private:
    const std::vector<PacketField>* fields_;
    std::vector<std::optional<QString>> values_;
};

// One field of a recorded change: its label and its values before and after the change, as the
// clerk reads them; changed when they differ.
struct THistoryField {
    QString label, before, after;
    bool changed = false;
};

// What the history dialog shows of a history packet: its list's column titles and a row's texts
// under them, and the fields of the change a row records, side by side.
struct THistoryLayout {
    QStringList titles;
    std::function<QStringList(const THistoryRow&)> texts;
    std::function<std::vector<THistoryField>(const THistoryRow&)> fields;
};
