#pragma once

#include "TEdit.h"
#include "TFieldDataLink.h"

class TDataSource;

// An edit bound to a field of a data source.
//
// Shows the field's text: the display text (get-text handler) — or, when the field has an edit
// mask, the field's edit text laid into that mask — and shows it again whenever the record, that
// field, the data or the state changes (that refresh fires OnChange when the text differs).
// While the data set is not in edit or insert state the box takes no typing; code may still
// SetText it.
//
// Text typed or written by code (SetText, which fires OnChange) is pending until it reaches the
// field through TField::SetText (the set-text handler): when the box is left (before its exit
// handler), when the data set posts (TDataSource notice UpdateData, before before-post), or by
// UpdateRecord(). A ReadOnly box never writes its field.
class TDBEdit : public TEdit {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr, const QString& name = {});
    ~TDBEdit() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    const QString& DataField() const { return link_.FieldName(); }
    void SetDataField(const QString& fieldName);
    TField* Field() const { return link_.Field(); }

    // The text of the box: while nothing is pending, what the field of the current record shows
    // now (also before the box has repainted after a notice), else the pending text.
    QString Text() const override;

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) override;
    bool Modified() const { return modified_; }

    void UpdateRecord() override;

protected:
    void edited() override;

private:
    void onNotice(TDataSource::Notice notice, TField* field);
    void refresh();
    QString fieldText(TField* field) const;  // what the box shows for the field
    void updateReadOnly();

    TFieldDataLink link_;
    bool readOnly_ = false;
    bool modified_ = false;
    bool refreshing_ = false;
};
