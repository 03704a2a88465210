#pragma once

#include "TControl.h"
#include "TFieldDataLink.h"

#include <QLabel>

// A label that shows the display text of a field of the current record.
class TDBText : public QLabel, public TControl {
    Q_OBJECT
public:
    explicit TDBText(QWidget* parent = nullptr, const QString& name = {});
    ~TDBText() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    const QString& DataField() const { return link_.FieldName(); }
    void SetDataField(const QString& fieldName);
    QString Caption() const { return text(); }

private:
    void refresh();
    TFieldDataLink link_;
};
