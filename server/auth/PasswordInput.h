#pragma once

#include <QByteArray>
#include <QString>

// Where the command line takes a password from: the first line of a file, or the terminal
// with echo off (asked twice when it sets a new password). Never from an argument. Raises
// Exception when neither is available or the two entries differ.
namespace PasswordInput {

QByteArray fromFile(const QString& path);
QByteArray fromTerminal(const QString& prompt, bool confirm);

}  // namespace PasswordInput
