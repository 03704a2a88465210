/*
 * Shows what a server callback finds for one date, spread over tabbed grids. The constructor turns
 * each entry of a static table into a tab, a grid and a closed record set, so a tab's index is
 * also its list's index in lists_; showCounts, updateExport and Exportar rely on that. Verificar
 * closes the lists, fetches one packet, splits its rows by their LISTA code and loads every part
 * or none. checkedOn_ keeps the date of the lists loaded, and Exportar prints that date instead of
 * the text in the box, which may have been edited since.
 */
#include "TfrmCobertura.h"

#include "CommonLibrary.h"
#include "CoverageFields.h"
#include "DialogService.h"
#include "Exception.h"
#include "ExportWithProgress.h"
#include "GridExportRows.h"
#include "ScreenComponents.h"
#include "TApplication.h"
#include "ValidityDate.h"

#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

namespace CF = CoverageFields;

// How the lists show the answer's fields: title and column width (0: the column takes the width
// left).
struct FindingColumn {
    const char* name;
    const char* title;
    int width;
};
constexpr FindingColumn kColumns[] = {
    {"LISTA", "Lista", 40},
    {"CDINSCESTA", "Inscrição", 110},
    {"IDCSOSNINTEREST", "Interestadual", 90},
    {"CDPRODUTO", "Código interno", 90},
    {"CDARVPROD", "Produto", 90},
    {"NMPRODUTO", "Nome do produto", 0},
    {"NRINCIDCSOSN", "Nº da regra", 80},
    {"CDFISCOPERSN", "CSOSN", 60},
    {"DTFIMVIG", "Fim Vigência", 90},
    {"MOTIVO", "Motivo", 0},
};

// Each list: its letter in the answer, the names of its page and grid (after "tshCob" and
// "dbgCob"), and the columns it shows.
struct ListDef {
    // The static table keeps this reference for the whole run, so it must bind to a lasting
    // QString such as CoverageFields' constants, not to a temporary.
    const QString& code;
    const char* name;
    std::vector<const char*> columns;
};
const std::vector<ListDef>& listDefs() {
    // The order here is the order of the tabs. The columns of an entry are shown in the order
    // given and must have an entry in kColumns.
    static const std::vector<ListDef> defs = {
        {CF::kUncovered, "SemRegra", {"CDINSCESTA", "IDCSOSNINTEREST", "CDARVPROD", "NMPRODUTO"}},
        {CF::kOnlyTodos,
         "SoTodos",
         {"CDINSCESTA", "IDCSOSNINTEREST", "CDARVPROD", "NMPRODUTO", "NRINCIDCSOSN",
          "CDFISCOPERSN"}},
        {CF::kUnreachable,
         "Inalcancaveis",
         {"NRINCIDCSOSN", "CDINSCESTA", "IDCSOSNINTEREST", "CDARVPROD", "NMPRODUTO", "CDFISCOPERSN",
          "MOTIVO"}},
        {CF::kEnding,
         "Vencendo",
         {"NRINCIDCSOSN", "CDINSCESTA", "IDCSOSNINTEREST", "CDARVPROD", "NMPRODUTO", "CDFISCOPERSN",
          "DTFIMVIG", "MOTIVO"}},
        {CF::kUnclassified,
         "SemClassificacao",
         {"CDINSCESTA", "IDCSOSNINTEREST", "CDARVPROD", "NMPRODUTO", "NRINCIDCSOSN", "CDFISCOPERSN",
          "MOTIVO"}},
    };
    return defs;
}

// Finds the entry by comparing the text of the name, not the pointer. A name missing from kColumns
// raises at once, so a misspelt column stops the window from opening.
const FindingColumn& columnDef(const char* name) {
    for (const FindingColumn& f : kColumns)
        if (qstrcmp(f.name, name) == 0)
            return f;
    throw Exception(QStringLiteral("Campo desconhecido: %1").arg(QLatin1String(name)));
}

}  // namespace

// Builds the window without calling cover_: the lists stay closed, their tabs carry bare titles
// and export is off until Verificar has loaded something. The filter is kept as a member, so the
// heading and the export's filter lines come from the same value.
TfrmCobertura::TfrmCobertura(const HeaderFilter& header, Coverage cover, QWidget* parent)
    : QDialog(parent), header_(header), cover_(std::move(cover)) {
    setObjectName(QStringLiteral("frmCobertura"));
    setWindowTitle(QStringLiteral("Cobertura das CSOSN"));
    resize(1080, 560);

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
    // The buddy makes the label's mnemonic (&Data) put the focus in the date box.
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
        list.code = def.code;
        list.title = CF::title(def.code);
        const QString name = QString::fromLatin1(def.name);
        list.records = std::make_unique<TClientDataSet>(QStringLiteral("cdsCob") + name);
        // The record set takes all the packet's fields, not just the columns shown, because
        // Verificar loads parts that carry the whole field list of the answer. A field added to
        // packetFields therefore needs an entry in kColumns too, or columnDef raises here.
        for (const PacketField& f : CF::packetFields())
            list.records->AddField(f.name, f.size,
                                   QString::fromUtf8(columnDef(qPrintable(f.name)).title), true);
        list.records->FieldByName(Field::CDARVPROD).SetEditMask(DBPict(0));
        // Changes only the text handed out for the field: "S" reads "Sim", "N" reads "Não", and
        // other values, empty included, pass as they are. The stored value stays the server's.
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
            const FindingColumn& f = columnDef(column);
            // A width of 0 marks a column that shares the space left. It starts at 200 and joins
            // the fill list: CDARVPROD gets its 90, while NMPRODUTO gets 200 and is stretched. A
            // list may have two such columns, as those with both NMPRODUTO and MOTIVO do.
            list.grid->AddColumn(QString::fromLatin1(f.name), f.width > 0 ? f.width : 200);
            if (f.width == 0)
                fill << QString::fromLatin1(f.name);
        }
        list.grid->SetFillColumns(fill);
        // A title click orders the list by that column, as the screen's grid does.
        TClientDataSet* records = list.records.get();
        // The lambda holds the record set's own address, not that of the local list. Moving the
        // list into lists_ moves the unique_ptr but not the object it owns, so the pointer stays
        // good. Clicks on a list that is not loaded are ignored.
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
    // A button in a QDialog is auto-default unless told otherwise and would take Enter from
    // btnCobVerificar while it has the focus.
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

    // Verificar and Exportar can raise, and Qt does not support exceptions leaving a slot, so the
    // clicks go through TApplication::dispatch instead of calling them directly.
    connect(btnCobVerificar, &QPushButton::clicked, this,
            [this] { TApplication::dispatch([this] { Verificar(); }); });
    connect(btnCobExportar, &QPushButton::clicked, this,
            [this] { TApplication::dispatch([this] { Exportar(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Connected only after the tabs exist. Adding the first tab already emits currentChanged, and
    // updateExport would then use btnCobExportar while still null and look into an empty lists_.
    connect(pgcCobertura, &QTabWidget::currentChanged, this, [this] { updateExport(); });
    edtCobData->setFocus();
}

TfrmCobertura::~TfrmCobertura() = default;

// The reference answered stays valid as long as the window, since lists_ grows only in the
// constructor. An unknown code raises instead of answering an empty list.
const TfrmCobertura::List& TfrmCobertura::ListOf(const QString& code) const {
    for (const List& list : lists_)
        if (list.code == code)
            return list;
    throw Exception(QStringLiteral("A cobertura não tem a lista %1.").arg(code));
}

void TfrmCobertura::Verificar() {
    const std::optional<QDate> date = ValidityDate::fromDisplay(edtCobData->Text());
    // The focus moves first because MensErro is expected to end the method by raising; date is
    // dereferenced further down. This happens before the lists are closed, so a mistyped date
    // leaves the previous results and checkedOn_ in place.
    if (!date) {
        edtCobData->setFocus();
        MensErro(QStringLiteral("Data inválida: informe a data da cobertura no formato "
                                "dd/mm/aaaa."),
                 true);
    }
    // The old results go before the server is asked, so a failed call cannot leave them looking
    // like the answer for the new date. showCounts then takes the counts off the tabs and disables
    // the export.
    for (List& list : lists_) list.records->Close();
    checkedOn_.clear();
    showCounts();

    // Each way out from here on, the raising ones included, must call DeactiveShowAvi.
    ActiveShowAvi(this, 6);
    DataPacket answer;
    try {
        answer = cover_(ValidityDate::toIso(*date));
    } catch (...) {
        DeactiveShowAvi();
        throw;
    }
    const QString listName = CF::packetFields()[CF::LISTA].name;
    const int listField = answer.fieldIndex(listName);
    if (listField < 0) {
        DeactiveShowAvi();
        throw Exception(
            QStringLiteral("A resposta do servidor não traz o campo %1.").arg(listName));
    }
    // The rows of each list, in the server's order.
    std::vector<DataPacket> parts(lists_.size(), DataPacket(answer.fields()));
    for (size_t r = 0; r < answer.rowCount(); ++r) {
        const QString code = answer.text(r, listField);
        // A row goes to the list with its code; a code that no list has puts the row in none of
        // them, and it is not counted on a tab.
        for (size_t l = 0; l < lists_.size(); ++l) {
            if (lists_[l].code != code)
                continue;
            DataPacket& part = parts[l];
            const size_t copy = part.appendRow();
            // Null cells are not written, so they stay as appendRow made them instead of turning
            // into a value.
            for (int f = 0; f < answer.fieldCount(); ++f)
                if (!answer.isNull(r, f))
                    part.setValue(copy, f, answer.value(r, f));
        }
    }
    // The rows are already in the parts, so the packet is let go before the record sets load.
    answer = DataPacket();
    try {
        for (size_t l = 0; l < lists_.size(); ++l) lists_[l].records->SetData(std::move(parts[l]));
    } catch (...) {
        // If the third list fails to load, the first two are already open. Closing all of them
        // keeps a partial report off the screen.
        for (List& list : lists_) list.records->Close();
        DeactiveShowAvi();
        showCounts();
        throw;
    }
    DeactiveShowAvi();
    // Set only once every list is loaded, so a date here means a complete set of results.
    checkedOn_ = date->toString(QStringLiteral("dd/MM/yyyy"));
    showCounts();
}

void TfrmCobertura::showCounts() {
    for (int i = 0; i < int(lists_.size()); ++i) {
        const List& list = lists_[size_t(i)];
        // A loaded list shows its count even when it is zero: with a title "X", 3 rows give "X
        // (3)", none give "X (0)", and a closed list gives "X".
        pgcCobertura->setTabText(
            i, list.records->Active()
                   ? QStringLiteral("%1 (%2)").arg(list.title).arg(list.records->RecordCount())
                   : list.title);
    }
    updateExport();
}

void TfrmCobertura::updateExport() {
    const int shown = pgcCobertura->currentIndex();
    // The index is -1 when no page is current, so it is tested before it is used on lists_.
    btnCobExportar->setEnabled(shown >= 0 && lists_[size_t(shown)].records->Active() &&
                               !lists_[size_t(shown)].records->IsEmpty());
}

void TfrmCobertura::Exportar() {
    const int page = pgcCobertura->currentIndex();
    if (page < 0)
        return;
    const List& list = lists_[size_t(page)];
    // Repeats the button's condition because the method is public and can be called without the
    // button.
    if (!list.records->Active() || list.records->IsEmpty())
        return;
    const QString title = windowTitle() + QStringLiteral(" — ") + list.title;
    QString suggested = title;
    // These characters are not allowed in Windows file names: "A/B" is suggested as "A-B". Only
    // the suggestion changes; the exported report keeps the title as it is.
    suggested.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("-"));
    const std::optional<QString> path = Dialogs().saveFileName(
        QStringLiteral("Exportar"), suggested + QStringLiteral(".csv"),
        {QStringLiteral("Planilha CSV (*.csv)"), QStringLiteral("Planilha Excel (*.xlsx)"),
         QStringLiteral("Documento PDF (*.pdf)")});
    if (!path)
        return;
    // As the grid's export: the rows read from the list as they are written, under the
    // progress dialog whose cancel leaves no file.
    const TGridExportRows shown(*list.grid);
    QStringList filterLines = header_.lines();
    filterLines << QStringLiteral("Data: ") + checkedOn_;
    // A false answer ends here without the success message.
    if (!ExportWithProgress({title, filterLines, shown.Headers()}, shown, *path))
        return;
    const QString where = QDir::toNativeSeparators(*path);
    const int count = shown.RowCount();
    Dialogs().messageDlg(
        count == 1 ? QStringLiteral("1 registro exportado para %1.").arg(where)
                   : QStringLiteral("%1 registros exportados para %2.").arg(count).arg(where),
        mtInformation, mbOK);
}
