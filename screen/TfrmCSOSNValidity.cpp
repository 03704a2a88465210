// Validity windows: the dates of the record being edited (dd/mm/aaaa on the screen, ISO in the
// record), the grid's choice of the assignments that hold on a date, and the scheduling of a
// change (each chosen record ends the day before a date, its successor starts on it).
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "DataPacket.h"
#include "RdmCSOSNClient.h"
#include "ScreenComponents.h"
#include "TfrmProgramarMudanca.h"
#include "ValidityDate.h"

#include <QStringList>
#include <optional>

namespace {

std::optional<QString> boundOf(const TField& field) {
    if (field.IsNull() || EmptyString(field.AsString()))
        return std::nullopt;
    return field.AsString();
}

std::optional<QString> boundAt(const DataPacket& packet, size_t row, int field) {
    if (packet.isNull(row, field) || EmptyString(packet.text(row, field)))
        return std::nullopt;
    return packet.text(row, field);
}

// The text of a date box that the clerk left: nothing typed, or a date.
bool blankDate(const QString& text) {
    return EmptyString(QString(text).remove(u'/'));
}

}  // namespace

void TfrmCSOSN::cdsCSOSNVigenciaGetText(TField& sender, QString& text, bool) {
    text = sender.IsNull() ? QString() : ValidityDate::isoToDisplay(sender.AsString());
}

// A typed date goes into the record as ISO; nothing typed clears it. A text that is no date
// is kept as it is, for the check on leaving the box to point at.
void TfrmCSOSN::cdsCSOSNVigenciaSetText(TField& sender, const QString& text) {
    if (blankDate(text)) {
        sender.Clear();
        return;
    }
    const std::optional<QDate> date = ValidityDate::fromDisplay(text);
    sender.SetAsString(date ? ValidityDate::toIso(*date) : text.trimmed());
}

void TfrmCSOSN::dbeDtIniVigExit(QObject*) {
    Vd_Vigencia();
}

void TfrmCSOSN::dbeDtFimVigExit(QObject*) {
    Vd_Vigencia();
}

void TfrmCSOSN::Vd_Vigencia() {
    if (!editing())
        return;
    TField& start = cdsCSOSN->FieldByName(Field::DTINIVIG);
    TField& end = cdsCSOSN->FieldByName(Field::DTFIMVIG);
    // The form page shows (a post may start from the data sheet) with the focus in the box.
    auto fail = [this](TDBEdit* box, const QString& message) {
        if (pgcPadrao->ActivePage() != tshFormulario) {
            SetActivePage(tshFormulario);
            pgcPadraoChange(pgcPadrao);
        }
        box->SetFocus();
        MensErro(message, true);
    };
    const std::pair<TField*, TDBEdit*> boxes[] = {{&start, dbeDtIniVig}, {&end, dbeDtFimVig}};
    for (const auto& [field, box] : boxes)
        if (const auto value = boundOf(*field); value && !ValidityDate::fromIso(*value))
            fail(box, QStringLiteral("Data inválida: %1. Informe uma data real no formato "
                                     "dd/mm/aaaa.")
                          .arg(*value));
    const auto first = boundOf(start), last = boundOf(end);
    if (first && last && *last < *first)  // ISO dates order as texts
        fail(dbeDtFimVig,
             QStringLiteral("A data final da vigência (%1) é anterior à data inicial (%2).")
                 .arg(ValidityDate::isoToDisplay(*last), ValidityDate::isoToDisplay(*first)));
}

void TfrmCSOSN::cbbVigenciaChange(QObject*) {
    edtDtVigencia->SetEnabled(cbbVigencia->ItemIndex() == CsosnDefinition::kValidOn && !editing());
    ScreenFilterChanged();
}

// Each complete date typed narrows the grid at once; an incomplete one waits for the rest.
void TfrmCSOSN::edtDtVigenciaChange(QObject*) {
    if (const std::optional<QDate> date = ValidityDate::fromDisplay(edtDtVigencia->Text())) {
        validOn_ = ValidityDate::toIso(*date);
        ScreenFilterChanged();
    }
}

void TfrmCSOSN::edtDtVigenciaExit(QObject*) {
    if (cbbVigencia->ItemIndex() != CsosnDefinition::kValidOn ||
        ValidityDate::fromDisplay(edtDtVigencia->Text()))
        return;
    edtDtVigencia->SetFocus();
    MensErro(QStringLiteral("Data inválida: informe a data das CSOSN vigentes no formato "
                            "dd/mm/aaaa."),
             true);
}

bool TfrmCSOSN::ScreenFilterActive() const {
    return cbbVigencia && cbbVigencia->ItemIndex() == CsosnDefinition::kValidOn &&
           !validOn_.isEmpty();
}

// Asked for every record of a load: a dateless record costs two null checks.
bool TfrmCSOSN::ScreenFilterAccepts(TClientDataSet&) const {
    if (!ScreenFilterActive())
        return true;
    if (!startField_->IsNull() && validOn_ < startField_->AsString())
        return false;
    if (!endField_->IsNull() && !EmptyString(endField_->AsString()) &&
        validOn_ > endField_->AsString())
        return false;
    return true;
}

void TfrmCSOSN::mnuProgramarMudancaClick(QObject*) {
    if (cdsCSOSN->State() != TDataSetState::dsBrowse || cdsCSOSN->IsEmpty())
        return;
    if (frmProgramarMudanca) {
        frmProgramarMudanca->raise();
        frmProgramarMudanca->activateWindow();
        return;
    }
    // The records as the grid shows them now; what the window sends is built from them.
    const DataPacket shown = cdsCSOSN->GetData();
    QStringList codes = CsosnDefinition::csosnCodeList();
    codes.removeAll(QStringLiteral(" "));
    frmProgramarMudanca = new TfrmProgramarMudanca(*cdsCSOSN, codes, this);
    frmProgramarMudanca->setAttribute(Qt::WA_DeleteOnClose);
    connect(frmProgramarMudanca, &QObject::destroyed, this,
            [this] { frmProgramarMudanca = nullptr; });
    frmProgramarMudanca->OnAplicar = [this, shown](const std::vector<int>& rows,
                                                   const QString& dateText,
                                                   const QString& codeText) {
        if (rows.empty())
            MensErro(QStringLiteral("Marque os registros que mudam."), true);
        const std::optional<QDate> from = ValidityDate::fromDisplay(dateText);
        if (!from) {
            frmProgramarMudanca->edtDtNovaVigencia->SetFocus();
            MensErro(QStringLiteral("Data inválida: informe o início da nova vigência no formato "
                                    "dd/mm/aaaa."),
                     true);
        }
        if (EmptyString(codeText)) {
            frmProgramarMudanca->dcbNovoCSOSN->SetFocus();
            MensErro(msgPadrao->Msg(CsosnDefinition::MessageKey::CodFisc_inf), true);
        }
        const QString code = codeText.left(3);
        const QString start = ValidityDate::toIso(*from);
        const QString dayBefore = ValidityDate::toIso(from->addDays(-1));
        const int number = shown.fieldIndex(Field::NRINCIDCSOSN);
        const int startField = shown.fieldIndex(Field::DTINIVIG);
        const int endField = shown.fieldIndex(Field::DTFIMVIG);
        const int codeField = shown.fieldIndex(Field::CDFISCOPERSN);

        // Each old row first, ended the day before; then the successors, from the date to the
        // old row's end (open when it had none). One delta: all of it is stored, or none.
        DeltaPacket delta(shown.fields());
        DataPacket& out = delta.rows();
        auto copyRow = [&](size_t row) {
            const size_t r = out.appendRow();
            for (int f = 0; f < shown.fieldCount(); ++f)
                if (!shown.isNull(row, f))
                    out.setValue(r, f, shown.value(row, f));
            return r;
        };
        for (int row : rows) {
            const size_t r = size_t(row);
            const auto oldStart = boundAt(shown, r, startField);
            const auto oldEnd = boundAt(shown, r, endField);
            const QString name =
                QStringLiteral("A CSOSN nº %1 (%2)")
                    .arg(shown.text(r, number), ValidityDate::window(oldStart, oldEnd));
            if (!ValidityDate::holds(oldStart, oldEnd, from->addDays(-1)))
                MensErro(QStringLiteral("%1 não está vigente em %2, o dia anterior à nova "
                                        "vigência: nada foi alterado.")
                             .arg(name, from->addDays(-1).toString(QStringLiteral("dd/MM/yyyy"))),
                         true);
            const size_t old = copyRow(r);
            const size_t ended = copyRow(r);
            out.setValue(ended, endField, dayBefore);
            delta.addChange({DeltaPacket::Op::Modify, int64_t(old), int64_t(ended)});
        }
        for (int row : rows) {
            const size_t successor = copyRow(size_t(row));
            out.setNull(successor, number);
            out.setValue(successor, startField, start);
            out.setValue(successor, codeField, code);
            delta.addChange({DeltaPacket::Op::Insert, -1, int64_t(successor)});
        }

        QString group = RdmCSOSN::kNoCode, product = RdmCSOSN::kNoCode;  // each row's own
        const DataPacket answer =
            CheckResultServ(RdmCSOSNClient(*netCSOSN).SetCSOSN(delta, group, product), true, 0);
        const int error = answer.fieldIndex(RdmCSOSN::kErrorField);
        for (size_t r = 0; error >= 0 && r < answer.rowCount(); ++r)
            if (const QString text = msgPadrao->Msg(answer.text(r, error)); !text.isEmpty())
                MensErro(text, true);
        refreshCsosnCache(false);
        frmProgramarMudanca->close();
        sbtVerificarClick(sbtVerificar);
    };
    frmProgramarMudanca->show();
}
