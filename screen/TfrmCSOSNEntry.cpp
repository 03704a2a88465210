// Record entry: starting an insert or an edit, the checks of registration, product and fiscal
// group as their boxes are left, the form page's lookups, and storing the chosen CSOSN code.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "DialogService.h"
#include "ModuleValues.h"
#include "ScreenComponents.h"
#include "TApplication.h"
#include "TFocusManager.h"

namespace {

// Starts an insert or edit on cdsCSOSN and then fills the record box by box, as each box is left
// or a lookup returns. A check takes the box's text, looks it up with a parameter query and writes
// the code found back to the record's fields. A failed check puts the focus back in its box and
// leaves by exception through MensErro. Lookups run in two steps, BeforePesq setting up the query
// and AfterPesq copying the chosen row, and the registration and group lookups share their queries
// with the checks. The stProdNew and stGrupoFisNew members keep the last product and group
// accepted.
bool isStandardPage(TTabSheet* page, TTabSheet* dataSheet, TTabSheet* form) {
    return page == dataSheet || page == form;
}

}  // namespace

void TfrmCSOSN::sbtIncluirClick(QObject* sender) {
    // On any other page, such as tshMensagem, the click does nothing.
    if (!isStandardPage(pgcPadrao->ActivePage(), tshFolhaDados, tshFormulario))
        return;
    TfrmPadrao::sbtIncluirClick(sender);
    // The new record takes company and operation type from the header; the registration is left
    // for the clerk to type, so the focus goes there.
    cdsCSOSN->FieldByName(Field::CDEMPRESA).SetAsString(edtCdEmpresa->Text());
    cdsCSOSN->FieldByName(Field::CDTIPOOPER).SetAsString(edtCdTipoOper->Text());
    dbeCdInscEsta->SetFocus();
}

void TfrmCSOSN::sbtAlterarClick(QObject* sender) {
    if (!isStandardPage(pgcPadrao->ActivePage(), tshFolhaDados, tshFormulario))
        return;
    TfrmPadrao::sbtAlterarClick(sender);
    dbeCdInscEsta->SetFocus();
}

void TfrmCSOSN::dbeCdInscEstaKeyPress(QObject*, QChar& key) {
    if (key >= QLatin1Char('a') && key <= QLatin1Char('z'))
        key = key.toUpper();
}

// With required false, as when the box is left, an empty registration passes; with true it is
// refused.
void TfrmCSOSN::Vd_Inscricao(bool required) {
    if (!editing())
        return;
    const bool empty = EmptyString(dbeCdInscEsta->Text());
    TField& registration = cdsCSOSN->FieldByName(Field::CDINSCESTA);
    // Written before the check, so an empty box empties the field too. Once the query finds a row,
    // the code as the table holds it replaces the typed text.
    registration.SetAsString(dbeCdInscEsta->Text());
    try {
        if (empty) {
            if (required)
                MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::Insc_inf), true);
            return;
        }
        // At posting a filled registration was checked when its box was left, unless the
        // focus is still in the box.
        if (required && ActiveControl() != dbeCdInscEsta)
            return;
        qryInscEsta->Close();
        // The lookup shares this query and leaves P_TODOS at "T", so all the parameters are set
        // again here.
        qryInscEsta->ParamByName(Param::P_CDEMPRESA).SetAsString(edtCdEmpresa->Text());
        qryInscEsta->ParamByName(Param::P_CDINSCESTA).SetAsString(dbeCdInscEsta->Text());
        qryInscEsta->ParamByName(Param::P_TODOS).SetAsString(QString());
        qryInscEsta->Open();
        if (qryInscEsta->IsEmpty())
            MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::Insc_Cad), true);
        registration.SetAsString(qryInscEsta->FieldByName(Field::CDINSCESTA).AsString());
    } catch (...) {
        // The form page has to be showing before its box can take the focus. The exception goes on
        // to the caller, which must not continue with a registration that failed.
        showPage(tshFormulario);
        dbeCdInscEsta->SetFocus();
        throw;
    }
}

void TfrmCSOSN::dbeCdInscEstaExit(QObject*) {
    Vd_Inscricao(false);
}

// Leaving the form page is refused while its registration does not pass the check. With the
// focus still in the registration box, leaving the box is the check: its exit runs once, here,
// and a failure is this guard's to show.
void TfrmCSOSN::pgcPadraoChanging(QObject*, bool& allowChange) {
    if (pgcPadrao->ActivePage() != tshFormulario)
        return;
    try {
        if (FocusManager().Current() == dbeCdInscEsta && FocusManager().canTakeFocus(pgcPadrao))
            FocusManager().codeMoveTo(pgcPadrao);
        else
            dbeCdInscEstaExit(dbeCdInscEsta);
    } catch (...) {
        // The exception ends here: the page change is refused and the message shown, with nothing
        // passed on.
        allowChange = false;
        Dialogs().messageDlg(TApplication::MessageOf(std::current_exception()), mtError, mbOK, 0);
    }
}

void TfrmCSOSN::btpInscrEstadAfterPesq(QObject*) {
    // Choosing a row while browsing starts an edit; an insert or edit under way just continues.
    if (cdsCSOSN->State() == TDataSetState::dsBrowse)
        cdsCSOSN->Edit();
    dbeCdInscEsta->SetText(qryInscEsta->FieldByName(Field::CDINSCESTA).AsString());
}

void TfrmCSOSN::dbeCdProdutoChange(QObject*) {
    // Once the code changes, the old name no longer belongs to it.
    if (editing())
        dbeNmProduto->SetText(QString());
}

void TfrmCSOSN::dbeCdProdutoExit(QObject*) {
    const bool empty = EmptyString(dbeCdProduto->Text());
    if (!editing()) {
        // Outside an edit no field is written; currentText gives an empty text if the query is
        // closed or has no row.
        stProdNew = empty ? QString() : currentText(*qryValidProduto, Field::CDPRODUTO);
        return;
    }
    if (empty) {
        cdsCSOSN->FieldByName(Field::CDPRODUTO).SetAsString(QString());
        cdsCSOSN->FieldByName(Field::NMPRODUTO).SetAsString(QString());
        cdsCSOSN->FieldByName(Field::CDARVPROD).SetAsString(QString());
        dbeNmProduto->SetText(msgPadrao->Msg(CsosnDefinition::MessageKey::Todos));
        stProdNew.clear();
        return;
    }
    qryValidProduto->Close();
    qryValidProduto->ParamByName(Param::P_CDARVPROD).SetAsString(dbeCdProduto->Text());
    qryValidProduto->Open();
    if (qryValidProduto->IsEmpty()) {
        // The focus moves first because MensErro leaves by exception, which also keeps the field
        // writes below from running.
        dbeCdProduto->SetFocus();
        MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::Prod_cad), true);
    }
    for (const char* name : {"CDPRODUTO", "NMPRODUTO", "CDARVPROD"}) {
        const QString field = QString::fromLatin1(name);
        cdsCSOSN->FieldByName(field).SetAsString(qryValidProduto->FieldByName(field).AsString());
    }
    // Keeps CDPRODUTO, not the CDARVPROD code typed in the box.
    stProdNew = qryValidProduto->FieldByName(Field::CDPRODUTO).AsString();
}

// Lists every product the query admits; the lookup button opens the query itself.
void TfrmCSOSN::btpProdutoBeforePesq(QObject*, bool&) {
    qryProduto->Close();
    qryProduto->ParamByName(Param::P_CDARVPROD).Clear();
    qryProduto->ParamByName(Param::P_TCDPRODUTO).SetAsString(QStringLiteral("T"));
}

void TfrmCSOSN::btpProdutoAfterPesq(QObject*) {
    if (cdsCSOSN->State() == TDataSetState::dsBrowse)
        cdsCSOSN->Edit();
    // The code goes in before the name, because dbeCdProdutoChange empties the name box.
    dbeCdProduto->SetText(qryProduto->FieldByName(Field::CDARVPROD).AsString());
    dbeNmProduto->SetText(qryProduto->FieldByName(Field::NMPRODUTO).AsString());
    stProdNew = qryProduto->FieldByName(Field::CDPRODUTO).AsString();
}

void TfrmCSOSN::dbeCdGrupFiscChange(QObject*) {
    if (editing())
        cdsCSOSN->FieldByName(Field::DSGRUPOFISC).Clear();
}

void TfrmCSOSN::Vd_GrupoFisc() {
    if (!editing())
        return;
    // Adjusted before the query runs, so the search and the empty test below see the same text.
    dbeCdGrupFisc->SetText(Ajusta(dbeCdGrupFisc->Text(), 3));
    qryGrupFisc->Close();
    qryGrupFisc->ParamByName(Param::P_CDGRUPOFISC).SetAsVariant(QVariant(dbeCdGrupFisc->Text()));
    qryGrupFisc->ParamByName(Param::P_TCDGRUPOFISC).Clear();
    qryGrupFisc->Open();
    TField& group = cdsCSOSN->FieldByName(Field::CDGRUPOFISC);
    // A record may go without a group: the field is cleared and the query's result is ignored.
    if (EmptyString(dbeCdGrupFisc->Text())) {
        group.Clear();
        return;
    }
    if (qryGrupFisc->IsEmpty()) {
        dbeCdGrupFisc->SetFocus();
        group.Clear();
        MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::NGrupFisc_Cad), true);
    }
    const QString code = qryGrupFisc->FieldByName(Field::CDGRUPOFISC).AsString();
    dbeCdGrupFisc->SetText(code);
    group.SetAsString(code);
    // Last: a change of the box's text clears the description.
    cdsCSOSN->FieldByName(Field::DSGRUPOFISC)
        .SetAsString(qryGrupFisc->FieldByName(Field::DSGRUPOFISC).AsString());
}

void TfrmCSOSN::dbeCdGrupFiscExit(QObject*) {
    Vd_GrupoFisc();
    // Not reached when the check throws, so a refused code leaves the previous value in place.
    stGrupoFisNew = dbeCdGrupFisc->Text();
}

void TfrmCSOSN::btnCdGrupfiscBeforePesq(QObject*, bool&) {
    qryGrupFisc->Close();
    // The reverse of Vd_GrupoFisc's settings on the same query: no single code, and "T" to list.
    // Each side sets both parameters, so neither depends on which ran last.
    qryGrupFisc->ParamByName(Param::P_CDGRUPOFISC).Clear();
    qryGrupFisc->ParamByName(Param::P_TCDGRUPOFISC).SetAsVariant(QVariant(QStringLiteral("T")));
    qryGrupFisc->Open();
}

void TfrmCSOSN::btnCdGrupfiscAfterPesq(QObject*) {
    if (cdsCSOSN->State() == TDataSetState::dsBrowse)
        cdsCSOSN->Edit();
    // Only the code is copied; Vd_GrupoFisc fills in the description when the box is left.
    dbeCdGrupFisc->SetText(qryGrupFisc->FieldByName(Field::CDGRUPOFISC).GetEditText());
    stGrupoFisNew = dbeCdGrupFisc->Text();
}

// The code list's items start with the three-digit code; only the code is stored.
void TfrmCSOSN::cdsCSOSNCDFISCOPERSNSetText(TField& sender, const QString& text) {
    // "102 - text" stores "102"; a text shorter than three characters is stored whole.
    sender.SetAsString(text.left(3));
}
