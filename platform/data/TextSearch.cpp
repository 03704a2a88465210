/*
 * Folds a text by decomposing it, dropping its combining marks and then folding case; the search
 * folds only the text, so callers pass a needle already folded.
 */
#include "TextSearch.h"

QString FoldForSearch(const QString& text) {
    // The K form also splits compatibility characters, so the ligature "ﬁ" is found by "fi".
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

bool ContainsFolded(const QString& text, const QString& foldedNeedle) {
    if (foldedNeedle.isEmpty())
        return true;
    return FoldForSearch(text).contains(foldedNeedle);
}
