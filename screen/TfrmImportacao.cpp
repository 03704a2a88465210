/*
 * Shows the report of an import file and offers to apply it, leaving the reading and the storing
 * to OnArquivo and OnAplicar. Choosing a file clears the old report and calls OnArquivo;
 * ShowReport then fills the grid and decides whether btnAplicar is enabled. The record set,
 * summary_, the summary label and that button change together, through ShowReport and ClearReport
 * only.
 */
#include "TfrmImportacao.h"

#include "DataPacket.h"
#include "DialogService.h"
#include "ImportReport.h"
#include "TApplication.h"
#include "TClientDataSet.h"
#include "TDBSortGrid.h"
#include "TDataSource.h"
#include "TEdit.h"
#include "TLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>

namespace {

// The titles of the report's columns, in ImportReport's field order.
const char* const kTitles[] = {"Linha",   "Situação", "Motivo",        "Nº CSOSN", "Inscrição",
                               "Produto", "Grupo",    "Interestadual", "CSOSN"};
// A field added to ImportReport without a title stops the build. Only the number is checked, so a
// change in the order of the fields must be followed by hand.
static_assert(std::size(kTitles) == ImportReport::Count);

}  // namespace

TfrmImportacao::TfrmImportacao(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmImportacao"));
    setWindowTitle(QStringLiteral("Importar CSOSN"));
    resize(860, 520);
    auto* layout = new QVBoxLayout(this);

    auto* file = new QHBoxLayout;
    file->addWidget(new TLabel(this, QStringLiteral("lblArquivo"), QStringLiteral("Arquivo")));
    edtArquivo = new TEdit(this, QStringLiteral("edtArquivo"));
    edtArquivo->SetReadOnly(true);
    edtArquivo->setPlaceholderText(
        QStringLiteral("o CSV exportado por esta tela, ou editado numa "
                       "planilha"));
    file->addWidget(edtArquivo, 1);
    btnArquivo = new QPushButton(QStringLiteral("&Escolher arquivo..."), this);
    btnArquivo->setObjectName(QStringLiteral("btnArquivo"));
    file->addWidget(btnArquivo);
    layout->addLayout(file);

    cdsImportacao = std::make_unique<TClientDataSet>(QStringLiteral("cdsImportacao"));
    // The index f pairs each field with its title, so both follow the same order.
    for (int f = 0; f < ImportReport::Count; ++f)
        cdsImportacao->AddField(ImportReport::fields()[size_t(f)].name,
                                ImportReport::fields()[size_t(f)].size,
                                QString::fromUtf8(kTitles[f]), true);
    dtsImportacao_ = std::make_unique<TDataSource>();
    dtsImportacao_->SetDataSet(cdsImportacao.get());
    dbgImportacao = new TDBSortGrid(this, QStringLiteral("dbgImportacao"));
    dbgImportacao->SetDataSource(dtsImportacao_.get());
    for (const PacketField& f : ImportReport::fields()) dbgImportacao->AddColumn(f.name);
    dbgImportacao->SetFillColumns({ImportReport::fields()[ImportReport::MOTIVO].name});
    layout->addWidget(dbgImportacao, 1);

    lblImportResumo = new TLabel(this, QStringLiteral("lblImportResumo"), QString());
    layout->addWidget(lblImportResumo);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    btnAplicar = new QPushButton(QStringLiteral("&Aplicar"), this);
    btnAplicar->setObjectName(QStringLiteral("btnAplicar"));
    btnAplicar->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("&Fechar"), this);
    close->setObjectName(QStringLiteral("btnFechar"));
    // With auto-default off for all three, Enter in the dialog does not press one of them by
    // default, which matters most for btnAplicar.
    for (QPushButton* b : {btnArquivo, btnAplicar, close}) b->setAutoDefault(false);
    actions->addWidget(btnAplicar);
    actions->addWidget(close);
    layout->addLayout(actions);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnArquivo, &QPushButton::clicked, this, [this] {
        TApplication::dispatch([this] {
            const std::optional<QString> path = Dialogs().openFileName(
                QStringLiteral("Importar CSOSN"),
                {QStringLiteral("Planilha CSV (*.csv)"), QStringLiteral("Todos os arquivos (*)")});
            // Cancelling comes before ClearReport, so the file and report already shown stay.
            if (!path)
                return;
            // Cleared before OnArquivo runs: if reading the new file fails, its name does not
            // stand above the rows of the old one and btnAplicar stays disabled.
            ClearReport();
            edtArquivo->SetText(*path);
            if (OnArquivo)
                OnArquivo(*path);
        });
    });
    // The click does not disable the button; that takes a ShowReport with applied set, or a
    // ClearReport.
    connect(btnAplicar, &QPushButton::clicked, this, [this] {
        TApplication::dispatch([this] {
            if (OnAplicar)
                OnAplicar();
        });
    });
}

TfrmImportacao::~TfrmImportacao() {
    // The members are destroyed before QDialog deletes its child widgets, so the grid outlives
    // dtsImportacao_ and must let go of it first.
    dbgImportacao->SetDataSource(nullptr);
}

void TfrmImportacao::ShowReport(const DataPacket& report, bool applied) {
    cdsImportacao->SetData(report);
    summary_ = ImportReport::Summary::of(report);
    lblImportResumo->SetCaption(summary_.text());
    // One error blocks the whole file: 10 rows with 1 error cannot be applied, 10 rows with none
    // can. An empty report, or one already applied, leaves the button disabled too.
    btnAplicar->setEnabled(!applied && summary_.errors == 0 && cdsImportacao->RecordCount() > 0);
}

// Returns to the state before the first report but leaves the name in edtArquivo, which the file
// handler sets right after.
void TfrmImportacao::ClearReport() {
    cdsImportacao->Close();
    summary_ = {};
    lblImportResumo->SetCaption(QString());
    btnAplicar->setEnabled(false);
}
