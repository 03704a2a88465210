#pragma once

#include "TComboBox.h"
#include "TFieldDataLink.h"

// A drop-down list bound to a field: shows the item whose text equals the field's display
// text (none when no item does). While the data set edits or inserts, choosing an item writes
// the item's text through TField::SetText (the set-text handler) at once; while it browses the
// choice is refused. SetItemIndex/SetText from code fire OnChange and leave the text pending
// until the box is left, the record posts, or UpdateRecord().
class TDBComboBox : public TComboBox {
    Q_OBJECT
public:
    explicit TDBComboBox(QWidget* parent = nullptr, const QString& name = {});
    ~TDBComboBox() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    const QString& DataField() const { return link_.FieldName(); }
    void SetDataField(const QString& fieldName);
    TField* Field() const { return link_.Field(); }

    void SetItemIndex(int index) override;
    void SetText(const QString& text) override;
    bool Modified() const { return modified_; }

    void UpdateRecord() override;

protected:
    bool acceptUserChoice(int index) override;
    void afterUserChoice() override;
    void showPopup() override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void onNotice(TDataSource::Notice notice, TField* field);
    void refresh();

    TFieldDataLink link_;
    bool modified_ = false;
};
