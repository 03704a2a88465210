#include "EditMask.h"

namespace {
bool isMaskChar(QChar c) {
    switch (c.unicode()) {
        case '0':
        case '9':
        case '#':
        case 'L':
        case 'l':
        case 'A':
        case 'a':
        case 'C':
        case 'c':
            return true;
        default:
            return false;
    }
}
}  // namespace

EditMask::EditMask(const QString& definition) : definition_(definition) {
    // The mask runs to the first ';' that is not escaped; then save-literals, then the blank.
    int caseMode = 0;
    int i = 0;
    const int n = int(definition.size());
    for (; i < n; ++i) {
        const QChar c = definition[i];
        if (c == QLatin1Char(';'))
            break;
        if (c == QLatin1Char('\\')) {
            if (i + 1 < n)
                slots_.push_back(Slot{definition[++i], true, caseMode});
            continue;
        }
        if (c == QLatin1Char('<') && i + 1 < n && definition[i + 1] == QLatin1Char('>')) {
            caseMode = 0;  // "<>" switches case conversion off
            ++i;
            continue;
        }
        if (c == QLatin1Char('>')) {
            caseMode = 1;
            continue;
        }
        if (c == QLatin1Char('<')) {
            caseMode = -1;
            continue;
        }
        slots_.push_back(Slot{c, !isMaskChar(c), caseMode});
    }
    if (i < n) {  // at the ';' after the mask
        const int next = int(definition.indexOf(QLatin1Char(';'), i + 1));
        const QString save = definition.mid(i + 1, next < 0 ? -1 : next - i - 1);
        saveLiterals_ = save.trimmed() != QLatin1String("0");
        if (next >= 0 && next + 1 < n)
            blank_ = definition[next + 1];
    }
}

bool EditMask::isLiteral(int position) const {
    return position >= 0 && position < slots_.size() && slots_[position].literal;
}

QChar EditMask::literal(int position) const {
    return isLiteral(position) ? slots_[position].ch : QChar();
}

namespace {
// Only the ASCII digits: codes are compared and stored as typed, and "٣" is no "3".
bool isAsciiDigit(QChar ch) {
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}
}  // namespace

bool EditMask::accepts(int position, QChar ch) const {
    if (position < 0 || position >= slots_.size() || slots_[position].literal)
        return false;
    switch (slots_[position].ch.unicode()) {
        case '0':
        case '9':
            return isAsciiDigit(ch);
        case '#':
            return isAsciiDigit(ch) || ch == QLatin1Char('+') || ch == QLatin1Char('-');
        case 'L':
        case 'l':
            return ch.isLetter();
        case 'A':
        case 'a':
            return ch.isLetter() || isAsciiDigit(ch);
        default:  // C, c
            return true;
    }
}

QChar EditMask::convert(int position, QChar ch) const {
    if (position < 0 || position >= slots_.size())
        return ch;
    const int mode = slots_[position].caseMode;
    return mode > 0 ? ch.toUpper() : mode < 0 ? ch.toLower() : ch;
}

bool EditMask::isRequired(int position) const {
    if (position < 0 || position >= slots_.size() || slots_[position].literal)
        return false;
    const char16_t c = slots_[position].ch.unicode();
    return c == '0' || c == 'L' || c == 'A' || c == 'C';
}

QString EditMask::format(const QString& raw) const {
    if (slots_.isEmpty())
        return raw;  // no mask: the value is shown as it is
    // Input positions take the raw characters in turn, unfilled ones show the blank. A value
    // saved with its literals lays out the same: a character equal to the literal at hand is
    // the literal itself and is consumed with it.
    QString out;
    out.reserve(slots_.size());
    qsizetype k = 0;
    for (int p = 0; p < slots_.size(); ++p) {
        const Slot& s = slots_[p];
        if (s.literal) {
            out += s.ch;
            if (k < raw.size() && raw[k] == s.ch)
                ++k;
        } else if (k < raw.size()) {
            out += convert(p, raw[k++]);
        } else {
            out += blank_;
        }
    }
    return out;
}

QString EditMask::formatFilled(const QString& raw) const {
    QString out;
    qsizetype k = 0;
    qsizetype end = 0;  // length of the text up to the last character taken from the value
    for (int p = 0; p < slots_.size() && k < raw.size(); ++p) {
        const Slot& s = slots_[p];
        if (s.literal) {
            out += s.ch;
            if (raw[k] == s.ch) {
                ++k;
                end = out.size();
            }
        } else {
            out += convert(p, raw[k++]);
            end = out.size();
        }
    }
    return out.left(end);
}

QString EditMask::extract(const QString& shown) const {
    QString out;
    bool filled = false;
    const int n = std::min(int(shown.size()), int(slots_.size()));
    for (int p = 0; p < n; ++p) {
        const QChar c = shown[p];
        if (slots_[p].literal) {
            if (saveLiterals_)
                out += slots_[p].ch;
        } else if (c != blank_) {
            out += convert(p, c);
            filled = true;
        }
    }
    return filled ? out : QStringLiteral("");
}

QString FormatMaskText(const QString& mask, const QString& value) {
    return EditMask(mask).format(value);
}

QString FormatMaskDisplay(const QString& mask, const QString& value) {
    return EditMask(mask).formatFilled(value);
}
