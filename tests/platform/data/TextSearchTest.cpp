#include "TextSearch.h"

#include <gtest/gtest.h>

namespace {

TEST(TextSearch, IgnoresLetterCaseAndAccents) {
    struct Case {
        const char* text;
        const char* typed;
        bool found;
    };
    // An empty search matches, and a space counts: "trib x" is not found in "Tributada".
    const Case cases[] = {
        {"São Paulo", "sao", true},
        {"cabeça", "ÇA", true},
        {"Isenção do ICMS", "isencao", true},
        {"Não", "nao", true},
        {"Açúcar", "acucar", true},
        {"Tributada", "trib x", false},
        {"qualquer", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            ContainsFolded(QString::fromUtf8(c.text), FoldForSearch(QString::fromUtf8(c.typed))),
            c.found)
            << c.text << " / " << c.typed;
}

}  // namespace

// The Latin letters fold by a table built from the general rule; a text holding any other
// character takes the general way. Both must give the same: every Latin character alone, after a
// letter and before a combining mark, folds as it does in a text that the table cannot take (a
// trailing CJK ideograph, which folds to itself, forces the general way).
TEST(TextSearch, LatinTextsFoldAsTheGeneralRuleDoes) {
    const QString general = QString(QChar(0x4E00));
    for (char16_t c = 0; c < 0x250; ++c) {
        for (const QString& text :
             {QString(QChar(c)), QStringLiteral("A") + QChar(c) + QChar(0x0301) + u'z'}) {
            const QString viaGeneral = FoldForSearch(text + general);
            ASSERT_EQ(FoldForSearch(text), viaGeneral.chopped(1))
                << "U+" << QString::number(c, 16).toStdString();
        }
    }
    EXPECT_EQ(FoldForSearch(QString::fromUtf8("AÇÚCAR Pilão ǅ")),
              QString::fromUtf8("acucar pilao dz"));
}
