#pragma once

#include <QString>
#include <QVariant>

// A query parameter: a string value, or no value at all (bound as SQL NULL).
class TParam {
public:
    explicit TParam(QString name) : name_(std::move(name)) {}
    const QString& Name() const { return name_; }

    // A null QString is stored as the empty text: SetAsString never means "no value".
    void SetAsString(const QString& value) { value_ = value.isNull() ? QStringLiteral("") : value; }
    void SetAsVariant(const QVariant& value) {
        if (value.isNull())
            Clear();
        else
            SetAsString(value.toString());
    }
    void Clear() { value_ = QVariant(); }
    bool IsNull() const { return value_.isNull(); }
    QString AsString() const { return value_.toString(); }
    const QVariant& Value() const { return value_; }

private:
    QString name_;
    QVariant value_;
};
