/*
 * Checks text search pair by pair: only the typed words are folded beforehand, so ContainsFolded
 * has to fold the text itself.
 */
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
