// Posting: the confirm action, the completion and checks before a post, sending the change to
// the application server after it and reconciling with the answer, and the cancel action.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "DialogService.h"
#include "ModuleValues.h"
#include "RdmCSOSNClient.h"
#include "ScreenComponents.h"
#include "TApplication.h"

// The value sent for a code: the new one when given, one blank for a code that was removed,
// the empty string when there was none and still is none. Only length zero counts as empty.
QString TfrmCSOSN::valueToSend(const QString& newValue, const QString& oldValue) {
    if (!newValue.isEmpty())
        return newValue;
    return oldValue.isEmpty() ? RdmCSOSN::kNoCode : RdmCSOSN::kRemovedCode;
}

void TfrmCSOSN::sbtConfirmarClick(QObject* sender) {
    if (cdsRetorno && !cdsRetorno->IsEmpty())
        cdsRetorno->EmptyDataSet();
    cdsCSOSN->DisableControls();
    bool wasEdit = false;
    try {
        if (pgcPadrao->ActivePage() == tshFormulario)
            dbeCdInscEstaExit(dbeCdInscEsta);
        wasEdit = cdsCSOSN->State() == TDataSetState::dsEdit;
        if (editing())
            TfrmPadrao::sbtConfirmarClick(sender);
    } catch (...) {
        cdsCSOSN->EnableControls();
        throw;
    }
    cdsCSOSN->EnableControls();

    if (dtsPadrao->DataSet() && dtsPadrao->DataSet()->State() == TDataSetState::dsBrowse) {
        if (wasEdit) {
            const int recNo = cdsCSOSN->RecNo();
            sbtVerificarClick(sbtVerificar);
            cdsCSOSN->SetRecNo(recNo);  // clamped when the reloaded list is shorter
        } else {
            sbtVerificarClick(sbtVerificar);
            SetActivePage(tshFolhaDados);
        }
    }
    pgcPadraoChange(pgcPadrao);
}

void TfrmCSOSN::cdsCSOSNBeforePost(TClientDataSet& dataSet) {
    typed_.insert = dataSet.State() == TDataSetState::dsInsert;
    typed_.recNo = dataSet.RecNo();
    dataSet.FieldByName(Field::IDENTSAICSOSN).SetAsString(direction());
    dataSet.FieldByName(Field::IDENTRSAIDOP).SetAsString(direction());
    dbeCdProdutoExit(dbeCdProduto);
    dbeCdGrupFiscExit(dbeCdGrupFisc);
    Vd_Inscricao(true);
    Vd_GrupoFisc();
    stGrupoFis = valueToSend(stGrupoFisNew, stGrupoFisOld);
    stProduto = valueToSend(stProdNew, stProdOld);
    if (EmptyString(dbeCdGrupFisc->Text()))
        dataSet.FieldByName(Field::CDGRUPOFISC).Clear();
    if (EmptyString(dcbCSOSN->Text())) {
        showPage(tshFormulario);
        dcbCSOSN->SetFocus();
        MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::CodFisc_inf), true);
    }
    dataSet.FieldByName(Field::CDFISCOPERSN).SetAsString(dcbCSOSN->Text().left(3));
    dataSet.FieldByName(Field::IDCSOSNINTEREST)
        .SetAsString(chbOperaInter->Checked() ? QStringLiteral("S") : QStringLiteral("N"));
    Vd_Vigencia();  // again: the date boxes may not have been left
    Vd_IbsCbs();
    Seta_Campo_Null(dataSet);
}

void TfrmCSOSN::cdsCSOSNAfterPost(TClientDataSet&) {
    if (cdsCSOSN->GetChangeCount() <= 0)
        return;
    keepTypedRecord();
    try {
        const auto result =
            RdmCSOSNClient(*netCSOSN).SetCSOSN(cdsCSOSN->GetDelta(), stGrupoFis, stProduto);
        cdsRetorno->SetData(CheckResultServ(result, true, 0));
        if (!cdsRetorno->IsEmpty()) {
            cdsRetorno->First();
            while (!cdsRetorno->Eof()) {
                const QString code = cdsRetorno->FieldByName(RdmCSOSN::kErrorField).AsString();
                if (code == RdmCSOSN::kDuplicateInsert)
                    MensErro(msgPadrao->Msg(RdmCSOSN::kDuplicateInsert), true);
                else if (code == RdmCSOSN::kDuplicateAlteration)
                    MensErro(msgPadrao->Msg(RdmCSOSN::kDuplicateAlteration), true);
                cdsRetorno->Next();
            }
        }
        cdsCSOSN->MergeChangeLog();
        refreshCsosnCache(false);
        repaint();
    } catch (const ServerCallFailed&) {
        // Refused by nobody: the clerk's record goes back into insert or edit state, so that
        // Confirmar tries again and Cancelar gives it up. A retried insert that had in fact
        // been stored gets the server's duplicate answer.
        cdsCSOSN->CancelUpdates();
        restoreTypedRecord();
        throw;
    } catch (...) {
        cdsCSOSN->CancelUpdates();
        throw;
    }
}

// The change is stored at the server and merged here: a cache that cannot be refreshed does not
// make it a failure. The clerk is warned with the reason and the screen goes on as after any
// accepted change (the confirm action reloads the list).
void TfrmCSOSN::refreshCsosnCache(bool afterDeletion) {
    try {
        AtualizaLocalCache({QStringLiteral("CODFISCOPERSN")});
    } catch (...) {
        Dialogs().messageDlg(CsosnDefinition::cacheNotRefreshedText(afterDeletion)
                                 .arg(TApplication::MessageOf(std::current_exception())),
                             mtWarning, mbOK, 0);
    }
}

void TfrmCSOSN::keepTypedRecord() {
    typed_.values.clear();
    for (int i = 0; i < cdsCSOSN->FieldCount(); ++i) {
        const TField& field = cdsCSOSN->Fields(i);
        typed_.values.push_back(field.IsNull() ? std::nullopt
                                               : std::optional<QString>(field.AsString()));
    }
    typed_.groupOld = stGrupoFisOld;
    typed_.groupNew = stGrupoFisNew;
    typed_.productOld = stProdOld;
    typed_.productNew = stProdNew;
}

void TfrmCSOSN::restoreTypedRecord() {
    if (typed_.insert) {
        cdsCSOSN->Insert();
    } else {
        cdsCSOSN->SetRecNo(typed_.recNo);
        cdsCSOSN->Edit();
    }
    for (int i = 0; i < cdsCSOSN->FieldCount() && size_t(i) < typed_.values.size(); ++i) {
        TField& field = cdsCSOSN->Fields(i);
        if (typed_.values[size_t(i)])
            field.SetAsString(*typed_.values[size_t(i)]);
        else
            field.Clear();
    }
    stGrupoFisOld = typed_.groupOld;
    stGrupoFisNew = typed_.groupNew;
    stProdOld = typed_.productOld;
    stProdNew = typed_.productNew;
}

void TfrmCSOSN::sbtCancelarClick(QObject*) {
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Canc"), mtConfirmation, mbYes | mbNo, 0) ==
            mrYes &&
        editing())
        cdsCSOSN->Cancel();
    pgcPadraoChange(pgcPadrao);
}

void TfrmCSOSN::cdsCSOSNAfterCancel(TClientDataSet&) {
    cdsCSOSN->CancelUpdates();
}
