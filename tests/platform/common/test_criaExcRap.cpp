#include "CommonFixture.h"
#include "CommonRoutines.h"
#include "DataPacket.h"
#include "Exception.h"
#include "TDataDictionary.h"

namespace {

// A few assignments as the screen's record set hands them over: key, registration, CSOSN.
DataPacket assignments() {
    DataPacket packet({{QStringLiteral("IDCHECK"), 1},
                       {QStringLiteral("NRINCIDCSOSN"), 10},
                       {QStringLiteral("CDINSCESTA"), 16},
                       {QStringLiteral("CDFISCOPERSN"), 3}});
    const char* rows[][3] = {
        {"17", "ISENTO", "101"}, {"4", "123456", "102"}, {"230", "ISENTO", "900"}};
    for (const auto& row : rows) {
        const size_t r = packet.appendRow();
        for (int f = 0; f < 3; ++f) packet.setValue(r, f + 1, QString::fromUtf8(row[f]));
    }
    return packet;
}

}  // namespace

using QuickDeletion = CommonFixture;

TEST_F(QuickDeletion, ReturnsTheTickedKeysInTheRecordsOrder) {
    const struct {
        std::vector<int> ticks;
        QStringList keys;
    } cases[] = {
        {{0, 2}, {"17", "230"}},
        {{2, 0}, {"17", "230"}},  // ticked bottom-up: still in the records' order
        {{1}, {"4"}},
        {{0, 1, 2}, {"17", "4", "230"}},
        {{}, {}},  // cancelled or nothing ticked
    };
    for (const auto& c : cases) {
        dialogs->clear();
        dialogs->chooseNextRows(c.ticks);
        EXPECT_EQ(criaExcRap(assignments(), QStringLiteral("CSOSN")), c.keys);
        ASSERT_EQ(dialogs->shown().size(), 1);
        EXPECT_EQ(dialogs->shown()[0].kind, ScriptedDialogService::Kind::Choice);
        EXPECT_EQ(dialogs->shown()[0].rows, 3);
        EXPECT_TRUE(dialogs->shown()[0].title.contains(QStringLiteral("CSOSN")));
    }
}

TEST_F(QuickDeletion, EmptyOrKeylessPacketsAskNothing) {
    EXPECT_TRUE(criaExcRap(DataPacket(assignments().fields()), QStringLiteral("CSOSN")).isEmpty());
    DataPacket keyless({{QStringLiteral("CDINSCESTA"), 16}});
    keyless.setValue(keyless.appendRow(), 0, QStringLiteral("ISENTO"));
    EXPECT_THROW(criaExcRap(keyless, QStringLiteral("CSOSN")), Exception);
    EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST(DataDictionary, TitlesFromRegistrationOrFromTheRolePrefix) {
    TDataDictionary& dictionary = TDataDictionary::instance();
    dictionary.Clear();
    dictionary.Register(QStringLiteral("CDFISCOPERSN"), QStringLiteral("CSOSN"));
    dictionary.Register(QStringLiteral("IDCHECK"), QStringLiteral("IDCHECK"), false);
    EXPECT_EQ(dictionary.Title(QStringLiteral("cdfiscopersn")), QStringLiteral("CSOSN"));
    EXPECT_FALSE(dictionary.Visible(QStringLiteral("IDCHECK")));
    EXPECT_EQ(dictionary.Title(QStringLiteral("NMEMPRESA")), QStringLiteral("Nome EMPRESA"));
    EXPECT_EQ(dictionary.Title(QStringLiteral("DSGRUPOFISC")),
              QStringLiteral("Descrição GRUPOFISC"));
    EXPECT_EQ(dictionary.Title(QStringLiteral("SGESTADO")), QStringLiteral("SGESTADO"));
    EXPECT_TRUE(dictionary.Visible(QStringLiteral("SGESTADO")));
    dictionary.Clear();
}
