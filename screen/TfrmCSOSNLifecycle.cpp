// Creation and closing of the screen, page changes, and the availability of pages, menu items,
// header and quick deletion as the record set's state changes.
#include "TfrmCSOSN.h"

#include "HostSession.h"

#include "CommonLibrary.h"
#include "ModuleValues.h"
#include "ScreenComponents.h"
#include "TApplication.h"

#include <QDate>

void TfrmCSOSN::FormCreate(QObject* sender) {
    TfrmPadrao::FormCreate(sender);
    ActiveShowAvi(Application().MainWindow(), 0);
    netCSOSN->Connect();  // a failure is reported by the connection, not raised
    DeactiveShowAvi();

    cdsCSOSN->FieldByName(Field::CDARVPROD).SetEditMask(DBPict(0));
    qryProduto->FieldByName(Field::CDARVPROD).SetEditMask(DBPict(0));
    cdsCSOSN->FieldByName(Field::CDPRODUTO).SetEditMask(DBPict(0));
    qryProduto->FieldByName(Field::CDPRODUTO).SetEditMask(DBPict(0));

    cbbEntSai->SetItemIndex(0);
    // The grid shows what holds today until the clerk chooses another date, or all.
    cbbVigencia->SetItemIndex(CsosnDefinition::kValidOn);
    edtDtVigencia->SetText(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));

    tshFolhaDados->SetEnabled(false);
    mnuFolhaDados->SetEnabled(false);
    tshFormulario->SetEnabled(false);
    mnuFormulario->SetEnabled(false);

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
    TfrmPadrao::pgcPadraoChange(sender);  // checks the menu item of the page shown
    stGrupoFisOld = dbeCdGrupFisc->Text();
    stProdOld = dbeCdProduto->Text();
    // The page matters only while browsing (quick deletion wants the data sheet); while a record
    // is typed, what its state change made available stays.
    if (cdsCSOSN->State() == TDataSetState::dsBrowse)
        updateAvailability();
}

void TfrmCSOSN::dtsPadraoStateChange(QObject*) {
    updateAvailability();
    // A new record is typed on the form page, starting with its registration.
    if (cdsCSOSN->State() == TDataSetState::dsInsert) {
        showPage(tshFormulario);
        dbeCdInscEsta->SetFocus();
    }
}

// Everything the clerk may use, from the record set's state and rows and the page shown; run on
// every state change, every page change while browsing, and after a load or a quick deletion.
// The standard form's part comes first: its actions, and the data sheet of an open record set.
// Here the data sheet is only ever disabled, with the form page; entering the header enables it.
void TfrmCSOSN::updateAvailability() {
    TfrmPadrao::dtsPadraoStateChange(nullptr);
    const TDataSetState state = cdsCSOSN->State();
    const bool browsing = state == TDataSetState::dsBrowse;
    const bool empty = cdsCSOSN->IsEmpty();  // asked in every state; closed, it does not count

    SetChildEnabled(panCabecalho,
                    state != TDataSetState::dsEdit && state != TDataSetState::dsInsert);

    const bool recordShown = !((empty && browsing) || state == TDataSetState::dsInactive);
    tshFormulario->SetEnabled(recordShown);
    mnuFormulario->SetEnabled(recordShown);
    tshFolhaDados->SetEnabled(tshFolhaDados->Enabled() && recordShown);
    mnuFolhaDados->SetEnabled(tshFolhaDados->Enabled());

    const bool records = browsing && !empty;
    sbtExcRap->SetEnabled(records && pgcPadrao->ActivePage() == tshFolhaDados &&
                          !HostSession::instance().readOnly());
    mnuHistorico->SetEnabled(records);
    mnuProgramarMudanca->SetEnabled(records && !HostSession::instance().readOnly());
    updateBulkAvailability(records);
    updateRuleWindowsAvailability(browsing);
    // Like the filter's box, the validity choice takes no input while a record is edited.
    const bool edit = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
    cbbVigencia->SetEnabled(!edit);
    edtDtVigencia->SetEnabled(!edit && cbbVigencia->ItemIndex() == CsosnDefinition::kValidOn);
}

// Shows a page from code and runs the page change, as a change made by the clerk does.
void TfrmCSOSN::showPage(TTabSheet* page) {
    SetActivePage(page);
    pgcPadraoChange(pgcPadrao);
}

void TfrmCSOSN::mnuFolhaDadosClick(QObject* sender) {
    TfrmPadrao::mnuFolhaDadosClick(sender);
    showPage(tshFolhaDados);
}

void TfrmCSOSN::mnuFormularioClick(QObject* sender) {
    TfrmPadrao::mnuFormularioClick(sender);
    showPage(tshFormulario);
}

void TfrmCSOSN::mnuMensagemClick(QObject*) {
    showPage(tshMensagem);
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
