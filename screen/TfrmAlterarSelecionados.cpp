/*
 * Builds the dialog that gives one set of new values to many records at once. The constructor
 * makes a checkable list from the records passed in, a row of inputs for each value and the action
 * buttons. The values are neither checked nor stored here: applying sends only the ticked row
 * numbers to OnAplicar, and whoever handles it reads the new values from the public input boxes.
 */
#include "TfrmAlterarSelecionados.h"

#include "CsosnFields.h"
#include "DialogActions.h"
#include "TBtnPesquisa.h"
#include "TCheckedRows.h"
#include "TComboBox.h"
#include "TEdit.h"
#include "TLabel.h"

#include <QGridLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The title doubles as the hint. No data source is set, so the code that opens the window has to
// supply what the lookup lists.
TBtnPesquisa* lookup(QWidget* parent, const QString& name, const QString& title,
                     const QString& emptyText) {
    auto* button = new TBtnPesquisa(parent, name);
    button->SetTitle(title);
    button->SetHint(title);
    button->SetEmptyListText(emptyText);
    button->SetGlyph(parent->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    return button;
}

// A description beside a code: shown, never typed.
TEdit* display(QWidget* parent, const QString& name) {
    auto* edit = new TEdit(parent, name);
    edit->SetReadOnly(true);
    // Read-only alone would still let Tab or a click put the focus here; NoFocus keeps both out.
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

}  // namespace

TfrmAlterarSelecionados::TfrmAlterarSelecionados(const TClientDataSet& records,
                                                 const QStringList& codes, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmAlterarSelecionados"));
    setWindowTitle(QStringLiteral("Alterar selecionados"));
    resize(760, 500);
    rows_ = new TCheckedRows(records, QStringLiteral("lstAlterarSelecionados"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rows_);

    // Columns: 0 caption, 1 code, 2 lookup button, 3 description. The CSOSN has neither button nor
    // description, so its list spans columns 1 to 3.
    auto* values = new QGridLayout;
    values->addWidget(
        new TLabel(this, QStringLiteral("lblNovoCSOSN"), QStringLiteral("Novo CSOSN")), 0, 0);
    dcbNovoCSOSN = new TComboBox(this, QStringLiteral("dcbNovoCSOSN"));
    dcbNovoCSOSN->SetItems(codes);
    values->addWidget(dcbNovoCSOSN, 0, 1, 1, 3);

    values->addWidget(
        new TLabel(this, QStringLiteral("lblNovoCstIbsCbs"), QStringLiteral("CST IBS/CBS")), 1, 0);
    edtNovoCstIbsCbs = new TEdit(this, QStringLiteral("edtNovoCstIbsCbs"));
    edtNovoCstIbsCbs->SetMaxLength(CsosnFields::size(CsosnFields::CDCSTIBSCBS));
    edtNovoCstIbsCbs->setFixedWidth(60);
    btpNovoCstIbsCbs =
        lookup(this, QStringLiteral("btpNovoCstIbsCbs"), QStringLiteral("CST IBS/CBS"),
               QStringLiteral("Não há CST IBS/CBS vigente."));
    edtNovoDsCstIbsCbs = display(this, QStringLiteral("edtNovoDsCstIbsCbs"));
    values->addWidget(edtNovoCstIbsCbs, 1, 1);
    values->addWidget(btpNovoCstIbsCbs, 1, 2);
    values->addWidget(edtNovoDsCstIbsCbs, 1, 3);

    values->addWidget(new TLabel(this, QStringLiteral("lblNovoClassTrib"),
                                 QStringLiteral("Classificação Tributária")),
                      2, 0);
    edtNovoClassTrib = new TEdit(this, QStringLiteral("edtNovoClassTrib"));
    edtNovoClassTrib->SetMaxLength(CsosnFields::size(CsosnFields::CDCLASSTRIB));
    edtNovoClassTrib->setFixedWidth(60);
    btpNovoClassTrib = lookup(
        this, QStringLiteral("btpNovoClassTrib"), QStringLiteral("Classificação Tributária"),
        QStringLiteral("Não há classificação tributária vigente para o CST IBS/CBS informado."));
    edtNovoDsClassTrib = display(this, QStringLiteral("edtNovoDsClassTrib"));
    values->addWidget(edtNovoClassTrib, 2, 1);
    values->addWidget(btpNovoClassTrib, 2, 2);
    values->addWidget(edtNovoDsClassTrib, 2, 3);
    // Only the description column stretches, so a wider window gives its extra width to the texts.
    values->setColumnStretch(3, 1);
    layout->addLayout(values);

    // A code typed anew no longer goes with the description shown beside it.
    edtNovoCstIbsCbs->OnChange = [this](QObject*) { edtNovoDsCstIbsCbs->Clear(); };
    // Code that fills both boxes should set the code first and the description after it, since a
    // change of the code clears the description.
    edtNovoClassTrib->OnChange = [this](QObject*) { edtNovoDsClassTrib->Clear(); };

    // The ticks are read when the action runs. An empty selection is passed on as an empty vector,
    // and the test of OnAplicar matters because calling an empty std::function throws.
    AddDialogActions(this, layout, QStringLiteral("Aplicar"), QStringLiteral("btnAplicar"), [this] {
        if (OnAplicar)
            OnAplicar(checkedRows());
    });
}

void TfrmAlterarSelecionados::SetAllChecked(bool on) {
    rows_->SetAllChecked(on);
}

std::vector<int> TfrmAlterarSelecionados::checkedRows() const {
    return rows_->checkedRows();
}
