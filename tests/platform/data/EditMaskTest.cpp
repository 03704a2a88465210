#include "EditMask.h"

#include <gtest/gtest.h>

namespace {

TEST(EditMask, ParsesTheThreeParts) {
    struct Case {
        const char* definition;
        int length;
        bool saveLiterals;
        char16_t blank;
    };
    const Case cases[] = {
        {"99;0; ", 2, false, ' '},
        {"000.000.000-00;0;_", 14, false, '_'},
        {"00.000.000/0000-00;1;*", 18, true, '*'},
        {"9.99.999", 8, true, '_'},      // defaults when the parts are missing
        {">LL\\;0;0;_", 4, false, '_'},  // an escaped ';' is a literal of the mask
    };
    for (const Case& c : cases) {
        const EditMask m(QString::fromUtf8(c.definition));
        EXPECT_EQ(m.length(), c.length) << c.definition;
        EXPECT_EQ(m.saveLiterals(), c.saveLiterals) << c.definition;
        EXPECT_EQ(m.blank(), QChar(c.blank)) << c.definition;
    }
    const EditMask cpf(QStringLiteral("000.000.000-00;0;_"));
    EXPECT_TRUE(cpf.isLiteral(3));
    EXPECT_EQ(cpf.literal(11), QChar('-'));
    EXPECT_TRUE(cpf.isRequired(0));
    EXPECT_FALSE(EditMask(QStringLiteral("99;0; ")).isRequired(0));
}

TEST(EditMask, FormatMaskTextLaysRawValuesIntoTheMask) {
    struct Case {
        const char* mask;
        const char* value;
        const char* shown;
    };
    const Case cases[] = {
        {"99;0; ", "5", "5 "},
        {"99;0; ", "12", "12"},
        {"99;0; ", "", "  "},
        {"000.000.000-00;0;_", "12345678901", "123.456.789-01"},
        {"000.000.000-00;0;_", "123", "123.___.___-__"},
        {"000.000.000-00;0;_", "123.456.789-01", "123.456.789-01"},  // a value saved with literals
        {"00.000.000/0000-00;0;_", "12345678000195", "12.345.678/0001-95"},
        {"9.99.999;0; ", "101001", "1.01.001"},
        {"9.99.999;0; ", "101", "1.01.   "},
        {"9.99.999;0; ", "1.01.001", "1.01.001"},
        {">LL-000;0;_", "ab123", "AB-123"},
        {"<CC;0;_", "XY", "xy"},
        {"\\A00;0;_", "12", "A12"},
        {"999;0; ", "1234", "123"},          // what does not fit is dropped
        {"", "98765432100", "98765432100"},  // no mask: the value as it is
        {";0;_", "ab", "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMaskText(QString::fromUtf8(c.mask), QString::fromUtf8(c.value)),
                  QString::fromUtf8(c.shown))
            << c.mask << " / " << c.value;
}

TEST(EditMask, ExtractGivesTheTextToStore) {
    struct Case {
        const char* mask;
        const char* shown;
        const char* stored;
    };
    const Case cases[] = {
        {"99;0; ", "5 ", "5"},
        {"99;0; ", "  ", ""},
        {"000.000.000-00;0;_", "123.456.789-01", "12345678901"},
        {"000.000.000-00;1;_", "123.456.789-01", "123.456.789-01"},
        {"000.000.000-00;1;_", "___.___.___-__",
         ""},  // nothing typed: the empty text, literals or not
        {"00.000.000/0000-00;0;_", "12.345.678/0001-95", "12345678000195"},
        {"9.99.999;0; ", "1.01.   ", "101"},
        {">LL-000;0;_", "ab-1__", "AB1"},
    };
    for (const Case& c : cases) {
        const EditMask m(QString::fromUtf8(c.mask));
        EXPECT_EQ(m.extract(QString::fromUtf8(c.shown)), QString::fromUtf8(c.stored))
            << c.mask << " / " << c.shown;
    }
}

TEST(EditMask, AcceptsAndConvertsByPosition) {
    const EditMask m(QStringLiteral("#0L>a<C;0;_"));
    struct Case {
        int position;
        char16_t ch;
        bool accepted;
        char16_t converted;
    };
    const Case cases[] = {
        {0, '-', true, '-'},
        {0, '7', true, '7'},
        {0, 'x', false, 'x'},
        {1, '5', true, '5'},
        {1, 'a', false, 'a'},
        {2, u'ç', true, u'ç'},
        {2, '1', false, '1'},
        {3, 'b', true, 'B'},
        {3, '9', true, '9'},
        {3, '.', false, '.'},
        {4, 'Q', true, 'q'},
        {4, ' ', true, ' '},
        {1, u'\u0663', false, u'\u0663'},  // an Arabic-Indic three is no digit of a code
        {3, u'\u0663', false, u'\u0663'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.accepts(c.position, QChar(c.ch)), c.accepted)
            << c.position << " " << char(c.ch);
        EXPECT_EQ(m.convert(c.position, QChar(c.ch)), QChar(c.converted)) << c.position;
    }
    EXPECT_FALSE(m.accepts(5, '1'));
}

}  // namespace

// In lists a value shorter than its mask shows its own sections, not the empty rest.
TEST(EditMask, DisplayOfShortValuesStopsAtTheirLastCharacter) {
    struct Case {
        const char* mask;
        const char* value;
        const char* shown;
    };
    const Case cases[] = {
        {"9.99.999;0; ", "1", "1"},
        {"9.99.999;0; ", "101", "1.01"},
        {"9.99.999;0; ", "101001", "1.01.001"},
        {"9.99.999;1; ", "1.01", "1.01"},  // saved with its literals
        {"99;0; ", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMaskDisplay(QString::fromUtf8(c.mask), QString::fromUtf8(c.value)),
                  QString::fromUtf8(c.shown))
            << c.mask << " " << c.value;
}
