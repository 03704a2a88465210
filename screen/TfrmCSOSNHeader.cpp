// The header filter: checks of company, state registration and operation type against the
// reference tables, the name displays beside the codes, and the header's lookups.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "ScreenComponents.h"

namespace {

// Runs a check query: close, then open with the parameters already set.
void reopen(TADOIBQuery& query) {
    query.Close();
    query.Open();
}

}  // namespace

QString TfrmCSOSN::direction() const {
    return cbbEntSai->Text().left(1);
}

// The text of a field in the current row of a record set; the empty text when the record set is
// closed or holds no row (a name display then shows nothing instead of failing).
QString TfrmCSOSN::currentText(const TClientDataSet& dataSet, const QString& field) {
    if (!dataSet.Active() || dataSet.IsEmpty())
        return QString();
    return dataSet.FieldByName(field).AsString();
}

void TfrmCSOSN::Vd_Empresa(bool required) {
    try {
        const bool empty = EmptyString(edtCdEmpresa->Text());
        edtCdEmpresa->SetText(Ajusta(edtCdEmpresa->Text(), 2));
        if (required && empty)
            MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::Emp_Emp), true);
        if (!required && !empty) {
            qryEmpresa->Close();
            qryEmpresa->ParamByName(Param::P_CDEMPRESA).SetAsString(edtCdEmpresa->Text());
            qryEmpresa->ParamByName(Param::P_TCDEMPRESA).Clear();
            reopen(*qryEmpresa);
            if (qryEmpresa->IsEmpty())
                MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::Emp_Cad), true);
        }
        edtNmEmpresa->SetText(empty ? QString() : currentText(*qryEmpresa, Field::NMEMPRESA));
    } catch (...) {
        edtCdEmpresa->SetFocus();
        throw;
    }
}

void TfrmCSOSN::Vd_TipOperacao(bool required) {
    try {
        const bool empty = EmptyString(edtCdTipoOper->Text());
        edtCdTipoOper->SetText(Ajusta(edtCdTipoOper->Text(), 2));
        if (required && empty)
            MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::Oper_Inf), true);
        if (!required && !empty) {
            qryTipoOper->Close();
            qryTipoOper->ParamByName(Param::P_IDENTRSAIDOP).SetAsString(direction());
            qryTipoOper->ParamByName(Param::P_CDTIPOOPER).SetAsString(edtCdTipoOper->Text());
            qryTipoOper->ParamByName(Param::P_TCDTIPOOPER).SetAsString(QStringLiteral("N"));
            reopen(*qryTipoOper);
            if (qryTipoOper->IsEmpty())
                MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::Oper_cad), true);
        }
        edtNmTipoOper->SetText(empty ? QString() : currentText(*qryTipoOper, Field::NMTIPOOPER));
    } catch (...) {
        edtCdTipoOper->SetFocus();
        throw;
    }
}

void TfrmCSOSN::Vd_PesqInscr() {
    try {
        if (EmptyString(edtInscEsta->Text()))
            return;
        qryInscEsta->Close();
        qryInscEsta->ParamByName(Param::P_CDEMPRESA).SetAsString(edtCdEmpresa->Text());
        qryInscEsta->ParamByName(Param::P_CDINSCESTA).SetAsString(edtInscEsta->Text());
        qryInscEsta->ParamByName(Param::P_TODOS).SetAsString(QString());
        reopen(*qryInscEsta);
        if (qryInscEsta->IsEmpty())
            MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::Insc_Cad), true);
    } catch (...) {
        edtInscEsta->SetFocus();
        throw;
    }
}

void TfrmCSOSN::edtCdEmpresaExit(QObject*) {
    Vd_Empresa(false);
}

void TfrmCSOSN::edtCdTipoOperExit(QObject*) {
    Vd_TipOperacao(false);
}

void TfrmCSOSN::edtCdEmpresaChange(QObject*) {
    edtNmEmpresa->SetText(QString());
}

void TfrmCSOSN::edtCdTipoOperChange(QObject*) {
    edtNmTipoOper->SetText(QString());
}

void TfrmCSOSN::cbbEntSaiChange(QObject*) {
    qryTipoOper->Close();
}

// Only the letters a to z become upper case; accented letters pass unchanged.
void TfrmCSOSN::edtInscEstaKeyPress(QObject*, QChar& key) {
    if (key >= QLatin1Char('a') && key <= QLatin1Char('z'))
        key = key.toUpper();
}

void TfrmCSOSN::btpEmpresaBeforePesq(QObject*, bool&) {
    qryEmpresa->Close();
    qryEmpresa->ParamByName(Param::P_CDEMPRESA).Clear();
    qryEmpresa->ParamByName(Param::P_TCDEMPRESA).SetAsString(QStringLiteral("T"));
    qryEmpresa->Open();
}

// The code first: writing it empties the name display, so the name goes in after it.
void TfrmCSOSN::btpEmpresaAfterPesq(QObject*) {
    edtCdEmpresa->SetText(qryEmpresa->FieldByName(Field::CDEMPRESA).AsString());
    edtNmEmpresa->SetText(qryEmpresa->FieldByName(Field::NMEMPRESA).AsString());
}

void TfrmCSOSN::btpTipoOperBeforePesq(QObject*, bool&) {
    qryTipoOper->Close();
    qryTipoOper->ParamByName(Param::P_IDENTRSAIDOP).SetAsString(direction());
    qryTipoOper->ParamByName(Param::P_CDTIPOOPER).SetAsString(QStringLiteral("T"));
    qryTipoOper->ParamByName(Param::P_TCDTIPOOPER).SetAsString(QStringLiteral("T"));
    qryTipoOper->Open();
}

void TfrmCSOSN::btpTipoOperAfterPesq(QObject*) {
    edtCdTipoOper->SetText(qryTipoOper->FieldByName(Field::CDTIPOOPER).AsString());
    edtNmTipoOper->SetText(qryTipoOper->FieldByName(Field::NMTIPOOPER).AsString());
}

void TfrmCSOSN::btpInscrEstadBeforePesq(QObject*, bool&) {
    qryInscEsta->Close();
    qryInscEsta->ParamByName(Param::P_CDEMPRESA).SetAsString(edtCdEmpresa->Text());
    qryInscEsta->ParamByName(Param::P_CDINSCESTA).SetAsString(QString());
    qryInscEsta->ParamByName(Param::P_TODOS).SetAsString(QStringLiteral("T"));
    qryInscEsta->Open();
}

void TfrmCSOSN::btpPesqInscEstaAfterPesq(QObject*) {
    edtInscEsta->SetText(qryInscEsta->FieldByName(Field::CDINSCESTA).AsString());
}
