// What the screen offers after each way the list is loaded again for the same header (Verificar,
// the reload after a refused deletion, a quick deletion in which nothing was chosen), when
// another clerk emptied the list or filled an empty one meanwhile.
#include "ScreenFixture.h"

#include "ScreenComponents.h"
#include "TfrmCSOSN.h"

namespace {

// The pages, their menu items, the quick deletion and the header, as "on"/"off" in one text,
// so that a failure shows everything at once.
QString availability(TfrmCSOSN* form) {
    auto mark = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    return QStringLiteral("form=%1 mnuForm=%2 sheet=%3 mnuSheet=%4 excRap=%5 header=%6")
        .arg(mark(form->tshFormulario->Enabled()), mark(form->mnuFormulario->Enabled()),
             mark(form->tshFolhaDados->Enabled()), mark(form->mnuFolhaDados->Enabled()),
             mark(form->sbtExcRap->Enabled()), mark(form->edtCdEmpresa->isEnabled()));
}

const QString kWithRecords =
    QStringLiteral("form=on mnuForm=on sheet=on mnuSheet=on excRap=on header=on");
const QString kEmpty =
    QStringLiteral("form=off mnuForm=off sheet=off mnuSheet=off excRap=off header=on");

}  // namespace

class ReloadTest : public ScreenFixture {
public:
    // Company 01, registration IE02, entry, operation 01: the one assignment 4.
    void loadOneAssignment() {
        loadFilter("01", "IE02", false, "01");
        ASSERT_EQ(form->cdsCSOSN->RecordCount(), 1);
        ASSERT_EQ(availability(form), kWithRecords);
    }
    // Company 02, every registration, entry, operation 01: none.
    void loadNoAssignment() {
        loadFilter("02", "", false, "01");
        ASSERT_TRUE(form->cdsCSOSN->Active());
        ASSERT_EQ(form->cdsCSOSN->RecordCount(), 0);
        ASSERT_EQ(availability(form), kEmpty);
    }
    void deleteAssignmentFour() const { exec("DELETE FROM INCIDCSOSN WHERE NRINCIDCSOSN = 4"); }
    void addAssignmentOfCompany02() const {
        exec(
            "INSERT INTO INCIDCSOSN (NRINCIDCSOSN, CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
            "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) "
            "VALUES (6, '02', 'IE99', 'E', 'E', '01', NULL, NULL, 'N', '101')");
    }
    void useAssignmentFourInAnInvoice() const {
        exec("INSERT INTO ITEMNOTAFISC VALUES ('000000124', 1, '01', '0000000003', 4, '900')");
    }

    void verificar() { click(form->sbtVerificar); }
    void deleteCurrent() {
        dialogs->answerNext(mrYes);
        click(form->sbtExcluir);
    }
    // The quick deletion reloads first; with nothing left it offers no choice at all (a choice
    // shown would be unexpected).
    void quickDeleteNothing() { click(form->sbtExcRap); }
};

struct ReloadCase {
    const char* name;
    void (ReloadTest::*load)();
    void (ReloadTest::*meanwhile)() const;  // another clerk, behind the screen
    void (ReloadTest::*reload)();           // the user
    int records;
    int errors;
};

void PrintTo(const ReloadCase& c, std::ostream* out) {
    *out << c.name;
}

class ReloadPath : public ReloadTest, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(ReloadPath, LeavesWhatTheDataAllow) {
    const ReloadCase& c = GetParam();
    (this->*c.load)();
    dialogs->clear();
    (this->*c.meanwhile)();
    (this->*c.reload)();
    EXPECT_EQ(dialogs->errors().size(), c.errors) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), c.records);
    EXPECT_EQ(availability(form), c.records ? kWithRecords : kEmpty);
}

// A quick deletion cannot start from an empty list (its button is off), so it has no case of a
// list that gets records.
INSTANTIATE_TEST_SUITE_P(
    Screen, ReloadPath,
    ::testing::Values(
        ReloadCase{"VerificarEmptied", &ReloadTest::loadOneAssignment,
                   &ReloadTest::deleteAssignmentFour, &ReloadTest::verificar, 0, 0},
        ReloadCase{"VerificarFilled", &ReloadTest::loadNoAssignment,
                   &ReloadTest::addAssignmentOfCompany02, &ReloadTest::verificar, 1, 0},
        // Deleted by the other clerk first: the server refuses, the reloaded list is empty.
        ReloadCase{"RefusedDeletionEmptied", &ReloadTest::loadOneAssignment,
                   &ReloadTest::deleteAssignmentFour, &ReloadTest::deleteCurrent, 0, 1},
        // Now used by an invoice: it comes back after the deletion itself emptied the list.
        ReloadCase{"RefusedDeletionBack", &ReloadTest::loadOneAssignment,
                   &ReloadTest::useAssignmentFourInAnInvoice, &ReloadTest::deleteCurrent, 1, 1},
        ReloadCase{"QuickDeletionOfNothingEmptied", &ReloadTest::loadOneAssignment,
                   &ReloadTest::deleteAssignmentFour, &ReloadTest::quickDeleteNothing, 0, 0}),
    [](const ::testing::TestParamInfo<ReloadCase>& param) {
        return std::string(param.param.name);
    });

// Emptied while the form page shows: the page is disabled with its lookups, so nothing on it
// can start an edit of a record that is not there.
TEST_F(ReloadTest, EmptiedWhileOnTheFormPage) {
    loadOneAssignment();
    form->pgcPadrao->userSelectPage(form->tshFormulario);
    ASSERT_EQ(form->pgcPadrao->ActivePage(), form->tshFormulario);
    deleteAssignmentFour();
    click(form->sbtVerificar);
    EXPECT_FALSE(form->tshFormulario->Enabled());
    EXPECT_FALSE(form->mnuFormulario->Enabled());
    EXPECT_FALSE(form->btnCdGrupfisc->isEnabled());
    EXPECT_FALSE(form->btpProduto->isEnabled());
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
}

// A refused insert into an empty list is withdrawn: the list is empty again and so is what the
// screen offers.
TEST_F(ReloadTest, WithdrawnInsertIntoAnEmptyList) {
    loadNoAssignment();
    click(form->sbtIncluir);
    typeInto(form->dbeCdInscEsta, "IE99");
    focus(form->dcbCSOSN);
    TApplication::dispatch([&] { form->dcbCSOSN->SetItemIndex(0); });
    // A confirm that fails on the way keeps the record; Cancelar then withdraws it.
    stopServer();
    click(form->sbtConfirmar);
    EXPECT_EQ(dialogs->errors().size(), 1);
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsInsert);
    dialogs->answerNext(mrYes);
    click(form->sbtCancelar);
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 0);
    EXPECT_FALSE(form->tshFormulario->Enabled());
    EXPECT_FALSE(form->mnuFormulario->Enabled());
    EXPECT_FALSE(form->sbtExcRap->Enabled());
    EXPECT_TRUE(form->edtCdEmpresa->isEnabled());
}
