/*
 * Binds the chosen item to a field through link_ and guards the list while the data set is not
 * editing. Notices lead to refresh, which selects the item matching the field; choices lead to
 * UpdateRecord, at once for the user and later for code, with modified_ marking unwritten text.
 */
#include "TDBComboBox.h"

#include "TClientDataSet.h"
#include "TField.h"

#include <QKeyEvent>
#include <QWheelEvent>

TDBComboBox::TDBComboBox(QWidget* parent, const QString& name)
    : TComboBox(parent, name),
      link_([this](TDataSource::Notice notice, TField* field) { onNotice(notice, field); },
            [this] { UpdateRecord(); }) {}

TDBComboBox::~TDBComboBox() {
    link_.SetDataSource(nullptr);
}

void TDBComboBox::SetDataSource(TDataSource* source) {
    link_.SetDataSource(source);
    refresh();
}

void TDBComboBox::SetDataField(const QString& fieldName) {
    link_.SetFieldName(fieldName);
    refresh();
}

void TDBComboBox::onNotice(TDataSource::Notice notice, TField* field) {
    if (notice == TDataSource::Notice::FieldChanged && field && field != Field())
        return;
    refresh();
}

void TDBComboBox::refresh() {
    modified_ = false;
    TField* field = Field();
    const int index =
        field ? findText(field->DisplayText(), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
    if (index == currentIndex())
        return;
    choose(index);
    // Unlike a silent reload, a selection changed by the data also runs OnChange, though modified_
    // stays false.
    fireChange();
}

void TDBComboBox::SetItemIndex(int index) {
    if (index < -1 || index >= count())
        index = -1;
    if (index == currentIndex())
        return;
    choose(index);
    modified_ = true;
    fireChange();
}

void TDBComboBox::SetText(const QString& text) {
    SetItemIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

bool TDBComboBox::acceptUserChoice(int /*index*/) {
    return link_.Editing() && Field();
}

void TDBComboBox::afterUserChoice() {
    modified_ = true;
    // Runs before OnChange in the same dispatch, so the handler comes after the write and is
    // skipped if the write throws.
    UpdateRecord();
}

void TDBComboBox::UpdateRecord() {
    if (!modified_)
        return;
    TField* field = Field();
    // The text stays pending here, and a later call can still write it.
    if (!field || !link_.Editing())
        return;
    field->SetText(Text());
    modified_ = false;
}

void TDBComboBox::showPopup() {
    if (link_.Editing())
        TComboBox::showPopup();
}

void TDBComboBox::keyPressEvent(QKeyEvent* event) {
    // Tab and Backtab pass in any state so that the keyboard can still leave the box.
    if (link_.Editing() || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        TComboBox::keyPressEvent(event);
    else
        event->ignore();
}

void TDBComboBox::wheelEvent(QWheelEvent* event) {
    if (link_.Editing())
        TComboBox::wheelEvent(event);
    else
        event->ignore();
}
