// The screen as composed: one window through IniProc, its controls and queries as defined.
#include "ScreenFixture.h"

#include "CaseName.h"
#include "CsosnDefinition.h"
#include "CsosnFields.h"
#include "CsosnPackage.h"
#include "ModuleValues.h"
#include "ScreenComponents.h"
#include "TDBGridModel.h"
#include "TfrmCSOSN.h"

#include <QMdiSubWindow>

// Adds nothing to the fixture: each test starts with the screen already opened by IniProc and
// reachable as form and frmCSOSN.
class CompositionTest : public ScreenFixture {};

TEST_F(CompositionTest, IniProcKeepsOneWindowInItsNormalSize) {
    TfrmCSOSN* first = frmCSOSN;
    // The window state and the cursor are both put out of their normal values first, so the checks
    // show that a repeated IniProc restores them on the existing window instead of creating
    // another.
    first->SetWindowState(TWindowState::wsMaximized);
    Application().SetScreenCursor(crHourGlass);
    IniProc();
    EXPECT_EQ(frmCSOSN, first);
    EXPECT_EQ(first->WindowState(), TWindowState::wsNormal);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(Application().ScreenCursor(), crDefault);

    // Minimized is tried apart from maximized, as both have to end in wsNormal.
    first->SetWindowState(TWindowState::wsMinimized);
    IniProc();
    EXPECT_EQ(first->WindowState(), TWindowState::wsNormal);
}

TEST_F(CompositionTest, ClosingReleasesAndTheNextCallCreatesAFreshWindow) {
    // QPointer turns null when the window is destroyed, which a plain pointer could not show.
    QPointer<TfrmCSOSN> first = frmCSOSN;
    first->Close();
    // The closed window is deleted through a deferred delete event. Delivering that event here
    // destroys the window now, so the checks below do not depend on an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(boStCriado);
    EXPECT_TRUE(first.isNull());
    IniProc();
    ASSERT_TRUE(boStCriado);
    // The fixture's pointer still names the destroyed window, so it has to be moved to the new one
    // before anything uses form again.
    form = frmCSOSN;
    EXPECT_TRUE(form->netCSOSN->Connected());
    EXPECT_TRUE(form->cdsRetorno != nullptr);
}

TEST_F(CompositionTest, ControlsAsDefined) {
    EXPECT_EQ(form->Caption(), QStringLiteral("Código de Situação do Simples Nacional"));
    EXPECT_FALSE(form->dbgPadrao->Visible());
    EXPECT_FALSE(form->sbtImprimir->Visible());
    EXPECT_FALSE(form->tshMensagem->TabVisible());
    EXPECT_EQ(form->sbtExcRap->Hint(), QStringLiteral("Exclusão Rápida"));
    EXPECT_EQ(form->lblCodTela->Caption(), QStringLiteral("FIS07310"));
    QStringList columns;
    for (const TColumn& c : form->dbgSitTrib->Columns()) columns << c.FieldName;
    EXPECT_EQ(columns,
              (QStringList{"CDINSCESTA", "CDARVPROD", "NMPRODUTO", "CDFISCOPERSN", "GRUPOFISC",
                           "IDINTEREST", "DTINIVIG", "DTFIMVIG", "CDCSTIBSCBS", "CDCLASSTRIB"}));
    // Titles are read from the model, as the grid displays them, while the field names above come
    // from the column definitions; both lists also fix the order.
    const auto* model = form->dbgSitTrib->Model();
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(titles, (QStringList{"Insc. Estadual", "Código", "Produto", "CSOSN", "Grupo Fiscal",
                                   "Oper. Interestadual", "Início Vigência", "Fim Vigência",
                                   "CST IBS/CBS", "Classif. Tributária"}));
    // Ten codes and one blank entry make 11; the blank is a single space, not an empty string.
    EXPECT_EQ(form->dcbCSOSN->Items().size(), 11);
    EXPECT_EQ(form->dcbCSOSN->Items().last(), QStringLiteral(" "));
    // The objectName of every component is its name in the definition.
    for (const char* name :
         {"panCabecalho",    "edtCdEmpresa", "btpEmpresa",    "edtNmEmpresa",  "edtInscEsta",
          "btpPesqInscEsta", "cbbEntSai",    "edtCdTipoOper", "btpTipoOper",   "edtNmTipoOper",
          "dbgSitTrib",      "grbSitTrib",   "dbeCdInscEsta", "btpInscrEstad", "dbeCdProduto",
          "btpProduto",      "dbeNmProduto", "dbeCdGrupFisc", "btnCdGrupfisc", "dbeNMGrupFisc",
          "chbOperaInter",   "dcbCSOSN",     "tshMensagem",   "dbgMensagem",   "sbtExcRap"})
        EXPECT_TRUE(form->findChild<QWidget*>(QString::fromLatin1(name))) << name;
}

// Every lookup query's SQL runs as written on the fixture, with the "T" flag and a code.
struct QueryCase {
    const char* name;
    // A pointer to member, because the table is built before any form exists; each test applies it
    // to its own form.
    std::unique_ptr<TADOIBQuery> TfrmCSOSN::*query;
    // An empty string and "<null>" are different values: the first is set as text, the second
    // clears the parameter.
    QStringList params;  // values in the query's parameter order; "<null>" clears
    int rows;
    // Lets GoogleTest print the case name instead of the raw bytes of the struct.
    friend void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.name; }
};

// The row counts belong to the seed data, so a change there has to be followed here. For example,
// EveryCompany clears the first parameter and sets the second to T, giving 2 rows, while
// OneCompany sets 02 and clears the second, giving 1.
const QueryCase kQueries[] = {
    {"EveryCompany", &TfrmCSOSN::qryEmpresa, {"<null>", "T"}, 2},
    {"OneCompany", &TfrmCSOSN::qryEmpresa, {"02", "<null>"}, 1},
    {"EveryRegistration", &TfrmCSOSN::qryInscEsta, {"01", "", "T"}, 3},
    {"RegistrationOfAnotherCompany", &TfrmCSOSN::qryInscEsta, {"01", "IE99", ""}, 0},
    {"EveryExitOperationType", &TfrmCSOSN::qryTipoOper, {"S", "T", "T"}, 2},
    {"OperationTypeOfTheOtherDirection", &TfrmCSOSN::qryTipoOper, {"E", "05", "N"}, 0},
    {"EveryGroup", &TfrmCSOSN::qryGrupFisc, {"<null>", "T"}, 3},
    {"OneGroup", &TfrmCSOSN::qryGrupFisc, {"002", "<null>"}, 1},
    // The commission item is never offered.
    {"EveryProductButTheCommissionItem", &TfrmCSOSN::qryProduto, {"<null>", "T"}, 4},
    {"CommissionItemIsNoValidProduct", &TfrmCSOSN::qryValidProduto, {"101003"}, 0},
    {"ValidProduct", &TfrmCSOSN::qryValidProduto, {"101002"}, 1},
};

// Each case runs as a test of its own, with a newly opened screen, so parameters set by one case
// cannot reach the next.
class QueryTest : public ScreenFixture, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryTest, RunsWithItsParameters) {
    const QueryCase& c = GetParam();
    // The member pointer yields the form's unique_ptr, and the outer asterisk the query it owns;
    // the form keeps ownership.
    TADOIBQuery& query = *(form->*c.query);
    // Stops before the loop if the SQL has gained or lost a parameter, since the loop indexes
    // Params() by position and would otherwise run past the end or leave one unset.
    ASSERT_EQ(int(query.Params().size()), c.params.size());
    // The query is closed before its parameters change, so that Open below runs it with the new
    // values.
    query.Close();
    for (int i = 0; i < c.params.size(); ++i) {
        if (c.params[i] == QLatin1String("<null>"))
            query.Params()[size_t(i)]->Clear();
        else
            query.Params()[size_t(i)]->SetAsString(c.params[i]);
    }
    query.Open();
    EXPECT_EQ(query.RecordCount(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(CompositionTest, QueryTest, ::testing::ValuesIn(kQueries), CaseName());

// Created and not yet shown: both pages, their menu items and the quick deletion disabled,
// "Entrada" chosen, the product masks set, the auxiliary record set there.
TEST_F(CompositionTest, RightAfterCreation) {
    // Created directly, without IniProc, to see the state before the screen is shown. This is a
    // second form beside the fixture's own, and the unique_ptr destroys it when the test ends.
    std::unique_ptr<TfrmCSOSN> created(TApplication::CreateForm<TfrmCSOSN>(nullptr));
    EXPECT_FALSE(created->tshFolhaDados->Enabled());
    EXPECT_FALSE(created->tshFormulario->Enabled());
    EXPECT_FALSE(created->mnuFolhaDados->Enabled());
    EXPECT_FALSE(created->mnuFormulario->Enabled());
    EXPECT_FALSE(created->sbtExcRap->Enabled());
    EXPECT_EQ(created->cbbEntSai->Text(), QStringLiteral("Entrada"));
    EXPECT_EQ(created->pgcPadrao->ActivePage(), created->tshFormulario);
    EXPECT_EQ(created->cdsCSOSN->FieldByName("CDARVPROD").EditMask(), DBPict(0));
    EXPECT_EQ(created->qryProduto->FieldByName("CDPRODUTO").EditMask(), DBPict(0));
    EXPECT_TRUE(created->cdsRetorno != nullptr);
    EXPECT_TRUE(created->netCSOSN->Connected());
}

// The screen's record set, the packet the server answers and the CSOSN list all hold to the
// one record layout and code list that screen and server share.
TEST_F(CompositionTest, RecordSetPacketAndCodeListFollowTheSharedDefinition) {
    // The empty registration loads the records of every registration, here for exit and operation
    // 01.
    loadFilter(QStringLiteral("01"), QString(), true, QStringLiteral("01"));
    const DataPacket data = form->cdsCSOSN->GetData();
    // The packet must hold rows, so that the layout compared below is that of a real answer and
    // not of an empty set.
    ASSERT_GT(data.rowCount(), 0u);
    const std::vector<PacketField>& layout = CsosnFields::packetFields();
    // Both counts are asserted first because the loop uses one index for the layout, the record
    // set and the packet.
    ASSERT_EQ(form->cdsCSOSN->FieldCount(), int(layout.size()));
    ASSERT_EQ(data.fields().size(), layout.size());
    // Compared position by position, so a field moved to another place fails as well as one
    // renamed or resized.
    for (size_t i = 0; i < layout.size(); ++i) {
        const TField& field = form->cdsCSOSN->Fields(int(i));
        EXPECT_EQ(field.FieldName(), layout[i].name);
        EXPECT_EQ(field.Size(), layout[i].size) << layout[i].name.toStdString();
        EXPECT_EQ(data.fields()[i].name, layout[i].name);
        EXPECT_EQ(data.fields()[i].size, layout[i].size);
    }

    const QStringList& codes = CsosnFields::validCodes();
    ASSERT_EQ(form->dcbCSOSN->Items().size(), codes.size() + 1);  // the codes, then one blank
    // Item i must start with code i, for instance "101 - " for the code 101, so the list has to
    // keep the order of the shared codes.
    for (qsizetype i = 0; i < codes.size(); ++i)
        EXPECT_TRUE(form->dcbCSOSN->Items()[i].startsWith(codes[i] + QStringLiteral(" - ")))
            << form->dcbCSOSN->Items()[i].toStdString();
    EXPECT_EQ(form->dcbCSOSN->Items().last(), QStringLiteral(" "));
}

// A server that is down when the screen opens is reported once; the screen opens all the same,
// and the first load says clearly that there is no connection.
TEST_F(CompositionTest, OpensAgainstADownServer) {
    // The fixture has already opened a screen against a running server. That one is closed and
    // destroyed before the server stops, so that IniProc below has to build a new screen and
    // connect again.
    form->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stopServer();
    // Cleared so that the single error counted below can only come from opening the screen.
    dialogs->clear();
    IniProc();
    ASSERT_TRUE(boStCriado);
    form = frmCSOSN;
    EXPECT_EQ(dialogs->errors().size(), 1);
    EXPECT_FALSE(form->netCSOSN->Connected());
    EXPECT_TRUE(form->cdsRetorno != nullptr);
    EXPECT_FALSE(form->tshFormulario->Enabled());
    // Cleared again to count the error of the load apart from the one reported at opening.
    dialogs->clear();
    loadFilter("01", "IE01", false, "01");
    EXPECT_EQ(dialogs->errors().size(), 1);
    // The failed load must leave the record set closed, not open with no records.
    EXPECT_FALSE(form->cdsCSOSN->Active());
}
