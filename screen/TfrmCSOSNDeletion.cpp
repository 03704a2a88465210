// Deletion of the current record and quick deletion of many: every single deletion goes to the
// application server at once; a refused one comes back and the list is reloaded.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "DialogService.h"
#include "RdmCSOSNClient.h"
#include "ScreenComponents.h"

void TfrmCSOSN::sbtExcluirClick(QObject*) {
    if (msgPadrao->ShowMsg(CsosnDefinition::MessageKey::Excl, mtConfirmation, mbYes | mbNo, 0) ==
        mrYes) {
        repaint();
        TTabSheet* page = pgcPadrao->ActivePage();
        if (page == tshFolhaDados || page == tshFormulario)
            cdsCSOSN->Delete();
    }
    pgcPadraoChange(pgcPadrao);
}

void TfrmCSOSN::cdsCSOSNAfterDelete(TClientDataSet&) {
    if (cdsCSOSN->GetChangeCount() <= 0)
        return;
    try {
        // After a deletion both codes go as kNoCode; what the server answers for them is unused.
        QString group = RdmCSOSN::kNoCode;
        QString product = RdmCSOSN::kNoCode;
        const auto result =
            RdmCSOSNClient(*netCSOSN).SetCSOSN(cdsCSOSN->GetDelta(), group, product);
        CheckResultServ(result, true, 0);
        cdsCSOSN->MergeChangeLog();
        refreshCsosnCache(true);
        pgcPadraoChange(pgcPadrao);
    } catch (...) {
        cdsCSOSN->CancelUpdates();
        sbtVerificarClick(sbtVerificar);
        throw;
    }
}

void TfrmCSOSN::sbtExcRapClick(QObject*) {
    sbtVerificar->Click();
    const QStringList chosen =
        criaExcRap(cdsCSOSN->GetData(), QStringLiteral("CSOSN"), Field::NRINCIDCSOSN);
    if (chosen.isEmpty())
        return;
    bool failed = false;
    for (const QString& number : chosen) {
        try {
            if (cdsCSOSN->Locate(Field::NRINCIDCSOSN, number, {.caseInsensitive = true}))
                cdsCSOSN->Delete();
        } catch (...) {
            failed = true;  // reported once, after every chosen record was tried
        }
    }
    updateQuickDeleteButton();
    if (failed)
        MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::N_DEL), false);
}
