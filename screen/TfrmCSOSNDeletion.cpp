// Deletion of the current record and quick deletion of many: every single deletion goes to the
// application server at once; a refused one comes back and the list is reloaded.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "DialogService.h"
#include "RdmCSOSNClient.h"
#include "ScreenComponents.h"
#include "ShownTexts.h"
#include "TApplication.h"
#include "TableExport.h"

#include <QScopeGuard>

// The record the clerk is about to lose, as the grid shows it: registration, product, CSOSN.
QString TfrmCSOSN::recordSummary() const {
    if (!cdsCSOSN->Active() || cdsCSOSN->IsEmpty())
        return {};
    auto text = [this](const QString& name) {
        return cdsCSOSN->FieldByName(name).DisplayText().trimmed();
    };
    const QString product =
        QStringLiteral("%1 %2").arg(text(Field::CDARVPROD), text(Field::NMPRODUTO)).trimmed();
    return QStringLiteral("Inscrição Estadual: %1\nProduto: %2\nCSOSN: %3")
        .arg(text(Field::CDINSCESTA), product, text(Field::CDFISCOPERSN));
}

void TfrmCSOSN::sbtExcluirClick(QObject*) {
    // "Confirma exclusão?" with the record concerned as its detail.
    if (Dialogs().messageDlgDetail(msgPadrao->Msg(CsosnDefinition::MessageKey::Excl),
                                   recordSummary(), mtConfirmation, mbYes | mbNo) == mrYes) {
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
        if (batchDeletion_)
            cacheRefreshDue_ = true;
        else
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
    // The chooser lists the records as the grid shows them: the packet's rows, their texts
    // composed as the grid composes them when the list shows them.
    const DataPacket records = cdsCSOSN->GetData();
    const TShownTexts shown = ShownTextsOf(*dbgSitTrib, records);
    const QStringList chosen =
        criaExcRap(records, QStringLiteral("CSOSN"), Field::NRINCIDCSOSN, shown);
    if (chosen.isEmpty())
        return;
    bool failed = false;
    int deleted = 0;
    QStringList kept;  // each refused record with the server's reason
    batchDeletion_ = true;
    cacheRefreshDue_ = false;
    const auto batchEnds = qScopeGuard([this] { batchDeletion_ = false; });
    // The grid and the data-aware controls follow once, after the last deletion, instead of
    // laying the list out again after each.
    cdsCSOSN->DisableControls();
    auto controlsBack = qScopeGuard([this] { cdsCSOSN->EnableControls(); });
    for (const QString& number : chosen) {
        QString summary;
        try {
            if (cdsCSOSN->Locate(Field::NRINCIDCSOSN, number, {.caseInsensitive = true})) {
                summary = recordSummary();
                cdsCSOSN->Delete();
                ++deleted;
            }
        } catch (...) {
            failed = true;  // reported once, after every chosen record was tried
            kept << QStringLiteral("%1\nMotivo: %2")
                        .arg(summary, TApplication::MessageOf(std::current_exception()));
        }
    }
    controlsBack.dismiss();
    cdsCSOSN->EnableControls();
    // Every deletion the server accepted is in the store by now: one refresh covers them all.
    if (cacheRefreshDue_)
        refreshCsosnCache(true);
    updateAvailability();
    if (failed) {
        const QString detail = QStringLiteral("Excluídos: %1 de %2.\n\nMantidos:\n%3")
                                   .arg(deleted)
                                   .arg(chosen.size())
                                   .arg(kept.join(QStringLiteral("\n\n")));
        Dialogs().messageDlgDetail(msgPadrao->Msg(CsosnDefinition::MessageKey::N_DEL), detail,
                                   mtError, mbOK);
    }
}
