#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one exception type of the platform: a failure with a message meant for the user.
// Handlers raise it, event dispatchers present it; nothing else about it is special.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};
