#pragma once

#include <QString>
#include <string>

// Searching texts as a person reads them: letter case and accents do not count, so "sao"
// finds "São" and "ÇA" finds "cabeça".

// The text without accents (combining marks removed after canonical decomposition) and with
// its letter case folded; compare folded texts only with each other.
QString FoldForSearch(const QString& text);

// Whether text contains the folded needle (an empty needle is in every text).
bool ContainsFolded(const QString& text, const QString& foldedNeedle);

// Appends FoldForSearch(text) to out as UTF-8 without building the folded text first: what an
// index of many folded texts is filled with.
void AppendFoldedUtf8(const QString& text, std::string& out);
