// "Alterar selecionados": the ticked records of the grid take a new CSOSN and/or a new IBS/CBS
// classification in one change, stored whole or not at all (each record's history row with it).
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "CsosnFields.h"
#include "DataPacket.h"
#include "HostSession.h"
#include "RdmCSOSNClient.h"
#include "ScreenComponents.h"
#include "TfrmAlterarSelecionados.h"
#include "ValidityDate.h"

#include <QDate>
#include <QStringList>
#include <optional>

namespace {

namespace F = CsosnFields;

QString today() {
    return QDate::currentDate().toString(Qt::ISODate);
}

// The first day a record will use its codes on: its start when that is ahead, else today (a
// rule entered ahead takes the tables of when it starts). ISO dates order as texts.
QString codesDay(const DataPacket& records, size_t row) {
    const QString start = records.text(row, records.fieldIndex(Field::DTINIVIG));
    return ValidityDate::fromIso(start) && start > today() ? start : today();
}

// The query set to look one code up (whatever its validity), or to list the codes valid today.
void prepare(TADOIBQuery& query, const QString& codeParam, const QString& listParam,
             const std::optional<QString>& code) {
    query.Close();
    if (code) {
        query.ParamByName(codeParam).SetAsString(*code);
        query.ParamByName(listParam).Clear();
    } else {
        query.ParamByName(codeParam).Clear();
        query.ParamByName(listParam).SetAsString(QStringLiteral("T"));
    }
    query.ParamByName(Param::P_DTVIGENCIA).SetAsString(today());
    query.ParamByName(Param::P_DTVIGENCIAF).SetAsString(today());
}

QString codeIn(const TEdit& edit, int field) {
    return EmptyString(edit.Text()) ? QString() : Ajusta(edit.Text(), F::size(field));
}

}  // namespace

// The classification the ticked records take: both empty, none (each keeps its own); else a
// known CST and, when given, a known classification of that CST, with the windows in which they
// hold (each record checks them on the first day it uses them, as the form page checks a code
// chosen anew). The focus goes back to the box at fault.
TfrmCSOSN::NewClassification TfrmCSOSN::checkedNewClassification() {
    TfrmAlterarSelecionados& window = *frmAlterarSelecionados;
    NewClassification chosen;
    const QString cst = codeIn(*window.edtNovoCstIbsCbs, F::CDCSTIBSCBS);
    const QString classification = codeIn(*window.edtNovoClassTrib, F::CDCLASSTRIB);
    if (cst.isEmpty() && classification.isEmpty())
        return chosen;
    auto refuse = [this](TEdit* box, QLatin1String key) {
        box->SetFocus();
        MensErro(msgPadrao->Msg(key), true);
    };
    if (!cst.isEmpty()) {
        window.edtNovoCstIbsCbs->SetText(cst);
        prepare(*qryCstIbsCbs, Param::P_CDCSTIBSCBS, Param::P_TCDCSTIBSCBS, cst);
        qryCstIbsCbs->Open();
        if (qryCstIbsCbs->IsEmpty())
            refuse(window.edtNovoCstIbsCbs, CsosnDefinition::MessageKey::CstIbsCbs_cad);
        chosen.cstWindow = {qryCstIbsCbs->FieldByName(Field::DTINIVIG).AsString(),
                            qryCstIbsCbs->FieldByName(Field::DTFIMVIG).AsString()};
        window.edtNovoDsCstIbsCbs->SetText(
            qryCstIbsCbs->FieldByName(Field::DSCSTIBSCBS).AsString());
    }
    if (!classification.isEmpty()) {
        window.edtNovoClassTrib->SetText(classification);
        prepare(*qryClassTrib, Param::P_CDCLASSTRIB, Param::P_TCDCLASSTRIB, classification);
        qryClassTrib->ParamByName(Param::P_CDCSTIBSCBS).SetAsString(cst);
        qryClassTrib->Open();
        if (qryClassTrib->IsEmpty())
            refuse(window.edtNovoClassTrib, CsosnDefinition::MessageKey::ClassTrib_cad);
        // The invoice would be refused with rejection 1024.
        if (qryClassTrib->FieldByName(Field::CDCSTIBSCBS).AsString() != cst)
            refuse(window.edtNovoClassTrib, CsosnDefinition::MessageKey::ClassTrib_cst);
        chosen.classificationWindow = {qryClassTrib->FieldByName(Field::DTINIVIG).AsString(),
                                       qryClassTrib->FieldByName(Field::DTFIMVIG).AsString()};
        window.edtNovoDsClassTrib->SetText(
            qryClassTrib->FieldByName(Field::DSCLASSTRIB).AsString());
        chosen.classificationText = qryClassTrib->FieldByName(Field::DSCLASSTRIB).AsString();
    }
    chosen.given = true;
    chosen.cst = cst;
    chosen.cstText = qryCstIbsCbs->FieldByName(Field::DSCSTIBSCBS).AsString();
    chosen.classification = classification;
    return chosen;
}

void TfrmCSOSN::mnuAlterarSelecionadosClick(QObject*) {
    if (cdsCSOSN->State() != TDataSetState::dsBrowse || cdsCSOSN->IsEmpty() ||
        HostSession::instance().readOnly())
        return;
    if (frmAlterarSelecionados) {
        frmAlterarSelecionados->raise();
        frmAlterarSelecionados->activateWindow();
        return;
    }
    // The records as the grid shows them now; the change is built from them.
    const DataPacket shown = cdsCSOSN->GetData();
    QStringList codes = CsosnDefinition::csosnCodeList();
    codes.removeAll(QStringLiteral(" "));
    frmAlterarSelecionados = new TfrmAlterarSelecionados(*cdsCSOSN, codes, this);
    TfrmAlterarSelecionados* window = frmAlterarSelecionados;
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &QObject::destroyed, this, [this] { frmAlterarSelecionados = nullptr; });

    // The lookups list what the form page's lists do: the codes valid today, the
    // classifications of the CST in its box.
    window->btpNovoCstIbsCbs->SetDataSet(qryCstIbsCbs.get());
    window->btpNovoCstIbsCbs->OnBeforePesq = [this](QObject*, bool&) {
        prepare(*qryCstIbsCbs, Param::P_CDCSTIBSCBS, Param::P_TCDCSTIBSCBS, std::nullopt);
        qryCstIbsCbs->Open();
    };
    window->btpNovoCstIbsCbs->OnAfterPesq = [this, window](QObject*) {
        window->edtNovoCstIbsCbs->SetText(qryCstIbsCbs->FieldByName(Field::CDCSTIBSCBS).AsString());
        window->edtNovoDsCstIbsCbs->SetText(
            qryCstIbsCbs->FieldByName(Field::DSCSTIBSCBS).AsString());
    };
    window->btpNovoClassTrib->SetDataSet(qryClassTrib.get());
    window->btpNovoClassTrib->OnBeforePesq = [this, window](QObject*, bool&) {
        prepare(*qryClassTrib, Param::P_CDCLASSTRIB, Param::P_TCDCLASSTRIB, std::nullopt);
        qryClassTrib->ParamByName(Param::P_CDCSTIBSCBS)
            .SetAsString(codeIn(*window->edtNovoCstIbsCbs, F::CDCSTIBSCBS));
        qryClassTrib->Open();
    };
    window->btpNovoClassTrib->OnAfterPesq = [this, window](QObject*) {
        window->edtNovoClassTrib->SetText(qryClassTrib->FieldByName(Field::CDCLASSTRIB).AsString());
        window->edtNovoDsClassTrib->SetText(
            qryClassTrib->FieldByName(Field::DSCLASSTRIB).AsString());
    };

    window->OnAplicar = [this, shown, window](const std::vector<int>& rows) {
        if (rows.empty())
            MensErro(QStringLiteral("Marque os registros que mudam."), true);
        const NewClassification classification = checkedNewClassification();
        const QString code = window->dcbNovoCSOSN->Text().left(3);
        if (code.isEmpty() && !classification.given) {
            window->dcbNovoCSOSN->SetFocus();
            MensErro(QStringLiteral("Escolha o novo CSOSN ou informe a nova classificação "
                                    "IBS/CBS: nada foi alterado."),
                     true);
        }
        const int codeField = shown.fieldIndex(Field::CDFISCOPERSN);
        const int cstField = shown.fieldIndex(Field::CDCSTIBSCBS);
        const int classField = shown.fieldIndex(Field::CDCLASSTRIB);
        auto orNone = [](const QString& value) {
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        };

        // Each ticked record as it was read and as it becomes; a record that already holds the
        // new values is left alone (no change, no history row).
        DeltaPacket delta(shown.fields());
        DataPacket& out = delta.rows();
        auto copyRow = [&](size_t row) {
            const size_t r = out.appendRow();
            for (int f = 0; f < shown.fieldCount(); ++f)
                if (!shown.isNull(row, f))
                    out.setValue(r, f, shown.value(row, f));
            return r;
        };
        // Each code chosen must hold on the first day each record uses it; the focus goes back
        // to its box, and the message names the record.
        auto requireValid = [&](const NewClassification::Window& w, TEdit* box, QLatin1String key,
                                size_t r) {
            const QString day = codesDay(shown, r);
            if (w.start <= day && (w.end.isEmpty() || w.end >= day))
                return;
            box->SetFocus();
            MensErro(
                QStringLiteral("%1 (CSOSN nº %2, usada a partir de %3)")
                    .arg(msgPadrao->Msg(key), shown.text(r, shown.fieldIndex(Field::NRINCIDCSOSN)),
                         ValidityDate::isoToDisplay(day)),
                true);
        };
        for (int row : rows) {
            const size_t r = size_t(row);
            if (classification.given && !classification.cst.isEmpty())
                requireValid(classification.cstWindow, window->edtNovoCstIbsCbs,
                             CsosnDefinition::MessageKey::CstIbsCbs_vig, r);
            if (classification.given && !classification.classification.isEmpty())
                requireValid(classification.classificationWindow, window->edtNovoClassTrib,
                             CsosnDefinition::MessageKey::ClassTrib_vig, r);
        }
        for (int row : rows) {
            const size_t r = size_t(row);
            const bool newCode = !code.isEmpty() && shown.text(r, codeField) != code;
            const bool newClassification =
                classification.given &&
                (shown.text(r, cstField) != classification.cst ||
                 shown.text(r, classField) != classification.classification);
            if (!newCode && !newClassification)
                continue;
            const size_t old = copyRow(r);
            const size_t now = copyRow(r);
            if (!code.isEmpty())
                out.setValue(now, codeField, code);
            if (classification.given) {
                out.setValue(now, cstField, orNone(classification.cst));
                out.setValue(now, shown.fieldIndex(Field::DSCSTIBSCBS),
                             orNone(classification.cstText));
                out.setValue(now, classField, orNone(classification.classification));
                out.setValue(now, shown.fieldIndex(Field::DSCLASSTRIB),
                             orNone(classification.classificationText));
            }
            delta.addChange({DeltaPacket::Op::Modify, int64_t(old), int64_t(now)});
        }
        if (delta.changes().empty())
            MensErro(QStringLiteral("Os registros marcados já têm esses valores: nada foi "
                                    "alterado."),
                     true);

        // One change: the server stores all of it or none, and a refusal names the record.
        QString group = RdmCSOSN::kNoCode, product = RdmCSOSN::kNoCode;  // each row's own
        const DataPacket answer =
            CheckResultServ(RdmCSOSNClient(*netCSOSN).SetCSOSN(delta, group, product), true, 0);
        const int error = answer.fieldIndex(RdmCSOSN::kErrorField);
        for (size_t r = 0; error >= 0 && r < answer.rowCount(); ++r)
            if (const QString message = msgPadrao->Msg(answer.text(r, error)); !message.isEmpty())
                MensErro(message, true);
        refreshCsosnCache(false);
        window->close();
        sbtVerificarClick(sbtVerificar);
    };
    window->show();
}
