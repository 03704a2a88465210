#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// A settings file of NAME = VALUE lines (# starts a comment; a value in double quotes keeps its
// spaces), as the programs' options without
// their dashes. Read as command-line arguments ("--NAME", "VALUE"), so that a program parses
// its files and its command line with one parser and the command line, read last, wins.
namespace SettingsFile {

// flags: the options that take no value ("--quiet"); their value in the file is yes/no (also
// sim/não, true/false, 1/0) and a "no" leaves the option out. reserved: names that a file may
// not set (the option that names the file itself, --help, ...). Raises Exception naming the
// file and the line for a line that is not NAME = VALUE, or when the file cannot be read.
QStringList arguments(const QString& path, const QSet<QString>& flags, const QStringList& reserved);

}  // namespace SettingsFile
