/*
 * Tests the quick deletion routine criaExcRap and the titles kept by TDataDictionary. The routine
 * receives a packet, a title and a key field, lets the user tick rows, asks for confirmation and
 * returns the keys of the ticked rows. The tests queue the ticks and the answer in the scripted
 * dialog service before the call, then compare the returned keys and the dialogs recorded on the
 * way.
 */
#include "CaseName.h"
#include "CommonFixture.h"
#include "CommonRoutines.h"
#include "DataPacket.h"
#include "Exception.h"
#include "TDataDictionary.h"
#include "TableExport.h"

namespace {

// A few orders as a screen's record set hands them over: a tick column, the key named by the
// caller, a customer and a status.
DataPacket orders() {
    DataPacket packet({{QStringLiteral("IDCHECK"), 1},
                       {QStringLiteral("NRPEDIDO"), 10},
                       {QStringLiteral("NMCLIENTE"), 16},
                       {QStringLiteral("CDSITUACAO"), 3}});
    const char* rows[][3] = {
        {"17", "Mercado Sol", "ABE"}, {"4", "Padaria Lua", "FEC"}, {"230", "Mercado Sol", "ABE"}};
    for (const auto& row : rows) {
        const size_t r = packet.appendRow();
        // Column 0 is IDCHECK and stays unset, so the three texts go to columns 1 to 3: "17" lands
        // in NRPEDIDO.
        for (int f = 0; f < 3; ++f) packet.setValue(r, f + 1, QString::fromUtf8(row[f]));
    }
    return packet;
}

}  // namespace

using QuickDeletion = CommonFixture;

// ticks holds zero-based row positions, keys the expected NRPEDIDO values: {0, 2} gives 17 and
// 230. PrintTo makes a failure show the case name.
struct Ticks {
    const char* name;
    std::vector<int> ticks;
    QStringList keys;
    friend void PrintTo(const Ticks& c, std::ostream* out) { *out << c.name; }
};

const Ticks kTicks[] = {
    {"TwoTicked", {0, 2}, {"17", "230"}},
    {"TickedBottomUp", {2, 0}, {"17", "230"}},  // still in the records' order
    {"OneTicked", {1}, {"4"}},
    {"AllTicked", {0, 1, 2}, {"17", "4", "230"}},
    {"NoneTicked", {}, {}},  // cancelled or nothing ticked
};

class QuickDeletionTicks : public CommonFixture, public ::testing::WithParamInterface<Ticks> {};

TEST_P(QuickDeletionTicks, ReturnsTheTickedKeysInTheRecordsOrder) {
    const Ticks& c = GetParam();
    dialogs->chooseNextRows(c.ticks);
    // The confirmation comes only after a tick. An answer queued for NoneTicked would stay pending
    // and fail the check in TearDown.
    if (!c.ticks.empty())
        dialogs->answerNext(mrYes);
    EXPECT_EQ(criaExcRap(orders(), QStringLiteral("Pedidos"), QStringLiteral("NRPEDIDO")), c.keys);
    ASSERT_EQ(dialogs->shown().size(), c.ticks.empty() ? 1 : 2);
    EXPECT_EQ(dialogs->shown()[0].kind, ScriptedDialogService::Kind::Choice);
    EXPECT_EQ(dialogs->shown()[0].rows, 3);
    EXPECT_TRUE(dialogs->shown()[0].title.contains(QStringLiteral("Pedidos")));
}

INSTANTIATE_TEST_SUITE_P(QuickDeletion, QuickDeletionTicks, ::testing::ValuesIn(kTicks),
                         CaseName());

TEST_F(QuickDeletion, EmptyOrKeylessPacketsAskNothing) {
    // Has the fields but no rows, so the result is empty without a dialog. The packet below has a
    // row but lacks the key field, which must throw before the user is asked.
    EXPECT_TRUE(criaExcRap(DataPacket(orders().fields()), QStringLiteral("Pedidos"),
                           QStringLiteral("NRPEDIDO"))
                    .isEmpty());
    DataPacket keyless({{QStringLiteral("NMCLIENTE"), 16}});
    keyless.setValue(keyless.appendRow(), 0, QStringLiteral("Mercado Sol"));
    EXPECT_THROW(criaExcRap(keyless, QStringLiteral("Pedidos"), QStringLiteral("NRPEDIDO")),
                 Exception);
    EXPECT_TRUE(dialogs->shown().isEmpty());
}

// Runs without the fixture, so it clears the shared dictionary itself, before its registrations
// and after them.
TEST(DataDictionary, TitlesFromRegistrationOrFromTheRolePrefix) {
    TDataDictionary& dictionary = TDataDictionary::instance();
    dictionary.Clear();
    dictionary.Register(QStringLiteral("CDFISCOPERSN"), QStringLiteral("CSOSN"));
    dictionary.Register(QStringLiteral("IDCHECK"), QStringLiteral("IDCHECK"), false);
    EXPECT_EQ(dictionary.Title(QStringLiteral("cdfiscopersn")), QStringLiteral("CSOSN"));
    EXPECT_FALSE(dictionary.Visible(QStringLiteral("IDCHECK")));
    // Unregistered names get a title from their first two letters: NM becomes Nome and DS becomes
    // Descrição, followed by the rest. SG has no such word, so SGESTADO stays whole.
    EXPECT_EQ(dictionary.Title(QStringLiteral("NMEMPRESA")), QStringLiteral("Nome EMPRESA"));
    EXPECT_EQ(dictionary.Title(QStringLiteral("DSGRUPOFISC")),
              QStringLiteral("Descrição GRUPOFISC"));
    EXPECT_EQ(dictionary.Title(QStringLiteral("SGESTADO")), QStringLiteral("SGESTADO"));
    EXPECT_TRUE(dictionary.Visible(QStringLiteral("SGESTADO")));
    dictionary.Clear();
}

// The chooser lists the texts the screen shows, asks before anything is deleted, and a No
// gives nothing back.
TEST_F(QuickDeletion, ListsTheShownTextsAndAsksBeforeDeleting) {
    // Its rows match the packet's by position. Rows 0 and 2 read the same, so the keys must come
    // from the ticked positions and not from the texts.
    TExportTable shown;
    shown.headers = {QStringLiteral("Cliente"), QStringLiteral("Situação")};
    shown.rows = {{QStringLiteral("Mercado Sol"), QStringLiteral("Aberto")},
                  {QStringLiteral("Padaria Lua"), QStringLiteral("Fechado")},
                  {QStringLiteral("Mercado Sol"), QStringLiteral("Aberto")}};
    dialogs->chooseNextRows({0, 2});
    dialogs->answerNext(mrYes);
    EXPECT_EQ(criaExcRap(orders(), QStringLiteral("Pedidos"), QStringLiteral("NRPEDIDO"), &shown),
              (QStringList{"17", "230"}));
    ASSERT_EQ(dialogs->shown().size(), 2);
    EXPECT_EQ(dialogs->shown()[0].text, QStringLiteral("Mercado Sol | Aberto"));
    EXPECT_EQ(dialogs->shown()[1].text, QStringLiteral("Confirma a exclusão de 2 registros?"));
    EXPECT_EQ(dialogs->shown()[1].buttons, mbYesNo);

    // Forgets the first round's dialogs, so the check at the end sees only the second round.
    dialogs->clear();
    dialogs->chooseNextRows({1});
    dialogs->answerNext(mrNo);
    EXPECT_TRUE(criaExcRap(orders(), QStringLiteral("Pedidos"), QStringLiteral("NRPEDIDO"), &shown)
                    .isEmpty());
    // One ticked row gives the singular wording. texts() holds just the question, without an entry
    // for the chooser.
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Confirma a exclusão de 1 registro?")});
}
