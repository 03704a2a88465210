#include "TextSearch.h"

#include <array>

namespace {

// Accents and marks removed after decomposition, letter case folded, character by character.
QString foldByDecomposition(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar ch : decomposed) {
        const QChar::Category c = ch.category();
        if (c == QChar::Mark_NonSpacing || c == QChar::Mark_SpacingCombining ||
            c == QChar::Mark_Enclosing)
            continue;
        out += ch;
    }
    return out.toCaseFolded();
}

// Decomposition and case folding work on each character alone, and the marks that a
// decomposition may reorder are all dropped, so a text's fold is its characters' folds one
// after the other. The folds of the Latin letters (most of what a clerk's texts hold) are
// computed once; a text with any other character takes the general way.
constexpr char16_t kTableEnd = 0x250;

const std::array<QString, kTableEnd>& latinFolds() {
    static const std::array<QString, kTableEnd> table = [] {
        std::array<QString, kTableEnd> t;
        for (char16_t c = 0; c < kTableEnd; ++c) t[c] = foldByDecomposition(QString(QChar(c)));
        return t;
    }();
    return table;
}

// The same table as UTF-8, for an index of folded texts.
const std::array<std::string, kTableEnd>& latinFoldsUtf8() {
    static const std::array<std::string, kTableEnd> table = [] {
        std::array<std::string, kTableEnd> t;
        for (char16_t c = 0; c < kTableEnd; ++c) t[c] = latinFolds()[c].toStdString();
        return t;
    }();
    return table;
}

}  // namespace

void AppendFoldedUtf8(const QString& text, std::string& out) {
    const auto& folds = latinFoldsUtf8();
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= kTableEnd) {
            out += FoldForSearch(text).toStdString();  // QString::toStdString is UTF-8
            return;
        }
    }
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x80)
            out += char(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
        else
            out += folds[c];
    }
}

QString FoldForSearch(const QString& text) {
    bool ascii = true;
    for (QChar ch : text) {
        if (ch.unicode() >= kTableEnd)
            return foldByDecomposition(text);
        ascii = ascii && ch.unicode() < 0x80;
    }
    QString out;
    if (ascii) {
        out.resize(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            out[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c);
        }
        return out;
    }
    const auto& folds = latinFolds();
    out.reserve(text.size());
    for (QChar ch : text) out += folds[ch.unicode()];
    return out;
}

bool ContainsFolded(const QString& text, const QString& foldedNeedle) {
    if (foldedNeedle.isEmpty())
        return true;
    return FoldForSearch(text).contains(foldedNeedle);
}
