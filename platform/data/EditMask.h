#pragma once

#include <QList>
#include <QString>

// An edit mask in the form "mask;save-literals;blank", e.g. "99;0; ".
//   0 required digit, 9 optional digit, # optional digit or sign, L/l letter required/optional,
//   A/a letter or digit required/optional, C/c any character required/optional,
//   > upper case from here on, < lower case from here on, \ next character literal;
//   every other character is a literal.
// With save-literals 0 the text holds only the typed characters.
class EditMask {
public:
    EditMask() = default;
    explicit EditMask(const QString& definition);

    bool isEmpty() const { return slots_.isEmpty(); }
    const QString& definition() const { return definition_; }
    bool saveLiterals() const { return saveLiterals_; }
    QChar blank() const { return blank_; }

    // Number of positions (literals and input positions) the mask shows.
    int length() const { return slots_.size(); }
    bool isLiteral(int position) const;
    QChar literal(int position) const;
    // Whether ch may stand at the input position, and the character after case conversion.
    bool accepts(int position, QChar ch) const;
    QChar convert(int position, QChar ch) const;
    bool isRequired(int position) const;

    // Lays raw characters (no literals) into the mask: the text a masked edit shows. Without a
    // mask the raw text is shown unchanged.
    QString format(const QString& raw) const;
    // The same, ending with the last character of the value: a value shorter than the mask
    // shows only the sections it has ("1" in "9.99.999" is "1", not "1.  .   ").
    QString formatFilled(const QString& raw) const;
    // The text to store from what the masked edit shows (blanks of unfilled positions removed,
    // literals kept or dropped by save-literals). Nothing filled gives the empty text.
    QString extract(const QString& shown) const;

private:
    struct Slot {
        QChar ch;  // the mask character, or the literal
        bool literal;
        int caseMode;  // 0 none, 1 upper, -1 lower
    };
    QString definition_;
    QList<Slot> slots_;
    bool saveLiterals_ = true;
    QChar blank_ = QLatin1Char('_');
};

// Lays a raw value into a mask with its literals, the way a masked edit displays it.
QString FormatMaskText(const QString& mask, const QString& value);
// The display of a value in lists: its own sections only (EditMask::formatFilled).
QString FormatMaskDisplay(const QString& mask, const QString& value);
