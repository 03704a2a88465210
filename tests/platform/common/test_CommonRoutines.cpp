/*
 * Exercises the free routines that screens share: judging blanks, padding codes, choosing masks,
 * nulling blank fields, reporting errors and reloading caches. The text routines are run over
 * tables of cases, each pairing an input with the exact result. The others act on shared state, so
 * their effect is read back from the scripted dialogs, the host configuration or the local cache.
 * Those last two are process-wide instances which the tests change without putting them back, so
 * every test here needs the per-test reset of the fixture that the alias names.
 */
#include "CommonFixture.h"
#include "CommonRoutines.h"
#include "EditMask.h"
#include "Exception.h"
#include "HostConfig.h"
#include "TClientDataSet.h"
#include "TField.h"
#include "TLocalCache.h"

#include <QSignalSpy>

using CommonRoutines = CommonFixture;

// Whitespace of any length, tabs included, counts as empty, and so does a null string. One other
// character is enough to make the text non-empty, even a lone dot after blanks.
TEST_F(CommonRoutines, EmptyStringJudgesBlanksAsEmpty) {
    const struct {
        QString text;
        bool empty;
    } cases[] = {
        {QString(), true},
        {QStringLiteral(""), true},
        {QStringLiteral(" "), true},
        {QStringLiteral("   "), true},
        {QStringLiteral("\t "), true},
        {QStringLiteral("0"), false},
        {QStringLiteral(" 1 "), false},
        {QStringLiteral("  ."), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmptyString(c.text), c.empty) << '"' << c.text.toStdString() << '"';
}

// The code is trimmed first and then filled with zeros on the left up to the width: " 7 " with
// width 3 becomes "7" and then "007". Letters are padded like digits. A code that trims to nothing
// stays empty instead of turning into "00", which would look like a real code.
TEST_F(CommonRoutines, AjustaPadsTrimmedCodesAndKeepsEmptyEmpty) {
    const struct {
        QString code;
        int width;
        QString expected;
    } cases[] = {
        {QStringLiteral("1"), 2, QStringLiteral("01")},
        {QStringLiteral("01"), 2, QStringLiteral("01")},
        {QStringLiteral(" 7 "), 3, QStringLiteral("007")},
        {QStringLiteral("1 "), 2, QStringLiteral("01")},  // masked edit with one position typed
        {QStringLiteral("12"), 3, QStringLiteral("012")},
        {QStringLiteral("123"), 2, QStringLiteral("123")},  // never cut: a cut code matches another
        {QStringLiteral("A"), 3, QStringLiteral("00A")},
        {QStringLiteral(""), 2, QStringLiteral("")},
        {QStringLiteral("  "), 2, QStringLiteral("")},
        {QString(), 3, QStringLiteral("")},
    };
    for (const auto& c : cases) {
        const QString result = Ajusta(c.code, c.width);
        EXPECT_EQ(result, c.expected) << '"' << c.code.toStdString() << "\" width " << c.width;
        // Qt compares a null QString equal to an empty one, so the comparison above cannot tell
        // them apart; the result must be an empty, non-null string even for a null code.
        EXPECT_FALSE(result.isNull());
    }
}

// The person type is trimmed but compared with its case, so " J " finds a mask and "f" does not.
// In the mask the second part, 0, says that the raw value carries no literals, and the third is
// the character shown for unfilled positions: "123" fills the first group and leaves
// "123.___.___-__".
TEST_F(CommonRoutines, PictPessMasksFormatRegistrationNumbers) {
    const struct {
        QString personType;
        QString mask;
        QString raw;
        QString shown;
    } cases[] = {
        {QStringLiteral("F"), QStringLiteral("000.000.000-00;0;_"), QStringLiteral("12345678909"),
         QStringLiteral("123.456.789-09")},
        {QStringLiteral("J"), QStringLiteral("00.000.000/0000-00;0;_"),
         QStringLiteral("11222333000181"), QStringLiteral("11.222.333/0001-81")},
        // Typed without literals, short: the unfilled positions show the mask's blank.
        {QStringLiteral("F"), QStringLiteral("000.000.000-00;0;_"), QStringLiteral("123"),
         QStringLiteral("123.___.___-__")},
        {QStringLiteral(" J "), QStringLiteral("00.000.000/0000-00;0;_"),
         QStringLiteral("11222333000181"), QStringLiteral("11.222.333/0001-81")},
        // Any other person type has no mask.
        {QStringLiteral("X"), QStringLiteral(""), {}, {}},
        {QStringLiteral(""), QStringLiteral(""), {}, {}},
        {QStringLiteral("f"), QStringLiteral(""), {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PictPess(c.personType), c.mask) << c.personType.toStdString();
        // Types without a mask have no raw or shown text in the table, so only the empty mask is
        // checked for them.
        if (!c.mask.isEmpty()) {
            EXPECT_EQ(FormatMaskText(PictPess(c.personType), c.raw), c.shown)
                << c.personType.toStdString();
        }
    }
}

// The four fields cover an empty text, blanks only, a text with blanks around it and a field never
// written. The routine runs while the appended record is still being edited, and only judges the
// values: " x " must come out with both its blanks.
TEST_F(CommonRoutines, SetaCampoNullClearsBlankValuesOnly) {
    TClientDataSet data(QStringLiteral("cdsTeste"));
    data.AddField(QStringLiteral("A"), 5);
    data.AddField(QStringLiteral("B"), 5);
    data.AddField(QStringLiteral("C"), 5);
    data.AddField(QStringLiteral("D"), 5);
    data.CreateDataSet();
    data.Append();
    data.FieldByName(QStringLiteral("A")).SetAsString(QStringLiteral(""));
    data.FieldByName(QStringLiteral("B")).SetAsString(QStringLiteral("   "));
    data.FieldByName(QStringLiteral("C")).SetAsString(QStringLiteral(" x "));
    // D never written: already null.

    Seta_Campo_Null(data);

    EXPECT_TRUE(data.FieldByName(QStringLiteral("A")).IsNull());
    EXPECT_TRUE(data.FieldByName(QStringLiteral("B")).IsNull());
    EXPECT_FALSE(data.FieldByName(QStringLiteral("C")).IsNull());
    EXPECT_EQ(data.FieldByName(QStringLiteral("C")).AsString(), QStringLiteral(" x "));
    EXPECT_TRUE(data.FieldByName(QStringLiteral("D")).IsNull());
    // Posting must not turn the null back into an empty text.
    data.Post();
    EXPECT_TRUE(data.FieldByName(QStringLiteral("A")).IsNull());
}

TEST_F(CommonRoutines, MensErroRaisesOrShowsAnErrorBox) {
    // With the flag set the call has to leave by the exception; reaching the next statement fails
    // the test.
    try {
        MensErro(QStringLiteral("Empresa não cadastrada."), true);
        FAIL() << "MensErro with raise returned";
    } catch (const Exception& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Empresa não cadastrada."));
    }
    EXPECT_TRUE(dialogs->shown().isEmpty()) << "a raised message is shown by whoever handles it";

    // Without the flag the call returns normally and the text goes to an error dialog at once.
    MensErro(QStringLiteral("Um ou mais registros não poderam ser excluidos."), false);
    EXPECT_EQ(dialogs->errors(),
              QStringList{QStringLiteral("Um ou mais registros não poderam ser excluidos.")});
}

// The mask for index 0 is read from the configuration on each call, so a change made by the host
// shows in the very next one. Index 1 has no mask and gives an empty text.
TEST_F(CommonRoutines, DBPictComesFromTheHostConfiguration) {
    EXPECT_EQ(DBPict(0), QStringLiteral("9.99.999;0; "));
    HostConfig::instance().setProductMask(QStringLiteral("99.99;0; "));
    EXPECT_EQ(DBPict(0), QStringLiteral("99.99;0; "));
    EXPECT_EQ(DBPict(1), QStringLiteral(""));
}

TEST_F(CommonRoutines, AtualizaLocalCacheReloadsRegisteredCaches) {
    TLocalCache& cache = TLocalCache::instance();
    QStringList source = {QStringLiteral("101")};
    // The loader captures the list by reference, so a value added to it later is picked up by the
    // next reload and not before.
    cache.Register(QStringLiteral("CODFISCOPERSN"), [&] { return source; });
    // Attached after the registration, so that the count below covers the reloads alone.
    QSignalSpy refreshed(&cache, &TLocalCache::refreshed);

    AtualizaLocalCache({QStringLiteral("CODFISCOPERSN")});
    EXPECT_EQ(cache.Values(QStringLiteral("CODFISCOPERSN")), QStringList{QStringLiteral("101")});
    EXPECT_EQ(cache.RefreshCount(QStringLiteral("CODFISCOPERSN")), 1);
    EXPECT_TRUE(cache.LastRefresh(QStringLiteral("CODFISCOPERSN")).isValid());

    source << QStringLiteral("500");
    AtualizaLocalCache({QStringLiteral("CODFISCOPERSN"), QStringLiteral("OUTRO")});
    EXPECT_EQ(cache.Values(QStringLiteral("CODFISCOPERSN")).size(), 2);
    EXPECT_EQ(cache.RefreshCount(QStringLiteral("CODFISCOPERSN")), 2);
    // A name the host has no loader for is counted, and holds nothing.
    EXPECT_EQ(cache.RefreshCount(QStringLiteral("OUTRO")), 1);
    EXPECT_TRUE(cache.Values(QStringLiteral("OUTRO")).isEmpty());
    // One signal from the first call and two from the second, one per name. This is an ASSERT
    // because the next line indexes the third signal, which would be out of range if fewer had
    // arrived.
    ASSERT_EQ(refreshed.count(), 3);
    EXPECT_EQ(refreshed.at(2).at(0).toString(), QStringLiteral("OUTRO"));
}

// The first load succeeds and stores "102"; the flag then makes the same loader throw. The
// exception reaches the caller, and both the values and the refresh count stay as the last good
// load left them, so a screen can go on with the old list.
TEST_F(CommonRoutines, AFailingCacheLoaderRaisesAndKeepsTheOldValues) {
    TLocalCache& cache = TLocalCache::instance();
    bool fail = false;
    cache.Register(QStringLiteral("CODFISCOPERSN"), [&] {
        if (fail)
            throw Exception(QStringLiteral("banco fora do ar"));
        return QStringList{QStringLiteral("102")};
    });
    AtualizaLocalCache({QStringLiteral("CODFISCOPERSN")});
    fail = true;
    EXPECT_THROW(AtualizaLocalCache({QStringLiteral("CODFISCOPERSN")}), Exception);
    EXPECT_EQ(cache.Values(QStringLiteral("CODFISCOPERSN")), QStringList{QStringLiteral("102")});
    EXPECT_EQ(cache.RefreshCount(QStringLiteral("CODFISCOPERSN")), 1);
}
