/*
 * Lets the user choose a target filter for copying records and shows how the copy went. The window
 * does no copying or lookup itself: it builds the inputs as public members and calls OnCopiar when
 * the button is clicked. Whoever handles that reads the inputs and reports back through
 * ShowOutcome, which fills the summary and the list of rows left out and ends the window's one
 * chance to copy. SkippedRows reads those rows back from the list's model.
 */
#include "TfrmCopiar.h"

#include "CsosnFields.h"
#include "DialogActions.h"
#include "TBtnPesquisa.h"
#include "TComboBox.h"
#include "TEdit.h"
#include "TLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Read-only and out of the focus chain, so Tab goes from one code to the next without stopping at
// the names.
TEdit* nameDisplay(QWidget* parent, const QString& name) {
    auto* edit = new TEdit(parent, name);
    edit->SetReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

// Sets only the looks and texts of the button; what it searches has to be set from outside through
// the public members.
TBtnPesquisa* lookup(QWidget* parent, const QString& name, const QString& title,
                     const QString& emptyText) {
    auto* button = new TBtnPesquisa(parent, name);
    button->SetTitle(title);
    button->SetHint(title);
    button->SetEmptyListText(emptyText);
    button->SetGlyph(parent->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    return button;
}

}  // namespace

// The number of records serves only the sentence at the top, with its own wording for exactly 1.
TfrmCopiar::TfrmCopiar(int records, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmCopiar"));
    setWindowTitle(QStringLiteral("Copiar para"));
    resize(700, 420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new TLabel(
        this, QStringLiteral("lblCopOrigem"),
        records == 1 ? QStringLiteral("O registro mostrado na lista será copiado para:")
                     : QStringLiteral("Os %1 registros mostrados na lista serão copiados para:")
                           .arg(records)));

    auto* target = new QGridLayout;
    target->addWidget(new TLabel(this, QStringLiteral("lblCopEmpresa"), QStringLiteral("Empresa")),
                      0, 0);
    edtCopEmpresa = new TEdit(this, QStringLiteral("edtCopEmpresa"));
    // The limits come from CsosnFields, so the boxes follow the field sizes if those change.
    edtCopEmpresa->SetMaxLength(CsosnFields::size(CsosnFields::CDEMPRESA));
    edtCopEmpresa->setFixedWidth(40);
    edtCopNmEmpresa = nameDisplay(this, QStringLiteral("edtCopNmEmpresa"));
    btpCopEmpresa = lookup(this, QStringLiteral("btpCopEmpresa"), QStringLiteral("Empresa"),
                           QStringLiteral("Não há empresa cadastrada."));
    target->addWidget(edtCopEmpresa, 0, 1);
    target->addWidget(btpCopEmpresa, 0, 2);
    target->addWidget(edtCopNmEmpresa, 0, 3);

    target->addWidget(
        new TLabel(this, QStringLiteral("lblCopInscEsta"), QStringLiteral("Inscrição Estadual")), 1,
        0);
    edtCopInscEsta = new TEdit(this, QStringLiteral("edtCopInscEsta"));
    edtCopInscEsta->SetMaxLength(CsosnFields::size(CsosnFields::CDINSCESTA));
    edtCopInscEsta->SetCharCase(ecUpperCase);
    // The placeholder tells the user that an empty box is a valid choice here, not a forgotten
    // one.
    edtCopInscEsta->setPlaceholderText(QStringLiteral("vazio: a de cada registro"));
    btpCopInscEsta =
        lookup(this, QStringLiteral("btpCopInscEsta"), QStringLiteral("Inscrição Estadual"),
               QStringLiteral("Não há inscrição estadual cadastrada para a empresa informada."));
    target->addWidget(edtCopInscEsta, 1, 1);
    target->addWidget(btpCopInscEsta, 1, 2);

    target->addWidget(
        new TLabel(this, QStringLiteral("lblCopEntSai"), QStringLiteral("Entrada/Saída")), 2, 0);
    cbbCopEntSai = new TComboBox(this, QStringLiteral("cbbCopEntSai"));
    cbbCopEntSai->SetItems({QStringLiteral("Entrada"), QStringLiteral("Saída")});
    target->addWidget(cbbCopEntSai, 2, 1);

    target->addWidget(
        new TLabel(this, QStringLiteral("lblCopTipoOper"), QStringLiteral("Tipo de Operação")), 3,
        0);
    edtCopTipoOper = new TEdit(this, QStringLiteral("edtCopTipoOper"));
    edtCopTipoOper->SetMaxLength(CsosnFields::size(CsosnFields::CDTIPOOPER));
    edtCopTipoOper->setFixedWidth(40);
    edtCopNmTipoOper = nameDisplay(this, QStringLiteral("edtCopNmTipoOper"));
    btpCopTipoOper =
        lookup(this, QStringLiteral("btpCopTipoOper"), QStringLiteral("Tipo de Operação"),
               QStringLiteral("Não há tipo de operação cadastrado."));
    target->addWidget(edtCopTipoOper, 3, 1);
    target->addWidget(btpCopTipoOper, 3, 2);
    target->addWidget(edtCopNmTipoOper, 3, 3);
    target->setColumnStretch(3, 1);
    layout->addLayout(target);

    // A code typed anew no longer goes with the name shown beside it.
    edtCopEmpresa->OnChange = [this](QObject*) { edtCopNmEmpresa->Clear(); };
    edtCopTipoOper->OnChange = [this](QObject*) { edtCopNmTipoOper->Clear(); };
    // Changing entry or exit also drops the operation's name, though the code typed stays. Code
    // that fills both must set the name last, because a change raised afterwards empties it again.
    cbbCopEntSai->OnChange = [this](QObject*) { edtCopNmTipoOper->Clear(); };

    lblCopResumo = new TLabel(this, QStringLiteral("lblCopResumo"), QString());
    lblCopResumo->setWordWrap(true);
    layout->addWidget(lblCopResumo);
    skipped_ = new QStandardItemModel(this);
    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("lstCopExistentes"));
    list_->setModel(skipped_);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    // Hidden until ShowOutcome has rows to list.
    list_->hide();
    layout->addWidget(list_, 1);

    // The name "btnCopiar" is what ShowOutcome searches for, so the two must change together.
    // OnCopiar is tested at the click, not here, so it may be assigned after construction; calling
    // an empty std::function would throw.
    AddDialogActions(this, layout, QStringLiteral("Copiar"), QStringLiteral("btnCopiar"), [this] {
        if (OnCopiar)
            OnCopiar();
    });
}

// Replaces the outcome shown before. Each entry of skipped needs as many texts as there are
// titles, because SkippedRows reads every column of every row.
void TfrmCopiar::ShowOutcome(const QString& summary, const QStringList& titles,
                             const QList<QStringList>& skipped) {
    lblCopResumo->SetCaption(summary);
    skipped_->clear();
    // Must follow clear(), which removes the headers along with the rows.
    skipped_->setHorizontalHeaderLabels(titles);
    for (const QStringList& texts : skipped) {
        QList<QStandardItem*> row;
        for (const QString& text : texts) row << new QStandardItem(text);
        // The model takes ownership of the items.
        skipped_->appendRow(row);
    }
    // With nothing left out the list is hidden and only the summary is seen.
    list_->setVisible(!skipped.isEmpty());
    // The same records must not be copied twice by a second click.
    findChild<QPushButton*>(QStringLiteral("btnCopiar"))->setEnabled(false);
}

// Follows the model's order: a row with the texts "A" and "B" gives "A | B". It answers an empty
// list before the first ShowOutcome.
QStringList TfrmCopiar::SkippedRows() const {
    QStringList rows;
    for (int r = 0; r < skipped_->rowCount(); ++r) {
        QStringList texts;
        // item() answers null for a cell that was never set, hence the need for rows as long as
        // the titles.
        for (int c = 0; c < skipped_->columnCount(); ++c) texts << skipped_->item(r, c)->text();
        rows << texts.join(QStringLiteral(" | "));
    }
    return rows;
}
