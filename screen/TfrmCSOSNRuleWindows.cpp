// The windows that ask the server about the header's rules: which rule applies to an item
// (frmSimulacao) and what the rules leave uncovered (frmCobertura). Both only show what the
// server answers; neither decides a rule itself.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "HeaderFilter.h"
#include "RdmCSOSNClient.h"
#include "ScreenComponents.h"
#include "TApplication.h"
#include "TNetConnection.h"
#include "TPopupMenu.h"
#include "TfrmCobertura.h"
#include "TfrmSimulacao.h"

namespace {

// A window of its own kept while it is open: a second choice of the menu brings it forward.
template <class Window>
bool bringForward(Window* window) {
    if (!window)
        return false;
    window->raise();
    window->activateWindow();
    return true;
}

}  // namespace

void TfrmCSOSN::buildRuleWindows() {
    mnuSimular = mnuManutencao->Add(new TMenuItem(mnuManutencao, QStringLiteral("mnuSimular"),
                                                  QStringLiteral("&Qual regra se aplica?...")));
    mnuSimular->SetEnabled(false);
    pmnGrade->Add(mnuSimular);
    mnuCobertura = mnuManutencao->Add(new TMenuItem(mnuManutencao, QStringLiteral("mnuCobertura"),
                                                    QStringLiteral("Co&bertura...")));
    mnuCobertura->SetEnabled(false);
    mnuSimular->OnClick = [this](QObject* s) { mnuSimularClick(s); };
    mnuCobertura->OnClick = [this](QObject* s) { mnuCoberturaClick(s); };
}

// A loaded header is what both ask about, with or without rules; any role may ask.
void TfrmCSOSN::updateRuleWindowsAvailability(bool browsing) {
    mnuSimular->SetEnabled(browsing);
    mnuCobertura->SetEnabled(browsing);
}

HeaderFilter TfrmCSOSN::headerFilter() const {
    HeaderFilter header;
    header.company = edtCdEmpresa->Text();
    header.companyName = edtNmEmpresa->Text();
    header.registration = EmptyString(edtInscEsta->Text()) ? QString() : edtInscEsta->Text();
    header.direction = direction();
    header.directionText = cbbEntSai->Text();
    header.operationType = edtCdTipoOper->Text();
    header.operationName = edtNmTipoOper->Text();
    return header;
}

void TfrmCSOSN::mnuSimularClick(QObject*) {
    if (cdsCSOSN->State() != TDataSetState::dsBrowse || bringForward(frmSimulacao))
        return;
    TNetConnection& net = *netCSOSN;
    frmSimulacao = new TfrmSimulacao(
        headerFilter(),
        [&net](const DataPacket& items) {
            return CheckResultServ(RdmCSOSNClient(net).ResolveCSOSN(items), true, 0);
        },
        this);
    frmSimulacao->setAttribute(Qt::WA_DeleteOnClose);
    connect(frmSimulacao, &QObject::destroyed, this, [this] { frmSimulacao = nullptr; });
    frmSimulacao->show();
}

void TfrmCSOSN::mnuCoberturaClick(QObject*) {
    if (cdsCSOSN->State() != TDataSetState::dsBrowse || bringForward(frmCobertura))
        return;
    const HeaderFilter header = headerFilter();
    TNetConnection& net = *netCSOSN;
    frmCobertura = new TfrmCobertura(
        header,
        [&net, header](const QString& isoDate) {
            return CheckResultServ(RdmCSOSNClient(net).GetCoberturaCSOSN(
                                       header.company,
                                       header.registration.isEmpty() ? RdmCSOSN::kAllRegistrations
                                                                     : header.registration,
                                       header.direction, header.operationType, isoDate),
                                   true, 0);
        },
        this);
    frmCobertura->setAttribute(Qt::WA_DeleteOnClose);
    connect(frmCobertura, &QObject::destroyed, this, [this] { frmCobertura = nullptr; });
    frmCobertura->show();
    // The lists of today at once; a failure is shown and the window stays for another date.
    TApplication::dispatch([this] { frmCobertura->Verificar(); });
}
