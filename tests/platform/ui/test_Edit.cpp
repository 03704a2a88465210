// Edit boxes: masks (what the box shows, what Text() gives), key-press replacement, length and
// case.
#include "TEdit.h"
#include "UiFixture.h"

#include <QKeyEvent>
#include <QTest>

namespace {

class EditTest : public UiFixture {};

TEST_F(EditTest, MaskedEditShowsBlanksAndGivesTheTypedCharacters) {
    struct Case {
        const char* mask;
        const char* typed;  // keys typed from the start of an empty box
        const char* shown;
        const char* text;
    };
    const Case cases[] = {
        {"99;0; ", "", "  ", ""},
        {"99;0; ", "1", "1 ", "1"},
        {"99;0; ", "12", "12", "12"},
        {"99;0; ", "1a2", "12", "12"},       // a letter is refused where a digit goes
        {"99;0; ", "123", "12", "12"},       // nothing beyond the mask
        {"9.99;0;_", "123", "1.23", "123"},  // literals are skipped and not saved
        {"9.99;1;_", "12", "1.2_", "1.2"},   // saved literals
        {">LL;0; ", "ab", "AB", "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " typed " + c.typed);
        TEdit edit(nullptr, "edtMascara");
        edit.SetEditMask(c.mask);
        edit.setCursorPosition(0);
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.EditText(), c.shown);
        EXPECT_EQ(edit.Text(), c.text);
    }
}

TEST_F(EditTest, MaskedEditErasesAndTakesValuesFromCode) {
    TEdit edit(nullptr, "edtCdEmpresa");
    edit.SetEditMask("99;0; ");
    QStringList changes;
    edit.OnChange = [&](QObject*) { changes << edit.Text(); };
    edit.SetText("5");
    EXPECT_EQ(edit.EditText(), "5 ");
    edit.SetText("07");
    edit.setCursorPosition(2);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.Text(), "0");
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.Text(), "");
    EXPECT_EQ(edit.EditText(), "  ");
    EXPECT_EQ(changes, (QStringList{"5", "07", "0", ""}));
}

TEST_F(EditTest, KeyPressMayReplaceOrSwallowTheCharacter) {
    TEdit edit(nullptr, "edtInscEsta");
    edit.OnKeyPress = [](QObject*, QChar& key) {
        if (key >= 'a' && key <= 'z')
            key = key.toUpper();
        else if (key == '#')
            key = QChar();
    };
    QTest::keyClicks(&edit, "ab#");
    // QTest knows no key for a non-ASCII character: send what the keyboard would.
    QKeyEvent cedilla(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ç"));
    QApplication::sendEvent(&edit, &cedilla);
    QTest::keyClicks(&edit, "z1");
    EXPECT_EQ(edit.Text(), "ABçZ1");
    // Code that types runs the same handler.
    edit.Clear();
    edit.TypeText("x#y");
    EXPECT_EQ(edit.Text(), "XY");
}

TEST_F(EditTest, MaxLengthLimitsTypingButNotCode) {
    TEdit edit(nullptr, "edtInscEsta");
    edit.SetMaxLength(3);
    QTest::keyClicks(&edit, "12345");
    EXPECT_EQ(edit.Text(), "123");
    edit.SetText("123456");
    EXPECT_EQ(edit.Text(), "123456");
}

TEST_F(EditTest, UpperCaseConvertsTypedAndWrittenText) {
    TEdit edit(nullptr, "dbeCdInscEsta");
    edit.SetCharCase(ecUpperCase);
    QTest::keyClicks(&edit, "ab");
    EXPECT_EQ(edit.Text(), "AB");
    edit.SetText("isento");
    EXPECT_EQ(edit.Text(), "ISENTO");
}

}  // namespace
