// The IBS/CBS classification on the form page: the CST-IBS/CBS and cClassTrib boxes checked as
// they are left (an unknown code, a code newly chosen that is not valid on the first day the
// record will use it, a classification of another CST: a message and the focus back), their
// lookups of the codes valid on that day (the classification's of the chosen CST only), and the
// same checks again before a post. A record whose boxes stay empty goes through none of it.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "CsosnFields.h"
#include "ScreenComponents.h"
#include "ValidityDate.h"

#include <QDate>

namespace {

namespace F = CsosnFields;

// The first day the record's codes will be used on: its start when that is ahead (a rule
// entered ahead takes the tables of when it starts), else today. ISO dates order as texts.
QString codesDay(TClientDataSet& record) {
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString start = record.FieldByName(Field::DTINIVIG).AsString();
    return ValidityDate::fromIso(start) && start > today ? start : today;
}

// The row the query stands on is valid on day.
bool validOn(const TADOIBQuery& query, const QString& day) {
    const QString end = query.FieldByName(Field::DTFIMVIG).AsString();
    return query.FieldByName(Field::DTINIVIG).AsString() <= day && (end.isEmpty() || end >= day);
}

// Lists the codes valid on day, or looks one code up whatever its validity.
void prepare(TADOIBQuery& query, const QString& codeParam, const QString& listParam,
             const std::optional<QString>& code, const QString& day) {
    query.Close();
    if (code) {
        query.ParamByName(codeParam).SetAsString(*code);
        query.ParamByName(listParam).Clear();
    } else {
        query.ParamByName(codeParam).Clear();
        query.ParamByName(listParam).SetAsString(QStringLiteral("T"));
    }
    query.ParamByName(Param::P_DTVIGENCIA).SetAsString(day);
    query.ParamByName(Param::P_DTVIGENCIAF).SetAsString(day);
}

}  // namespace

void TfrmCSOSN::cdsCSOSNAfterEditOrInsert(TClientDataSet& dataSet) {
    ibsCbsAtStart_ = {dataSet.FieldByName(Field::CDCSTIBSCBS).AsString(),
                      dataSet.FieldByName(Field::CDCLASSTRIB).AsString()};
}

QString TfrmCSOSN::chosenCst() const {
    return EmptyString(dbeCdCstIbsCbs->Text()) ? QString() : Ajusta(dbeCdCstIbsCbs->Text(), 3);
}

void TfrmCSOSN::dbeCdCstIbsCbsChange(QObject*) {
    if (editing())
        cdsCSOSN->FieldByName(Field::DSCSTIBSCBS).Clear();
}

void TfrmCSOSN::dbeCdClassTribChange(QObject*) {
    if (editing())
        cdsCSOSN->FieldByName(Field::DSCLASSTRIB).Clear();
}

void TfrmCSOSN::Vd_CstIbsCbs() {
    if (!editing())
        return;
    TField& cst = cdsCSOSN->FieldByName(Field::CDCSTIBSCBS);
    if (EmptyString(dbeCdCstIbsCbs->Text())) {
        cst.Clear();
        cdsCSOSN->FieldByName(Field::DSCSTIBSCBS).Clear();
        return;
    }
    dbeCdCstIbsCbs->SetText(Ajusta(dbeCdCstIbsCbs->Text(), F::size(F::CDCSTIBSCBS)));
    prepare(*qryCstIbsCbs, Param::P_CDCSTIBSCBS, Param::P_TCDCSTIBSCBS, dbeCdCstIbsCbs->Text(),
            codesDay(*cdsCSOSN));
    qryCstIbsCbs->Open();
    const auto refuse = [this](QLatin1String key) {
        dbeCdCstIbsCbs->SetFocus();
        MensErro(msgPadrao->Msg(key), true);
    };
    if (qryCstIbsCbs->IsEmpty())
        refuse(CsosnDefinition::MessageKey::CstIbsCbs_cad);
    const QString code = qryCstIbsCbs->FieldByName(Field::CDCSTIBSCBS).AsString();
    if (code != ibsCbsAtStart_.cst && !validOn(*qryCstIbsCbs, codesDay(*cdsCSOSN)))
        refuse(CsosnDefinition::MessageKey::CstIbsCbs_vig);
    dbeCdCstIbsCbs->SetText(code);
    cst.SetAsString(code);
    // Last: a change of the box's text clears the description.
    cdsCSOSN->FieldByName(Field::DSCSTIBSCBS)
        .SetAsString(qryCstIbsCbs->FieldByName(Field::DSCSTIBSCBS).AsString());
}

void TfrmCSOSN::Vd_ClassTrib() {
    if (!editing())
        return;
    TField& classification = cdsCSOSN->FieldByName(Field::CDCLASSTRIB);
    if (EmptyString(dbeCdClassTrib->Text())) {
        classification.Clear();
        cdsCSOSN->FieldByName(Field::DSCLASSTRIB).Clear();
        return;
    }
    dbeCdClassTrib->SetText(Ajusta(dbeCdClassTrib->Text(), F::size(F::CDCLASSTRIB)));
    prepare(*qryClassTrib, Param::P_CDCLASSTRIB, Param::P_TCDCLASSTRIB, dbeCdClassTrib->Text(),
            codesDay(*cdsCSOSN));
    qryClassTrib->ParamByName(Param::P_CDCSTIBSCBS).SetAsString(chosenCst());
    qryClassTrib->Open();
    const auto refuse = [this](QLatin1String key) {
        dbeCdClassTrib->SetFocus();
        MensErro(msgPadrao->Msg(key), true);
    };
    if (qryClassTrib->IsEmpty())
        refuse(CsosnDefinition::MessageKey::ClassTrib_cad);
    // The invoice would be refused with rejection 1024.
    if (qryClassTrib->FieldByName(Field::CDCSTIBSCBS).AsString() != chosenCst())
        refuse(CsosnDefinition::MessageKey::ClassTrib_cst);
    const QString code = qryClassTrib->FieldByName(Field::CDCLASSTRIB).AsString();
    if (code != ibsCbsAtStart_.classification && !validOn(*qryClassTrib, codesDay(*cdsCSOSN)))
        refuse(CsosnDefinition::MessageKey::ClassTrib_vig);
    dbeCdClassTrib->SetText(code);
    classification.SetAsString(code);
    cdsCSOSN->FieldByName(Field::DSCLASSTRIB)
        .SetAsString(qryClassTrib->FieldByName(Field::DSCLASSTRIB).AsString());
}

void TfrmCSOSN::dbeCdCstIbsCbsExit(QObject*) {
    Vd_CstIbsCbs();
}

void TfrmCSOSN::dbeCdClassTribExit(QObject*) {
    Vd_ClassTrib();
}

// Before a post: only a record whose classification boxes hold something is checked.
void TfrmCSOSN::Vd_IbsCbs() {
    if (EmptyString(dbeCdCstIbsCbs->Text()) && EmptyString(dbeCdClassTrib->Text()))
        return;
    Vd_CstIbsCbs();
    Vd_ClassTrib();
}

void TfrmCSOSN::btpCstIbsCbsBeforePesq(QObject*, bool&) {
    prepare(*qryCstIbsCbs, Param::P_CDCSTIBSCBS, Param::P_TCDCSTIBSCBS, std::nullopt,
            codesDay(*cdsCSOSN));
    qryCstIbsCbs->Open();
}

void TfrmCSOSN::btpCstIbsCbsAfterPesq(QObject*) {
    if (cdsCSOSN->State() == TDataSetState::dsBrowse)
        cdsCSOSN->Edit();
    dbeCdCstIbsCbs->SetText(qryCstIbsCbs->FieldByName(Field::CDCSTIBSCBS).AsString());
    cdsCSOSN->FieldByName(Field::DSCSTIBSCBS)
        .SetAsString(qryCstIbsCbs->FieldByName(Field::DSCSTIBSCBS).AsString());
}

// Only the classifications of the CST in its box, valid today.
void TfrmCSOSN::btpClassTribBeforePesq(QObject*, bool&) {
    prepare(*qryClassTrib, Param::P_CDCLASSTRIB, Param::P_TCDCLASSTRIB, std::nullopt,
            codesDay(*cdsCSOSN));
    qryClassTrib->ParamByName(Param::P_CDCSTIBSCBS).SetAsString(chosenCst());
    qryClassTrib->Open();
}

void TfrmCSOSN::btpClassTribAfterPesq(QObject*) {
    if (cdsCSOSN->State() == TDataSetState::dsBrowse)
        cdsCSOSN->Edit();
    dbeCdClassTrib->SetText(qryClassTrib->FieldByName(Field::CDCLASSTRIB).AsString());
    cdsCSOSN->FieldByName(Field::DSCLASSTRIB)
        .SetAsString(qryClassTrib->FieldByName(Field::DSCLASSTRIB).AsString());
}
