#pragma once

#include "TCheckBox.h"
#include "TFieldDataLink.h"

// A check box bound to a field: checked exactly when the field's value equals ValueChecked.
// While the data set edits or inserts, a click of the user writes ValueChecked or
// ValueUnchecked through TField::SetText at once; while it browses the click is refused.
// SetChecked from code fires OnClick and leaves the value pending until the box is left, the
// record posts, or UpdateRecord().
class TDBCheckBox : public TCheckBox {
    Q_OBJECT
public:
    explicit TDBCheckBox(QWidget* parent = nullptr, const QString& name = {},
                         const QString& caption = {});
    ~TDBCheckBox() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    const QString& DataField() const { return link_.FieldName(); }
    void SetDataField(const QString& fieldName);
    TField* Field() const { return link_.Field(); }

    QString ValueChecked = QStringLiteral("True");
    QString ValueUnchecked = QStringLiteral("False");

    void SetChecked(bool on) override;
    bool Modified() const { return modified_; }

    void UpdateRecord() override;

protected:
    bool userMayToggle() const override;
    void afterUserToggle() override;

private:
    void onNotice(TDataSource::Notice notice, TField* field);
    void refresh();

    TFieldDataLink link_;
    bool modified_ = false;
};
