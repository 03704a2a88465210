/*
 * Builds the dialog that collects a scheduled change: the ticked records, a start date and a new
 * code. The ticks are kept by the TCheckedRows list, and checkedRows and SetAllChecked pass
 * straight through to it. Nothing is validated or stored here: the button's action reads the three
 * inputs at the moment it runs and hands them on, date and code still as text, to OnAplicar, which
 * has to judge them.
 */
#include "TfrmProgramarMudanca.h"

#include "CsosnDefinition.h"
#include "DialogActions.h"
#include "TCheckedRows.h"
#include "TComboBox.h"
#include "TEdit.h"
#include "TLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TfrmProgramarMudanca::TfrmProgramarMudanca(const TClientDataSet& records, const QStringList& codes,
                                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmProgramarMudanca"));
    setWindowTitle(QStringLiteral("Programar mudança"));
    resize(760, 460);
    rows_ = new TCheckedRows(records, QStringLiteral("lstProgramarMudanca"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rows_);

    auto* change = new QHBoxLayout;
    auto* dateLabel = new TLabel(this, QStringLiteral("lblDtNovaVigencia"),
                                 QStringLiteral("Nova vigência a partir de"));
    edtDtNovaVigencia = new TEdit(this, QStringLiteral("edtDtNovaVigencia"));
    edtDtNovaVigencia->SetEditMask(CsosnDefinition::kDateMask);
    edtDtNovaVigencia->setFixedWidth(90);
    auto* codeLabel =
        new TLabel(this, QStringLiteral("lblNovoCSOSN"), QStringLiteral("Novo CSOSN"));
    dcbNovoCSOSN = new TComboBox(this, QStringLiteral("dcbNovoCSOSN"));
    dcbNovoCSOSN->SetItems(codes);
    change->addWidget(dateLabel);
    change->addWidget(edtDtNovaVigencia);
    change->addSpacing(12);
    change->addWidget(codeLabel);
    change->addWidget(dcbNovoCSOSN, 1);
    layout->addLayout(change);

    // A refusal is the clerk's to read and correct: shown, the window stays as it was.
    AddDialogActions(this, layout, QStringLiteral("Aplicar"), QStringLiteral("btnAplicar"), [this] {
        // Without a handler the button does nothing; calling an empty std::function would raise
        // std::bad_function_call.
        if (OnAplicar)
            OnAplicar(checkedRows(), edtDtNovaVigencia->Text(), dcbNovoCSOSN->Text());
    });
}

void TfrmProgramarMudanca::SetAllChecked(bool on) {
    rows_->SetAllChecked(on);
}

std::vector<int> TfrmProgramarMudanca::checkedRows() const {
    return rows_->checkedRows();
}
