/*
 * Keeps a check box and one field in step through link_, whose callbacks lead to onNotice and
 * UpdateRecord. Notices reload the box without running OnClick; toggles by the user or by
 * SetChecked go the other way, with modified_ marking a value not yet written.
 */
#include "TDBCheckBox.h"

#include "TClientDataSet.h"
#include "TField.h"

TDBCheckBox::TDBCheckBox(QWidget* parent, const QString& name, const QString& caption)
    : TCheckBox(parent, name, caption),
      link_([this](TDataSource::Notice notice, TField* field) { onNotice(notice, field); },
            [this] { UpdateRecord(); }) {}

TDBCheckBox::~TDBCheckBox() {
    // Detaches while the members are still alive, because the link's callbacks capture this.
    link_.SetDataSource(nullptr);
}

void TDBCheckBox::SetDataSource(TDataSource* source) {
    link_.SetDataSource(source);
    refresh();
}

void TDBCheckBox::SetDataField(const QString& fieldName) {
    link_.SetFieldName(fieldName);
    refresh();
}

void TDBCheckBox::onNotice(TDataSource::Notice notice, TField* field) {
    // A change of another field is ignored; a null field is taken to concern this one too.
    if (notice == TDataSource::Notice::FieldChanged && field && field != Field())
        return;
    refresh();
}

void TDBCheckBox::refresh() {
    modified_ = false;
    TField* field = Field();
    // The comparison ignores letter case ("s" is as checked as "S"); anything else than the
    // checked value shows unchecked.
    const bool on = field && field->GetEditText().compare(ValueChecked, Qt::CaseInsensitive) == 0;
    if (on != isChecked())
        showChecked(on);
}

void TDBCheckBox::SetChecked(bool on) {
    if (on == isChecked())
        return;
    showChecked(on);
    // Set before OnClick runs, so the value stays pending even if the handler throws.
    modified_ = true;
    fireClick();
}

bool TDBCheckBox::userMayToggle() const {
    return link_.Editing() && Field();
}

void TDBCheckBox::afterUserToggle() {
    modified_ = true;
    UpdateRecord();
}

void TDBCheckBox::UpdateRecord() {
    if (!modified_)
        return;
    TField* field = Field();
    if (!field || !link_.Editing())
        return;
    field->SetText(isChecked() ? ValueChecked : ValueUnchecked);
    modified_ = false;
}
