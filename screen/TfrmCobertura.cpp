#include "TfrmCobertura.h"

#include "CommonLibrary.h"
#include "CsosnFields.h"
#include "DialogService.h"
#include "Exception.h"
#include "ScreenComponents.h"
#include "TApplication.h"
#include "TDBGridModel.h"
#include "TableExport.h"
#include "ValidityDate.h"

#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString kList = QStringLiteral("LISTA");

// The answer's fields, as the lists hold them.
struct FindingField {
    const char* name;
    int size;
    const char* title;
    int width;  // of its column; 0: the column takes the width left
};
constexpr FindingField kFields[] = {
    {"LISTA", 1, "Lista", 40},
    {"CDINSCESTA", 16, "Inscrição", 110},
    {"IDCSOSNINTEREST", 1, "Interestadual", 90},
    {"CDPRODUTO", 10, "Código interno", 90},
    {"CDARVPROD", 20, "Produto", 90},
    {"NMPRODUTO", 50, "Nome do produto", 0},
    {"NRINCIDCSOSN", 10, "Nº da regra", 80},
    {"CDFISCOPERSN", 3, "CSOSN", 60},
    {"DTFIMVIG", 10, "Fim Vigência", 90},
    {"MOTIVO", 200, "Motivo", 0},
};

// Each list: its code in the answer, the names of its page and grid (after "tshCob" and
// "dbgCob"), its title with the Alt key, and the columns it shows.
struct ListDef {
    char code;
    const char* name;
    const char* title;
    std::vector<const char*> columns;
};
const std::vector<ListDef>& listDefs() {
    static const std::vector<ListDef> defs = {
        {'S',
         "SemRegra",
         "Produtos &sem regra",
         {"CDINSCESTA", "IDCSOSNINTEREST", "CDARVPROD", "NMPRODUTO"}},
        {'T',
         "SoTodos",
         "Produtos só por \"&Todos\"",
         {"CDINSCESTA", "IDCSOSNINTEREST", "CDARVPROD", "NMPRODUTO", "NRINCIDCSOSN",
          "CDFISCOPERSN"}},
        {'I',
         "Inalcancaveis",
         "Regras &inalcançáveis",
         {"NRINCIDCSOSN", "CDINSCESTA", "IDCSOSNINTEREST", "CDARVPROD", "NMPRODUTO", "CDFISCOPERSN",
          "MOTIVO"}},
        {'V',
         "Vencendo",
         "Regras que &vencem em 30 dias",
         {"NRINCIDCSOSN", "CDINSCESTA", "IDCSOSNINTEREST", "CDARVPROD", "NMPRODUTO", "CDFISCOPERSN",
          "DTFIMVIG"}},
        {'C',
         "SemClassificacao",
         "Produtos sem &classificação IBS/CBS",
         {"CDINSCESTA", "IDCSOSNINTEREST", "CDARVPROD", "NMPRODUTO", "NRINCIDCSOSN",
          "CDFISCOPERSN"}},
    };
    return defs;
}

const FindingField& fieldDef(const char* name) {
    for (const FindingField& f : kFields)
        if (qstrcmp(f.name, name) == 0)
            return f;
    throw Exception(QStringLiteral("Campo desconhecido: %1").arg(QLatin1String(name)));
}

QString plain(const QString& title) {
    return QString(title).remove(u'&');
}

}  // namespace

TfrmCobertura::TfrmCobertura(const HeaderFilter& header, Coverage cover, QWidget* parent)
    : QDialog(parent), header_(header), cover_(std::move(cover)) {
    setObjectName(QStringLiteral("frmCobertura"));
    setWindowTitle(QStringLiteral("Cobertura das CSOSN"));
    resize(900, 560);

    auto* heading = new TLabel(this, QStringLiteral("lblCobFiltro"),
                               header_.lines().join(QStringLiteral("   ")));
    heading->setWordWrap(true);

    auto* dateLabel = new TLabel(this, QStringLiteral("lblCobData"), QStringLiteral("&Data"));
    dateLabel->SetFontBold(true);
    edtCobData = new TEdit(this, QStringLiteral("edtCobData"));
    edtCobData->SetEditMask(CsosnDefinition::kDateMask);
    edtCobData->SetText(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    edtCobData->SetHint(QStringLiteral("Data em que as regras são verificadas (dd/mm/aaaa)"));
    edtCobData->setFixedWidth(90);
    dateLabel->setBuddy(edtCobData);
    btnCobVerificar = new QPushButton(QStringLiteral("Ve&rificar"), this);
    btnCobVerificar->setObjectName(QStringLiteral("btnCobVerificar"));
    btnCobVerificar->setDefault(true);  // Enter in the date box runs it
    auto* top = new QHBoxLayout;
    top->addWidget(dateLabel);
    top->addWidget(edtCobData);
    top->addWidget(btnCobVerificar);
    top->addStretch();

    pgcCobertura = new QTabWidget(this);
    pgcCobertura->setObjectName(QStringLiteral("pgcCobertura"));
    for (const ListDef& def : listDefs()) {
        List list;
        list.code = QLatin1Char(def.code);
        list.title = QString::fromUtf8(def.title);
        const QString name = QString::fromLatin1(def.name);
        list.records = std::make_unique<TClientDataSet>(QStringLiteral("cdsCob") + name);
        for (const FindingField& f : kFields)
            list.records->AddField(QString::fromLatin1(f.name), f.size, QString::fromUtf8(f.title),
                                   true);
        list.records->FieldByName(Field::CDARVPROD).SetEditMask(DBPict(0));
        list.records->FieldByName(Field::IDCSOSNINTEREST).OnGetText = [](TField& field,
                                                                         QString& text, bool) {
            text = field.AsString() == u"S"   ? QStringLiteral("Sim")
                   : field.AsString() == u"N" ? QStringLiteral("Não")
                                              : field.AsString();
        };
        list.records->FieldByName(Field::DTFIMVIG).OnGetText = [](TField& field, QString& text,
                                                                  bool) {
            text = ValidityDate::isoToDisplay(field.AsString());
        };
        list.source = std::make_unique<TDataSource>();
        list.source->SetDataSet(list.records.get());

        list.page = new QWidget(pgcCobertura);
        list.page->setObjectName(QStringLiteral("tshCob") + name);
        list.grid = new TDBSortGrid(list.page, QStringLiteral("dbgCob") + name);
        list.grid->SetDataSource(list.source.get());
        QStringList fill;
        for (const char* column : def.columns) {
            const FindingField& f = fieldDef(column);
            list.grid->AddColumn(QString::fromLatin1(f.name), f.width > 0 ? f.width : 200);
            if (f.width == 0)
                fill << QString::fromLatin1(f.name);
        }
        list.grid->SetFillColumns(fill);
        // A title click orders the list by that column, as the screen's grid does.
        TClientDataSet* records = list.records.get();
        list.grid->OnTitleClick = [records](const TColumn& column) {
            if (records->Active())
                records->SetIndexFieldNames(column.FieldName);
        };
        auto* pageLayout = new QVBoxLayout(list.page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->addWidget(list.grid);
        pgcCobertura->addTab(list.page, list.title);
        lists_.push_back(std::move(list));
    }

    btnCobExportar = new QPushButton(QStringLiteral("&Exportar..."), this);
    btnCobExportar->setObjectName(QStringLiteral("btnCobExportar"));
    btnCobExportar->setAutoDefault(false);
    btnCobExportar->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("&Fechar"), this);
    close->setObjectName(QStringLiteral("btnFechar"));
    close->setAutoDefault(false);
    auto* actions = new QHBoxLayout;
    actions->addWidget(btnCobExportar);
    actions->addStretch();
    actions->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(top);
    layout->addWidget(pgcCobertura, 1);
    layout->addLayout(actions);

    connect(btnCobVerificar, &QPushButton::clicked, this,
            [this] { TApplication::dispatch([this] { Verificar(); }); });
    connect(btnCobExportar, &QPushButton::clicked, this,
            [this] { TApplication::dispatch([this] { Exportar(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(pgcCobertura, &QTabWidget::currentChanged, this, [this] { updateExport(); });
    edtCobData->setFocus();
}

TfrmCobertura::~TfrmCobertura() = default;

const TfrmCobertura::List& TfrmCobertura::ListOf(QChar code) const {
    for (const List& list : lists_)
        if (list.code == code)
            return list;
    throw Exception(QStringLiteral("A cobertura não tem a lista %1.").arg(code));
}

void TfrmCobertura::Verificar() {
    const std::optional<QDate> date = ValidityDate::fromDisplay(edtCobData->Text());
    if (!date) {
        edtCobData->setFocus();
        MensErro(QStringLiteral("Data inválida: informe a data da cobertura no formato "
                                "dd/mm/aaaa."),
                 true);
    }
    for (List& list : lists_) list.records->Close();
    checkedOn_.clear();
    showCounts();

    ActiveShowAvi(this, 6);
    DataPacket answer;
    try {
        answer = cover_(ValidityDate::toIso(*date));
    } catch (...) {
        DeactiveShowAvi();
        throw;
    }
    const int listField = answer.fieldIndex(kList);
    if (listField < 0) {
        DeactiveShowAvi();
        throw Exception(QStringLiteral("A resposta do servidor não traz o campo %1.").arg(kList));
    }
    // The rows of each list, in the server's order.
    std::vector<DataPacket> parts(lists_.size(), DataPacket(answer.fields()));
    for (size_t r = 0; r < answer.rowCount(); ++r) {
        const std::string_view code = answer.value(r, listField);
        for (size_t l = 0; l < lists_.size(); ++l) {
            if (code.size() != 1 || lists_[l].code != QLatin1Char(code[0]))
                continue;
            DataPacket& part = parts[l];
            const size_t copy = part.appendRow();
            for (int f = 0; f < answer.fieldCount(); ++f)
                if (!answer.isNull(r, f))
                    part.setValue(copy, f, answer.value(r, f));
        }
    }
    answer = DataPacket();
    try {
        for (size_t l = 0; l < lists_.size(); ++l) lists_[l].records->SetData(std::move(parts[l]));
    } catch (...) {
        for (List& list : lists_) list.records->Close();
        DeactiveShowAvi();
        showCounts();
        throw;
    }
    DeactiveShowAvi();
    checkedOn_ = date->toString(QStringLiteral("dd/MM/yyyy"));
    showCounts();
}

void TfrmCobertura::showCounts() {
    for (int i = 0; i < int(lists_.size()); ++i) {
        const List& list = lists_[size_t(i)];
        pgcCobertura->setTabText(
            i, list.records->Active()
                   ? QStringLiteral("%1 (%2)").arg(list.title).arg(list.records->RecordCount())
                   : list.title);
    }
    updateExport();
}

void TfrmCobertura::updateExport() {
    const int shown = pgcCobertura->currentIndex();
    btnCobExportar->setEnabled(shown >= 0 && lists_[size_t(shown)].records->Active() &&
                               !lists_[size_t(shown)].records->IsEmpty());
}

void TfrmCobertura::Exportar() {
    const int shown = pgcCobertura->currentIndex();
    if (shown < 0)
        return;
    const List& list = lists_[size_t(shown)];
    if (!list.records->Active() || list.records->IsEmpty())
        return;
    const QString title = windowTitle() + QStringLiteral(" — ") + plain(list.title);
    QString suggested = title;
    suggested.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("-"));
    const std::optional<QString> path = Dialogs().saveFileName(
        QStringLiteral("Exportar"), suggested + QStringLiteral(".csv"),
        {QStringLiteral("Planilha CSV (*.csv)"), QStringLiteral("Planilha Excel (*.xlsx)"),
         QStringLiteral("Documento PDF (*.pdf)")});
    if (!path)
        return;
    TExportTable table = ExportTableOf(*list.grid);
    table.title = title;
    table.filterLines = header_.lines();
    table.filterLines << QStringLiteral("Data: ") + checkedOn_;
    ExportTable(table, *path);
    const QString where = QDir::toNativeSeparators(*path);
    Dialogs().messageDlg(
        table.rows.size() == 1
            ? QStringLiteral("1 registro exportado para %1.").arg(where)
            : QStringLiteral("%1 registros exportados para %2.").arg(table.rows.size()).arg(where),
        mtInformation, mbOK);
}
