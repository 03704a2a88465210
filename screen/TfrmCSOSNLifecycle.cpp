// Creation and closing of the screen, page changes, and the availability of pages, menu items,
// header and quick deletion as the record set's state changes.
#include "TfrmCSOSN.h"

#include "HostSession.h"

#include "CommonLibrary.h"
#include "ModuleValues.h"
#include "ScreenComponents.h"
#include "TApplication.h"

void TfrmCSOSN::FormCreate(QObject* sender) {
    TfrmPadrao::FormCreate(sender);
    ActiveShowAvi(Application().MainWindow(), 0);
    netCSOSN->Connect();  // a failure is reported by the connection, not raised
    DeactiveShowAvi();

    cdsCSOSN->FieldByName(Field::CDARVPROD).SetEditMask(DBPict(0));
    qryProduto->FieldByName(Field::CDARVPROD).SetEditMask(DBPict(0));
    cdsCSOSN->FieldByName(Field::CDPRODUTO).SetEditMask(DBPict(0));
    qryProduto->FieldByName(Field::CDPRODUTO).SetEditMask(DBPict(0));

    // Gives direction() a letter for the operation type query before the clerk has chosen
    // anything.
    cbbEntSai->SetItemIndex(0);

    // Both pages and their menu items start disabled, since there are no records to show yet.
    tshFolhaDados->SetEnabled(false);
    mnuFolhaDados->SetEnabled(false);
    tshFormulario->SetEnabled(false);
    mnuFormulario->SetEnabled(false);

    // Lives from here until FormClose releases it.
    cdsRetorno = std::make_unique<TClientDataSet>(QStringLiteral("cdsRetorno"));
}

void TfrmCSOSN::netCSOSNBeforeConnect(TNetConnection&) {
    // Host and port are read just before connecting, so each new connection uses the current
    // values.
    netCSOSN->SetHost(WebURL());
    netCSOSN->SetPort(WebPort());
}

void TfrmCSOSN::FormClose(QObject* sender, TCloseAction& action) {
    TfrmPadrao::FormClose(sender, action);
    boStCriado = false;
    cdsRetorno.reset();
    netCSOSN->Disconnect();
}

void TfrmCSOSN::pgcPadraoChange(QObject* sender) {
    TfrmPadrao::pgcPadraoChange(sender);
    mnuFolhaDados->SetChecked(pgcPadrao->ActivePage() == tshFolhaDados);
    mnuFormulario->SetChecked(pgcPadrao->ActivePage() == tshFormulario);
    stGrupoFisOld = dbeCdGrupFisc->Text();
    stProdOld = dbeCdProduto->Text();
    // Refreshes what depends on the active page, such as quick deletion. While the data source
    // shows cdsCSOSN, the two handlers cannot call each other endlessly: this call needs browse
    // state, the one back needs insert state.
    if (cdsCSOSN->State() == TDataSetState::dsBrowse)
        dtsPadraoStateChange(nullptr);  // the data source is the sender; no handler reads it
}

void TfrmCSOSN::dtsPadraoStateChange(QObject* sender) {
    TfrmPadrao::dtsPadraoStateChange(sender);
    const TDataSetState state = cdsCSOSN->State();

    // The header is locked during entry because its company and operation type were copied into
    // the new record.
    SetChildEnabled(panCabecalho,
                    state != TDataSetState::dsEdit && state != TDataSetState::dsInsert);

    const bool empty = cdsCSOSN->IsEmpty();  // asked first, whatever the state
    // An empty set in browse state has nothing to show, so the form is disabled; an empty set in
    // insert state keeps it enabled, which lets the first record be entered.
    tshFormulario->SetEnabled(
        !((empty && state == TDataSetState::dsBrowse) || state == TDataSetState::dsInactive));
    mnuFormulario->SetEnabled(tshFormulario->Enabled());
    // This can only disable the data sheet. If it is already disabled, it stays so even when the
    // form becomes available.
    tshFolhaDados->SetEnabled(tshFolhaDados->Enabled() && tshFormulario->Enabled());
    mnuFolhaDados->SetEnabled(tshFolhaDados->Enabled());

    if (dtsPadrao->DataSet() && dtsPadrao->DataSet()->State() == TDataSetState::dsInsert) {
        // An insert moves to the form wherever it began, and the page must be active before its
        // box takes the focus.
        SetActivePage(tshFormulario);
        pgcPadraoChange(pgcPadrao);
        dbeCdInscEsta->SetFocus();
    }

    updateQuickDeleteButton();
    updateHistoryAction();
}

// Browse state, not empty, and the data sheet showing: tested in this order.
void TfrmCSOSN::updateQuickDeleteButton() {
    TClientDataSet* dataSet = dtsPadrao->DataSet();
    // The null test comes first and guards the calls after it. A read-only session keeps the
    // button disabled even with rows showing.
    sbtExcRap->SetEnabled(dataSet && dataSet->State() == TDataSetState::dsBrowse &&
                          !dataSet->IsEmpty() && pgcPadrao->ActivePage() == tshFolhaDados &&
                          !HostSession::instance().readOnly());
}

void TfrmCSOSN::mnuFolhaDadosClick(QObject* sender) {
    TfrmPadrao::mnuFolhaDadosClick(sender);
    SetActivePage(tshFolhaDados);
    // Called by hand after the page is set, so the menu marks follow the new page.
    pgcPadraoChange(pgcPadrao);
}

void TfrmCSOSN::mnuFormularioClick(QObject* sender) {
    TfrmPadrao::mnuFormularioClick(sender);
    SetActivePage(tshFormulario);
    pgcPadraoChange(pgcPadrao);
}

void TfrmCSOSN::mnuMensagemClick(QObject*) {
    // With this page active, pgcPadraoChange leaves both page menu items unchecked.
    SetActivePage(tshMensagem);
    pgcPadraoChange(pgcPadrao);
}

void TfrmCSOSN::cdsCSOSNAfterScroll(TClientDataSet&) {
    stGrupoFisOld = cdsCSOSN->FieldByName(Field::CDGRUPOFISC).AsString();
    stProdOld = cdsCSOSN->FieldByName(Field::CDPRODUTO).AsString();
}

bool TfrmCSOSN::editing() const {
    const TDataSetState state = cdsCSOSN->State();
    // Browse and inactive both count as not editing, which keeps the entry checks from writing to
    // a record that is only being viewed.
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}
