// Loading the assignments: entering the header discards them, leaving it validates the header
// and loads them for it, Verificar reloads them for the header's current values.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "ModuleValues.h"
#include "RdmCSOSNClient.h"
#include "ScreenComponents.h"
#include "TApplication.h"
#include "TDBSortGrid.h"
#include "TNetConnection.h"

void TfrmCSOSN::panCabecalhoEnter(QObject*) {
    cdsCSOSN->Close();
    tshFolhaDados->SetEnabled(true);
    mnuFolhaDados->SetEnabled(true);
    mnuFolhaDados->SetChecked(true);
    mnuFormulario->SetChecked(false);
    SetActivePage(tshFolhaDados);
}

void TfrmCSOSN::panCabecalhoExit(QObject*) {
    Vd_Empresa(true);
    Vd_PesqInscr();
    Vd_TipOperacao(false);
    Vd_TipOperacao(true);
    ActiveShowAvi(Application().MainWindow(), 6);
    try {
        filterRequest();
    } catch (...) {
        DeactiveShowAvi();
        throw;
    }
    DeactiveShowAvi();
    updateAvailability();  // for the rows loaded, whether or not the load changed the state
}

void TfrmCSOSN::sbtVerificarClick(QObject*) {
    boAtualiza = true;
    filterRequest();
    boAtualiza = false;
}

// GetCSOSN for the header's values as they stand; the packet replaces all data of cdsCSOSN.
// The grid shows the rows while the answer arrives; cdsCSOSN and its handlers see them only
// once the whole answer is in, and a call that fails leaves nothing of them in the grid.
void TfrmCSOSN::filterRequest() {
    const QString registration =
        EmptyString(edtInscEsta->Text()) ? RdmCSOSN::kAllRegistrations : edtInscEsta->Text();
    auto arriving = std::make_shared<ArrivingRows>();
    struct ShowWhileArriving {
        TNetConnection& net;
        TDBSortGrid& grid;
        ~ShowWhileArriving() {
            net.AnswerRows.reset();
            grid.EndArriving();
        }
    } shown{*netCSOSN, *dbgSitTrib};
    netCSOSN->AnswerRows = arriving;
    dbgSitTrib->ShowArriving(arriving);
    auto result = RdmCSOSNClient(*netCSOSN).GetCSOSN(edtCdEmpresa->Text(), registration,
                                                     direction(), edtCdTipoOper->Text());
    cdsCSOSN->SetData(CheckResultServ(std::move(result), true, 0));
}
