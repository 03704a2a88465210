#include "TField.h"

#include "EditMask.h"
#include "TClientDataSet.h"

TField::TField(TClientDataSet& dataSet, int index, QString name, int size)
    : dataSet_(&dataSet), index_(index), name_(std::move(name)), size_(size) {}

bool TField::IsNull() const {
    return !dataSet_->fieldValue(index_).has_value();
}

QString TField::AsString() const {
    std::optional<QString> v = dataSet_->fieldValue(index_);
    return v ? std::move(*v) : QStringLiteral("");
}

std::optional<QString> TField::Value() const {
    return dataSet_->fieldValue(index_);
}

void TField::SetAsString(const QString& value) {
    // A null QString written as a string is the empty text: only Clear makes a value null.
    dataSet_->setFieldValue(index_, value.isNull() ? QStringLiteral("") : value);
}

void TField::Clear() {
    dataSet_->setFieldValue(index_, std::nullopt);
}

namespace {
// Without a handler: the value, laid into the edit mask when there is one. An empty value
// shows nothing rather than a row of blanks and literals; for display, a value shorter than
// the mask shows its own sections only (a tree level "1" of "9.99.999" reads "1").
QString plainText(const TField& field, bool display) {
    const QString value = field.AsString();
    if (field.EditMask().isEmpty() || value.isEmpty())
        return value;
    return display ? FormatMaskDisplay(field.EditMask(), value)
                   : FormatMaskText(field.EditMask(), value);
}
}  // namespace

QString TField::DisplayText() const {
    if (OnGetText) {
        QString text = QStringLiteral("");
        OnGetText(const_cast<TField&>(*this), text, true);
        return text;
    }
    return plainText(*this, true);
}

QString TField::GetEditText() const {
    if (OnGetText) {
        QString text = QStringLiteral("");
        OnGetText(const_cast<TField&>(*this), text, false);
        return text;
    }
    return plainText(*this, false);
}

void TField::SetText(const QString& text) {
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetAsString(text);
}
