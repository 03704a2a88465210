// The header filter and the load: checks in their order, messages, focus, the direction
// letter, "T" for an empty registration, and failures of the server.
#include "ScreenFixture.h"

#include "CaseName.h"
#include "ModuleValues.h"
#include "ScreenComponents.h"
#include "TDBGridModel.h"
#include "TfrmCSOSN.h"

namespace {

int gridRows(TfrmCSOSN* form) {
    return form->dbgSitTrib->Model()->rowCount();
}

}  // namespace

class HeaderTest : public ScreenFixture {};

// Shown with the focus in the company box: the header was entered, so the data sheet is
// enabled and active, while the form page waits for a load.
TEST_F(HeaderTest, ShownWithTheHeaderEnteredAndTheFormPageDisabled) {
    EXPECT_EQ(form->cbbEntSai->Text(), QStringLiteral("Entrada"));
    EXPECT_EQ(form->ActiveControl(), form->edtCdEmpresa);
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFolhaDados);
    EXPECT_TRUE(form->tshFolhaDados->Enabled());
    EXPECT_FALSE(form->tshFormulario->Enabled());
    EXPECT_TRUE(form->mnuFolhaDados->Checked());
    EXPECT_FALSE(form->mnuFormulario->Enabled());
    EXPECT_FALSE(form->sbtExcRap->Enabled());
    EXPECT_TRUE(form->netCSOSN->Connected());
    EXPECT_EQ(Application().ScreenCursor(), crDefault);
}

TEST_F(HeaderTest, LoadsTheAssignmentsOfTheFilter) {
    struct Case {
        const char* registration;
        bool exit;
        int rows;
    };
    const Case cases[] = {
        {"IE01", false, 3},  // one registration, entry
        {"", false, 4},      // empty: every registration ("T")
        {"   ", false, 4},   // blanks only: every registration as well
        {"IE01", true, 1},   // exit: direction "S"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registration);
        focus(form->edtCdEmpresa);  // entering the header discards what was loaded
        EXPECT_FALSE(form->cdsCSOSN->Active());
        EXPECT_EQ(gridRows(form), 0);
        loadFilter("01", QString::fromLatin1(c.registration), c.exit, "01");
        EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
        ASSERT_TRUE(form->cdsCSOSN->Active());
        EXPECT_EQ(form->cdsCSOSN->RecordCount(), c.rows);
        EXPECT_EQ(gridRows(form), c.rows);
        EXPECT_EQ(dialogs->activity(), (QStringList{"show:6", "hide"}));
        dialogs->clear();
    }
    EXPECT_TRUE(form->tshFormulario->Enabled());
    EXPECT_TRUE(form->tshFolhaDados->Enabled());
    EXPECT_EQ(form->edtNmEmpresa->Text(), QStringLiteral("Comercial Alfa Ltda"));
    EXPECT_EQ(form->edtNmTipoOper->Text(), QStringLiteral("Venda de mercadoria"));
}

// Each failing check shows its message, puts the focus back on its input and stops the exit
// before anything is requested; the checks run in the header's order, so each row fails only
// the one it names.
struct HeaderCheck {
    const char* name;
    const char* company;
    const char* registration;
    const char* operation;
    const char* message;
    const char* focused;
    friend void PrintTo(const HeaderCheck& c, std::ostream* out) { *out << c.name; }
};

const HeaderCheck kHeaderChecks[] = {
    {"NoCompany", "", "", "", "Empresa deve ser informada.", "edtCdEmpresa"},
    {"UnknownRegistration", "01", "IE99", "", "Inscrição estadual não cadastrada.", "edtInscEsta"},
    {"UnknownOperationType", "01", "", "05", "Tipo de operação não cadastrado.", "edtCdTipoOper"},
    {"NoOperationType", "01", "", "", "Tipo de operação deve ser informado.", "edtCdTipoOper"},
};

class HeaderCheckTest : public ScreenFixture, public ::testing::WithParamInterface<HeaderCheck> {};

TEST_P(HeaderCheckTest, StopsTheLoad) {
    const HeaderCheck& c = GetParam();
    typeInto(form->edtCdEmpresa, QString::fromUtf8(c.company));
    typeInto(form->edtInscEsta, QString::fromUtf8(c.registration));
    // Typed straight in, without leaving the box: only the header's exit checks it.
    focus(form->edtCdTipoOper);
    TApplication::dispatch([&] { form->edtCdTipoOper->SetText(QString::fromUtf8(c.operation)); });
    dialogs->clear();
    form->FocusManager().userMoveTo(form->dbgSitTrib);
    EXPECT_EQ(dialogs->errors(), QStringList{QString::fromUtf8(c.message)});
    EXPECT_EQ(form->ActiveControl()->objectName(), QString::fromLatin1(c.focused));
    EXPECT_FALSE(form->cdsCSOSN->Active());
    EXPECT_TRUE(dialogs->activity().isEmpty());
    dialogs->clear();
}

INSTANTIATE_TEST_SUITE_P(HeaderTest, HeaderCheckTest, ::testing::ValuesIn(kHeaderChecks),
                         CaseName());

TEST_F(HeaderTest, CompanyCheckOnLeavingItsBox) {
    typeInto(form->edtCdEmpresa, "1");
    focus(form->edtInscEsta);
    EXPECT_EQ(form->edtCdEmpresa->Text(), QStringLiteral("01"));
    EXPECT_EQ(form->edtNmEmpresa->Text(), QStringLiteral("Comercial Alfa Ltda"));

    typeInto(form->edtCdEmpresa, "9");
    EXPECT_TRUE(form->edtNmEmpresa->Text().isEmpty());  // changing the code empties the name
    focus(form->edtInscEsta);
    EXPECT_EQ(dialogs->errors(), QStringList{"Empresa não cadastrada."});
    EXPECT_EQ(form->ActiveControl(), form->edtCdEmpresa);
    EXPECT_EQ(form->edtCdEmpresa->Text(), QStringLiteral("09"));
    dialogs->clear();

    typeInto(form->edtCdEmpresa, "");
    focus(form->edtInscEsta);
    EXPECT_TRUE(dialogs->errors().isEmpty());
    EXPECT_TRUE(form->edtNmEmpresa->Text().isEmpty());
}

// A code that exists only for exits passes with "Saída" and fails once "Entrada" is chosen;
// the name shown before stays beside it.
TEST_F(HeaderTest, OperationTypeFollowsTheDirection) {
    typeInto(form->edtCdEmpresa, "01");
    focus(form->cbbEntSai);
    TApplication::dispatch([&] { form->cbbEntSai->SetItemIndex(1); });
    typeInto(form->edtCdTipoOper, "5");
    focus(form->cbbEntSai);
    EXPECT_TRUE(dialogs->errors().isEmpty());
    EXPECT_EQ(form->edtNmTipoOper->Text(), QStringLiteral("Remessa para conserto"));

    TApplication::dispatch([&] { form->cbbEntSai->SetItemIndex(0); });
    EXPECT_EQ(form->edtNmTipoOper->Text(), QStringLiteral("Remessa para conserto"));
    focus(form->dbgSitTrib);
    EXPECT_EQ(dialogs->errors(), QStringList{"Tipo de operação não cadastrado."});
    EXPECT_EQ(form->ActiveControl(), form->edtCdTipoOper);
    EXPECT_EQ(form->edtNmTipoOper->Text(), QStringLiteral("Remessa para conserto"));
}

TEST_F(HeaderTest, RegistrationTypedInUpperCase) {
    typeInto(form->edtInscEsta, QStringLiteral("ie0é1"));
    EXPECT_EQ(form->edtInscEsta->Text(), QStringLiteral("IE0é1"));
}

TEST_F(HeaderTest, LookupsTakeOverTheChosenRow) {
    dialogs->chooseNextRow(1);
    click(form->btpEmpresa);
    EXPECT_EQ(form->edtCdEmpresa->Text(), QStringLiteral("02"));
    EXPECT_EQ(form->edtNmEmpresa->Text(), QStringLiteral("Beta Indústria S.A."));

    focus(form->cbbEntSai);
    TApplication::dispatch([&] { form->cbbEntSai->SetItemIndex(1); });
    dialogs->chooseNextRow(1);
    click(form->btpTipoOper);
    EXPECT_EQ(form->edtCdTipoOper->Text(), QStringLiteral("05"));
    EXPECT_EQ(form->edtNmTipoOper->Text(), QStringLiteral("Remessa para conserto"));
    ASSERT_FALSE(dialogs->shown().isEmpty());
    EXPECT_EQ(dialogs->shown().last().rows, 2);  // only the exit operation types

    dialogs->chooseNextRow(0);
    click(form->btpPesqInscEsta);
    EXPECT_EQ(form->edtInscEsta->Text(), QStringLiteral("IE99"));

    // Without a company the registration list is empty: its text is shown instead.
    typeInto(form->edtCdEmpresa, "");
    dialogs->clear();
    click(form->btpPesqInscEsta);
    EXPECT_EQ(dialogs->texts(),
              QStringList{"Não há inscrição estadual cadastrada para a empresa informada."});
    EXPECT_EQ(form->edtInscEsta->Text(), QStringLiteral("IE99"));
}

TEST_F(HeaderTest, ServerDownDuringTheLoad) {
    stopServer();
    loadFilter("01", "IE01", false, "01");
    ASSERT_EQ(dialogs->errors().size(), 1);
    EXPECT_FALSE(dialogs->activityShowing());
    EXPECT_EQ(dialogs->activity(), (QStringList{"show:6", "hide"}));
    EXPECT_FALSE(form->cdsCSOSN->Active());
    EXPECT_EQ(gridRows(form), 0);
    EXPECT_EQ(form->edtCdEmpresa->Text(), QStringLiteral("01"));  // nothing typed is lost
}

TEST_F(HeaderTest, VerificarAgainstAFailingServerKeepsTheList) {
    loadFilter("01", "IE01", false, "01");
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 3);
    stopServer();
    click(form->sbtVerificar);
    EXPECT_EQ(dialogs->errors().size(), 1);
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3);
    EXPECT_TRUE(boAtualiza);

    startServer();
    form->netCSOSN->Disconnect();
    form->netCSOSN->Connect();
    click(form->sbtVerificar);
    EXPECT_FALSE(boAtualiza);
}

TEST_F(HeaderTest, QuickDeleteFollowsThePageAndTheData) {
    loadFilter("01", "IE01", false, "01");
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFolhaDados);
    EXPECT_TRUE(form->sbtExcRap->Enabled());
    form->pgcPadrao->userSelectPage(form->tshFormulario);
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFormulario);
    EXPECT_FALSE(form->sbtExcRap->Enabled());
    EXPECT_TRUE(form->mnuFormulario->Checked());
    EXPECT_FALSE(form->mnuFolhaDados->Checked());
    form->pgcPadrao->userSelectPage(form->tshFolhaDados);
    EXPECT_TRUE(form->sbtExcRap->Enabled());

    TApplication::dispatch([&] { form->mnuMensagemClick(nullptr); });
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshMensagem);
    EXPECT_FALSE(form->mnuFormulario->Checked());
    EXPECT_FALSE(form->mnuFolhaDados->Checked());

    // A filter without assignments leaves both pages and the quick deletion disabled.
    loadFilter("02", "", false, "01");
    EXPECT_TRUE(dialogs->errors().isEmpty());
    EXPECT_TRUE(form->cdsCSOSN->Active());
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 0);
    EXPECT_FALSE(form->tshFormulario->Enabled());
    EXPECT_FALSE(form->tshFolhaDados->Enabled());
    EXPECT_FALSE(form->mnuFormulario->Enabled());
    EXPECT_FALSE(form->sbtExcRap->Enabled());
    EXPECT_TRUE(form->edtCdEmpresa->isEnabled());
}
