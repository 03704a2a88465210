/*
 * Shows a field in an edit box and writes typed text back through UpdateRecord. Notices from link_
 * reload the box and, on a state change, recompute whether it accepts typing. modified_ decides
 * which side counts: while it is false the field supplies Text(), once the text is edited the box
 * does.
 */
#include "TDBEdit.h"

#include "TClientDataSet.h"
#include "TField.h"

TDBEdit::TDBEdit(QWidget* parent, const QString& name)
    : TEdit(parent, name),
      link_([this](TDataSource::Notice notice, TField* field) { onNotice(notice, field); },
            [this] { UpdateRecord(); }) {
    updateReadOnly();
}

TDBEdit::~TDBEdit() {
    link_.SetDataSource(nullptr);
}

void TDBEdit::SetDataSource(TDataSource* source) {
    link_.SetDataSource(source);
    updateReadOnly();
    refresh();
}

void TDBEdit::SetDataField(const QString& fieldName) {
    link_.SetFieldName(fieldName);
    refresh();
}

void TDBEdit::SetReadOnly(bool on) {
    readOnly_ = on;
    updateReadOnly();
}

void TDBEdit::updateReadOnly() {
    // The caller's own wish is kept apart in readOnly_, so it survives changes of the data set's
    // state; typing needs both an editing link and readOnly_ false.
    setReadOnly(readOnly_ || !link_.Editing());
}

void TDBEdit::onNotice(TDataSource::Notice notice, TField* field) {
    switch (notice) {
        case TDataSource::Notice::StateChanged:
            updateReadOnly();
            refresh();
            break;
        case TDataSource::Notice::RecordChanged:
        case TDataSource::Notice::DataReset:
            refresh();
            break;
        case TDataSource::Notice::FieldChanged:
            if (!field || field == Field())
                refresh();
            break;
    }
}

QString TDBEdit::fieldText(TField* field) const {
    if (!field)
        return QString();
    // A masked field is typed in its mask: the box shows its edit text laid into the mask.
    if (field->EditMask().isEmpty())
        return field->DisplayText();
    return EditMask(field->EditMask()).format(field->GetEditText());
}

QString TDBEdit::Text() const {
    if (!modified_) {
        if (TField* field = Field()) {
            const QString shown = fieldText(field);
            // The mask is laid over the edit text and then taken off again, so the result follows
            // the mask's extraction rules just as typed text would.
            return field->EditMask().isEmpty() ? shown : EditMask(field->EditMask()).extract(shown);
        }
    }
    return TEdit::Text();
}

void TDBEdit::refresh() {
    TField* field = Field();
    const QString mask = field ? field->EditMask() : QString();
    // The mask goes in before the text is compared, since EditText() is checked against text
    // already formatted with it.
    if (mask != Mask().definition())
        SetEditMask(mask);
    // Cleared even when the text turns out equal, so a reload drops any pending edit.
    modified_ = false;
    const QString shown = fieldText(field);
    if (shown == EditText())
        return;
    showText(shown);
    // The box's text changed: its change event runs as for any other change.
    fireChange();
}

void TDBEdit::edited() {
    modified_ = true;
}

void TDBEdit::UpdateRecord() {
    if (!modified_ || readOnly_)
        return;
    TField* field = Field();
    if (!field || !link_.Editing()) {
        // Nothing to write into outside edit and insert state; the text stays in the box.
        return;
    }
    const QString value = TEdit::Text();
    field->SetText(value);
    // Reached only when SetText returns; an exception skips this line and goes to the caller.
    modified_ = false;
}
