// Display texts of the assignment fields and of the registration lookup, and the grid's
// ordering by a click on a column title.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "EditMask.h"
#include "ScreenComponents.h"

// An assignment without a product applies to all products.
void TfrmCSOSN::cdsCSOSNNMPRODUTOGetText(TField&, QString& text, bool) {
    // A blank name becomes the all-products text only when there is a row or one is being entered.
    // On an empty set at rest, text keeps what the caller passed in, so no product text appears
    // for a row that does not exist.
    const QString name = cdsCSOSN->FieldByName(Field::NMPRODUTO).AsString();
    if (!EmptyString(name))
        text = name;
    else if (!cdsCSOSN->IsEmpty() || editing())
        text = msgPadrao->Msg(CsosnDefinition::MessageKey::Todos);
}

void TfrmCSOSN::cdsCSOSNCDFISCOPERSNGetText(TField&, QString& text, bool) {
    const QString code = cdsCSOSN->FieldByName(Field::CDFISCOPERSN).AsString();
    if (EmptyString(code))
        return;
    // The stored code is itself the message key. A code whose message comes back empty is shown
    // bare.
    text = msgPadrao->Msg(code);
    if (EmptyString(text))
        text = code;
}

void TfrmCSOSN::cdsCSOSNGRUPOFISCGetText(TField&, QString& text, bool) {
    text = cdsCSOSN->FieldByName(Field::CDGRUPOFISC).AsString() + QStringLiteral(" - ") +
           cdsCSOSN->FieldByName(Field::DSGRUPOFISC).AsString();
}

void TfrmCSOSN::cdsCSOSNIDINTERESTGetText(TField&, QString& text, bool) {
    // A flag other than N or S leaves text as it was passed in.
    const QString flag = cdsCSOSN->FieldByName(Field::IDCSOSNINTEREST).AsString();
    if (flag == QLatin1String("N"))
        text = msgPadrao->Msg(CsosnDefinition::MessageKey::Nao);
    else if (flag == QLatin1String("S"))
        text = msgPadrao->Msg(CsosnDefinition::MessageKey::Sim);
}

void TfrmCSOSN::qryInscEstaNRINSJURIESTGetText(TField&, QString& text, bool) {
    const QString personType = qryInscEsta->FieldByName(Field::IDTPIJURIEST).AsString();
    if (EmptyString(personType))
        return;
    // The mask depends on the row's person type, so a row without one returns above with text
    // untouched.
    text = FormatMaskText(PictPess(personType),
                          qryInscEsta->FieldByName(Field::NRINSJURIEST).AsString());
}

void TfrmCSOSN::dbgSitTribTitleClick(const QString& fieldName) {
    if (!dtsPadrao->DataSet())
        return;
    // A click on one of these columns keeps the present order.
    if (CsosnDefinition::unorderableFields().contains(fieldName))
        return;
    dtsPadrao->DataSet()->SetIndexFieldNames(fieldName);
}
