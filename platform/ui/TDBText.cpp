/*
 * Keeps the label equal to one field's display text: each notice from the link and each change of
 * source or field name makes refresh() read the field again, and without a field the label is
 * empty.
 */
#include "TDBText.h"

#include "TClientDataSet.h"
#include "TField.h"

TDBText::TDBText(QWidget* parent, const QString& name)
    : QLabel(parent), TControl(this), link_([this](TDataSource::Notice, TField*) { refresh(); }) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
}

TDBText::~TDBText() {
    link_.SetDataSource(nullptr);
}

void TDBText::SetDataSource(TDataSource* source) {
    link_.SetDataSource(source);
    refresh();
}

void TDBText::SetDataField(const QString& fieldName) {
    link_.SetFieldName(fieldName);
    refresh();
}

void TDBText::refresh() {
    TField* field = link_.Field();
    setText(field ? field->DisplayText() : QString());
}
