/*
 * Asks a resolver which rule applies to one item and shows the answer with its candidates. The
 * constructor builds the queries first, then the boxes, the candidates' data set and the handlers.
 * Simular checks registration, product and date, each check raising with the focus on its box,
 * packs the values with the header's filter into a one-row packet and calls the resolver.
 * showAnswer turns the returned rows into a result line and the candidates' grid. The lookup and
 * the check of the registration share one query, so each sets all its parameters anew.
 */
#include "TfrmSimulacao.h"

#include "CommonLibrary.h"
#include "CsosnFields.h"
#include "Exception.h"
#include "ResolveFields.h"
#include "ScreenComponents.h"
#include "TADOIBQuery.h"
#include "TApplication.h"
#include "TBtnPesquisa.h"
#include "TMessages.h"
#include "ValidityDate.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

namespace {

namespace Key = CsosnDefinition::MessageKey;

namespace RF = ResolveFields;
// These two names serve both the grid's data set and the server's answer, so they must stay equal
// to the entries in kCandidateFields and to the fields the resolver returns.
const QString kSituation = QStringLiteral("SITUACAO");
const QString kReason = QStringLiteral("MOTIVO");

// The candidates as dbgSimCandidatos lists them: field, size, title (empty: hidden).
struct CandidateField {
    const char* name;
    int size;
    const char* title;
    int width;
};
// A width of 0 keeps a field in the data set without a grid column. SITUACAO is there for the
// MOTIVO text handler, which reads it. The titles hold accents and are read as UTF-8.
constexpr CandidateField kCandidateFields[] = {
    {"SITUACAO", 1, "", 0},
    {"NRINCIDCSOSN", 10, "Nº da regra", 75},
    {"NIVEL", 20, "Nível", 100},
    {"CDFISCOPERSN", 3, "CSOSN", 55},
    {"CDCSTIBSCBS", 3, "CST IBS/CBS", 75},
    {"CDCLASSTRIB", 6, "Classificação", 85},
    {"DTINIVIG", 10, "Início Vigência", 85},
    {"DTFIMVIG", 10, "Fim Vigência", 85},
    {"MOTIVO", 200, "Por que perdeu", 200},
};

// The item the window asks about, in the fields the resolver reads.
DataPacket itemPacket(const HeaderFilter& header, const QString& registration,
                      const QString& product, bool interstate, const QString& isoDate) {
    // The packet has exactly one row, which is why showAnswer looks for item 1 alone. Each value
    // is placed by field name, so the order of the list below need not follow that of
    // RF::itemFields().
    DataPacket items(RF::itemFields());
    const size_t row = items.appendRow();
    const std::pair<QString, QString> values[] = {
        {RF::kCompany, header.company},
        {RF::kRegistration, registration},
        {RF::kDirection, header.direction},
        {RF::kOperationType, header.operationType},
        {RF::kProduct, product},
        {RF::kInterstate, interstate ? QStringLiteral("S") : QStringLiteral("N")},
        {RF::kDocumentDate, isoDate}};
    for (const auto& [name, value] : values) items.setValue(row, items.fieldIndex(name), value);
    return items;
}

// Finds a field's position in the answer, raising when it is absent, so that showAnswer never
// reads a row with a negative index.
int requiredField(const DataPacket& answer, const QString& name) {
    const int index = answer.fieldIndex(name);
    if (index < 0)
        throw Exception(QStringLiteral("A resposta do servidor não traz o campo %1.").arg(name));
    return index;
}

// The hint promises F2, which the shortcut in the constructor keeps for the boxes it knows; a new
// lookup button needs a case there too.
TBtnPesquisa* lookupButton(QWidget* parent, const QString& name, const QString& title,
                           TDataSource* source, const QString& emptyText) {
    auto* button = new TBtnPesquisa(parent, name);
    button->SetTitle(title);
    button->SetDataSource(source);
    button->SetEmptyListText(emptyText);
    button->SetGlyph(parent->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    button->SetHint(title + QStringLiteral(" (F2)"));
    return button;
}

std::unique_ptr<TADOIBQuery> queryOf(const CsosnDefinition::QueryDef& def) {
    auto query = std::make_unique<TADOIBQuery>(def.name);
    query->SetSQL(def.sql);
    for (const auto& f : def.fields) query->AddField(f.name, f.size, f.label, f.visible);
    return query;
}

// The source gets a plain pointer and the data set stays owned by the window, so the data set has
// to outlive the source.
std::unique_ptr<TDataSource> sourceOf(TClientDataSet* dataSet) {
    auto source = std::make_unique<TDataSource>();
    source->SetDataSet(dataSet);
    return source;
}

}  // namespace

TfrmSimulacao::TfrmSimulacao(const HeaderFilter& header, Resolver resolve, QWidget* parent)
    : QDialog(parent), header_(header), resolve_(std::move(resolve)) {
    setObjectName(QStringLiteral("frmSimulacao"));
    setWindowTitle(QStringLiteral("Qual regra se aplica?"));
    resize(900, 520);
    // Must come before the lookup buttons are made: they take dtsInscEsta_.get() and
    // dtsProduto_.get(), which are null until this has run.
    buildQueries();

    auto* boxes = new QGridLayout;
    int row = 0;
    // Both helpers capture row by reference and place their label on the current grid row, so
    // ++row after each line is what moves the next one down. The buddy is the box that the
    // caption's & shortcut focuses; captions of fixed values have none.
    auto caption = [&](const QString& name, const QString& text, QWidget* buddy) {
        auto* label = new TLabel(this, name, text);
        label->SetFontBold(true);
        if (buddy)
            label->setBuddy(buddy);
        boxes->addWidget(label, row, 0);
        return label;
    };
    auto value = [&](const QString& name, const QString& text) {
        auto* label = new TLabel(this, name, text);
        boxes->addWidget(label, row, 1, 1, 3);
    };
    caption(QStringLiteral("lblSimEmpresa"), QStringLiteral("Empresa"), nullptr);
    value(QStringLiteral("lblSimEmpresaValor"), header_.companyText());
    ++row;

    edtSimInscEsta = new TEdit(this, QStringLiteral("edtSimInscEsta"));
    edtSimInscEsta->SetMaxLength(CsosnFields::size(CsosnFields::CDINSCESTA));
    edtSimInscEsta->SetCharCase(ecUpperCase);
    btpSimInscEsta = lookupButton(
        this, QStringLiteral("btpSimInscEsta"), QStringLiteral("Inscrição Estadual"),
        dtsInscEsta_.get(),
        QStringLiteral("Não há inscrição estadual cadastrada para a empresa informada."));
    caption(QStringLiteral("lblSimInscEsta"), QStringLiteral("&Inscrição Estadual"),
            edtSimInscEsta);
    boxes->addWidget(edtSimInscEsta, row, 1);
    boxes->addWidget(btpSimInscEsta, row, 2);
    // The header's registration holds for the item; without one the clerk names it here.
    if (!header_.registration.isEmpty()) {
        // checkedRegistration returns the header's value in this case without reading the box, so
        // the text is for display. Disabling the button also stops F2, which tests isEnabled.
        edtSimInscEsta->SetText(header_.registration);
        edtSimInscEsta->SetEnabled(false);
        btpSimInscEsta->SetEnabled(false);
    }
    ++row;

    caption(QStringLiteral("lblSimEntSai"), QStringLiteral("Entrada/Saída"), nullptr);
    value(QStringLiteral("lblSimEntSaiValor"), header_.directionText);
    ++row;
    caption(QStringLiteral("lblSimTipoOper"), QStringLiteral("Tipo de Operação"), nullptr);
    value(QStringLiteral("lblSimTipoOperValor"), header_.operationText());
    ++row;

    edtSimProduto = new TEdit(this, QStringLiteral("edtSimProduto"));
    edtSimProduto->SetEditMask(DBPict(0));
    btpSimProduto = lookupButton(this, QStringLiteral("btpSimProduto"), QStringLiteral("Produto"),
                                 dtsProduto_.get(), QStringLiteral("Não há produto cadastrado."));
    btpSimProduto->SetTreeSearch(true);
    btpSimProduto->SetLevelField(Field::CDNVPRODUTO);
    btpSimProduto->SetCodeField(Field::CDPRODUTO);
    btpSimProduto->SetNameField(Field::NMPRODUTO);
    btpSimProduto->SetSearchByKey(true);
    edtSimNmProduto = new TEdit(this, QStringLiteral("edtSimNmProduto"));
    edtSimNmProduto->SetReadOnly(true);
    edtSimNmProduto->SetEnabled(false);
    edtSimNmProduto->SetColor(clBtnFace);
    caption(QStringLiteral("lblSimProduto"), QStringLiteral("&Produto"), edtSimProduto);
    boxes->addWidget(edtSimProduto, row, 1);
    boxes->addWidget(btpSimProduto, row, 2);
    boxes->addWidget(edtSimNmProduto, row, 3);
    ++row;

    edtSimData = new TEdit(this, QStringLiteral("edtSimData"));
    edtSimData->SetEditMask(CsosnDefinition::kDateMask);
    edtSimData->SetText(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    edtSimData->SetHint(QStringLiteral("Data do documento (dd/mm/aaaa)"));
    caption(QStringLiteral("lblSimData"), QStringLiteral("&Data do documento"), edtSimData);
    boxes->addWidget(edtSimData, row, 1);
    ++row;

    chbSimInterest = new TCheckBox(this, QStringLiteral("chbSimInterest"),
                                   QStringLiteral("Operação i&nterestadual"));
    boxes->addWidget(chbSimInterest, row, 1, 1, 3);
    boxes->setColumnStretch(3, 1);

    btnSimular = new QPushButton(QStringLiteral("&Simular"), this);
    btnSimular->setObjectName(QStringLiteral("btnSimular"));
    btnSimular->setDefault(true);  // Enter in any box runs it
    auto* run = new QHBoxLayout;
    run->addWidget(btnSimular);
    run->addStretch();

    lblSimResultado = new TLabel(this, QStringLiteral("lblSimResultado"));
    lblSimResultado->SetFontBold(true);
    lblSimResultado->setWordWrap(true);
    lblSimResultado->setTextInteractionFlags(Qt::TextSelectableByMouse);

    cdsSimCandidatos = std::make_unique<TClientDataSet>(QStringLiteral("cdsSimCandidatos"));
    for (const CandidateField& f : kCandidateFields)
        cdsSimCandidatos->AddField(QString::fromLatin1(f.name), f.size, QString::fromUtf8(f.title),
                                   f.width > 0);
    // The data set keeps the ISO text and the conversion happens on display alone: 2026-03-05 is
    // shown as 05/03/2026.
    for (const char* date : {"DTINIVIG", "DTFIMVIG"})
        cdsSimCandidatos->FieldByName(QString::fromLatin1(date)).OnGetText =
            [](TField& field, QString& text, bool) {
                text = ValidityDate::isoToDisplay(field.AsString());
            };
    // The winner lost to nothing: its line says that it applies.
    TField& situation = cdsSimCandidatos->FieldByName(kSituation);
    // The handler holds a reference to the SITUACAO field, so that field must live as long as the
    // handler does. A reason sent for the applying rule is kept; the fixed text stands in only for
    // an empty one.
    cdsSimCandidatos->FieldByName(kReason).OnGetText = [&situation](TField& field, QString& text,
                                                                    bool) {
        text = field.AsString();
        if (situation.AsString() == RF::kApplies)
            text = text.isEmpty() ? QStringLiteral("Aplica-se") : text;
    };
    dtsCandidatos_ = sourceOf(cdsSimCandidatos.get());
    dbgSimCandidatos = new TDBSortGrid(this, QStringLiteral("dbgSimCandidatos"));
    dbgSimCandidatos->SetDataSource(dtsCandidatos_.get());
    for (const CandidateField& f : kCandidateFields)
        if (f.width > 0)
            dbgSimCandidatos->AddColumn(QString::fromLatin1(f.name), f.width);
    dbgSimCandidatos->SetFillColumns({kReason});

    auto* close = new QPushButton(QStringLiteral("&Fechar"), this);
    close->setObjectName(QStringLiteral("btnFechar"));
    // Push buttons in a QDialog are auto default, so without this Fechar would take Enter over
    // from Simular while it had the focus.
    close->setAutoDefault(false);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(run);
    layout->addWidget(lblSimResultado);
    layout->addWidget(dbgSimCandidatos, 1);
    layout->addLayout(actions);

    // Tab would otherwise follow the order of creation, with the lookup buttons between the boxes.
    // Each call continues from the widget the previous one placed, so the calls must stay in this
    // order.
    setTabOrder(edtSimInscEsta, edtSimProduto);
    setTabOrder(edtSimProduto, edtSimData);
    setTabOrder(edtSimData, chbSimInterest);
    setTabOrder(chbSimInterest, btnSimular);
    setTabOrder(btnSimular, dbgSimCandidatos);
    setTabOrder(dbgSimCandidatos, close);

    // The product box shows the name of the product it holds; a new code clears it.
    edtSimProduto->OnChange = [this](QObject*) { edtSimNmProduto->SetText(QString()); };
    // checkedRegistration leaves its own parameters in this same query, so the lookup closes it
    // and sets all three again: the header's company, no particular registration, and T in
    // P_TODOS.
    btpSimInscEsta->OnBeforePesq = [this](QObject*, bool&) {
        qryInscEsta_->Close();
        qryInscEsta_->ParamByName(Param::P_CDEMPRESA).SetAsString(header_.company);
        qryInscEsta_->ParamByName(Param::P_CDINSCESTA).SetAsString(QString());
        qryInscEsta_->ParamByName(Param::P_TODOS).SetAsString(QStringLiteral("T"));
    };
    btpSimInscEsta->OnAfterPesq = [this](QObject*) {
        edtSimInscEsta->SetText(qryInscEsta_->FieldByName(Field::CDINSCESTA).AsString());
    };
    btpSimProduto->OnBeforePesq = [this](QObject*, bool&) {
        qryProduto_->Close();
        qryProduto_->ParamByName(Param::P_CDARVPROD).Clear();
        qryProduto_->ParamByName(Param::P_TCDPRODUTO).SetAsString(QStringLiteral("T"));
    };
    // The code goes in before the name because the code box's OnChange clears the name; in the
    // other order the name just chosen could be wiped.
    btpSimProduto->OnAfterPesq = [this](QObject*) {
        edtSimProduto->SetText(qryProduto_->FieldByName(Field::CDARVPROD).AsString());
        edtSimNmProduto->SetText(qryProduto_->FieldByName(Field::NMPRODUTO).AsString());
    };
    // F2 opens the lookup of the box with the focus, as on the screen.
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(f2, &QShortcut::activated, this, [this] {
        // With the focus on any other widget there is no lookup and F2 does nothing. The enabled
        // test covers the registration fixed by the header, whose button is disabled.
        TBtnPesquisa* lookup = focusWidget() == edtSimProduto    ? btpSimProduto
                               : focusWidget() == edtSimInscEsta ? btpSimInscEsta
                                                                 : nullptr;
        if (lookup && lookup->isEnabled())
            TApplication::dispatch([lookup] { lookup->Execute(); });
    });
    // Simular reports a refusal by raising, and an exception must not escape a Qt slot, so the
    // click runs it through TApplication::dispatch instead of calling it directly.
    connect(btnSimular, &QPushButton::clicked, this,
            [this] { TApplication::dispatch([this] { Simular(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    (header_.registration.isEmpty() ? edtSimInscEsta : edtSimProduto)->setFocus();
}

// Defined here because the header only forward declares the types held by unique_ptr, and deleting
// them needs the complete types. Members are destroyed in reverse order of declaration, so the
// data sources go before the queries and the data set they point to.
TfrmSimulacao::~TfrmSimulacao() = default;

// qryValidProduto_ gets no data source because no button lists it; checkedProduct opens it and
// reads its row directly.
void TfrmSimulacao::buildQueries() {
    qryInscEsta_ = queryOf(CsosnDefinition::qryInscEsta());
    qryProduto_ = queryOf(CsosnDefinition::qryProduto());
    qryValidProduto_ = queryOf(CsosnDefinition::qryValidProduto());
    // Product codes read as the screen writes them.
    qryProduto_->FieldByName(Field::CDARVPROD).SetEditMask(DBPict(0));
    qryProduto_->FieldByName(Field::CDPRODUTO).SetEditMask(DBPict(0));
    dtsInscEsta_ = sourceOf(qryInscEsta_.get());
    dtsProduto_ = sourceOf(qryProduto_.get());
}

// Returns the header's registration as it is, or looks the typed one up for the header's company.
// The value returned comes from the row found, not from the box. MensErro with true raises, so an
// empty box never reaches the query and an empty result never reaches the final read.
QString TfrmSimulacao::checkedRegistration() {
    if (!header_.registration.isEmpty())
        return header_.registration;
    TMessages messages;
    messages.SetEntries(CsosnDefinition::messageEntries());
    const QString typed = edtSimInscEsta->Text().trimmed();
    try {
        if (typed.isEmpty())
            MensErro(messages.Msg(Key::Insc_inf), true);
        qryInscEsta_->Close();
        qryInscEsta_->ParamByName(Param::P_CDEMPRESA).SetAsString(header_.company);
        qryInscEsta_->ParamByName(Param::P_CDINSCESTA).SetAsString(typed);
        qryInscEsta_->ParamByName(Param::P_TODOS).SetAsString(QString());
        qryInscEsta_->Open();
        if (qryInscEsta_->IsEmpty())
            MensErro(messages.Msg(Key::Insc_Cad), true);
    } catch (...) {
        // Covers a failure of the query itself as well as the two refusals: the focus moves to the
        // box and the same exception goes on to the caller.
        edtSimInscEsta->setFocus();
        throw;
    }
    return qryInscEsta_->FieldByName(Field::CDINSCESTA).AsString();
}

// Turns the tree code typed (CDARVPROD) into the internal code (CDPRODUTO) that the resolver's
// packet carries. It also fills in the product's name, which is still blank when the code was
// typed instead of picked from the lookup.
QString TfrmSimulacao::checkedProduct() {
    TMessages messages;
    messages.SetEntries(CsosnDefinition::messageEntries());
    try {
        if (EmptyString(edtSimProduto->Text()))
            MensErro(QStringLiteral("Produto deve ser informado."), true);
        qryValidProduto_->Close();
        qryValidProduto_->ParamByName(Param::P_CDARVPROD).SetAsString(edtSimProduto->Text());
        qryValidProduto_->Open();
        if (qryValidProduto_->IsEmpty())
            MensErro(messages.Msg(Key::Prod_cad), true);
    } catch (...) {
        edtSimProduto->setFocus();
        throw;
    }
    edtSimNmProduto->SetText(qryValidProduto_->FieldByName(Field::NMPRODUTO).AsString());
    return qryValidProduto_->FieldByName(Field::CDPRODUTO).AsString();
}

// The focus is set before MensErro because that call raises; the dereference at the end relies on
// it never returning for a missing date. For example, 05/03/2026 is returned as 2026-03-05.
QString TfrmSimulacao::checkedDate() {
    const std::optional<QDate> date = ValidityDate::fromDisplay(edtSimData->Text());
    if (!date) {
        edtSimData->setFocus();
        MensErro(QStringLiteral("Data inválida: informe a data do documento no formato "
                                "dd/mm/aaaa."),
                 true);
    }
    return ValidityDate::toIso(*date);
}

void TfrmSimulacao::clearAnswer() {
    lblSimResultado->SetCaption(QString());
    cdsSimCandidatos->Close();
}

void TfrmSimulacao::Simular() {
    // The checks run as separate statements from the top box down, so the first box at fault is
    // the one reported. Placed inside the itemPacket call they would run in an order C++ does not
    // fix.
    const QString registration = checkedRegistration();
    const QString product = checkedProduct();
    const QString date = checkedDate();
    // An answer shown beside boxes that no longer hold what it answered would mislead.
    clearAnswer();
    // The old answer is already gone at this point, so a failure raised by the resolver or by
    // showAnswer leaves the result empty instead of showing the previous item's rule.
    showAnswer(
        resolve_(itemPacket(header_, registration, product, chbSimInterest->Checked(), date)));
}

// Collects the result line and the candidates in local variables and touches the widgets only
// after the last check, so an answer that is refused halfway shows nothing.
void TfrmSimulacao::showAnswer(const DataPacket& answer) {
    const int item = requiredField(answer, QStringLiteral("ITEM"));
    const int situation = requiredField(answer, kSituation);
    const int level = requiredField(answer, QStringLiteral("NIVEL"));
    const int reason = requiredField(answer, kReason);
    const int number = requiredField(answer, QStringLiteral("NRINCIDCSOSN"));
    const int code = requiredField(answer, QStringLiteral("CDFISCOPERSN"));

    // Built with the answer's own field list, so a field index found above is valid in both
    // packets and rows can be copied index by index.
    DataPacket candidates(answer.fields());
    QString result;
    for (size_t r = 0; r < answer.rowCount(); ++r) {
        // Item numbers arrive as text and may be padded. Rows of any other number do not belong to
        // the one item sent.
        if (answer.text(r, item).trimmed() != u"1")
            continue;
        const QString kind = answer.text(r, situation);
        // An item the server calls invalid ends the whole answer: its reason is raised, and rows
        // already collected are dropped.
        if (kind == RF::kInvalid)
            MensErro(answer.text(r, reason), true);
        if (kind == RF::kNoRule)
            result = QStringLiteral("Nenhuma regra se aplica.");
        // The three-argument form of arg replaces all the markers in one pass, so a percent sign
        // inside a value is not taken for a marker. Code 102, rule 45 and level Produto give
        // "CSOSN 102 — regra nº 45 (Produto)".
        if (kind == RF::kApplies)
            result = QStringLiteral("CSOSN %1 — regra nº %2 (%3)")
                         .arg(answer.text(r, code), answer.text(r, number), answer.text(r, level));
        // The winner and the losers are candidates and go to the grid. A no-rule row only sets the
        // result line, so losers can still be listed below "Nenhuma regra se aplica.".
        if (kind != RF::kApplies && kind != RF::kLost)
            continue;
        const size_t copy = candidates.appendRow();
        // Null fields are skipped, so they stay unset in the copy instead of becoming empty
        // values.
        for (int f = 0; f < answer.fieldCount(); ++f)
            if (!answer.isNull(r, f))
                candidates.setValue(copy, f, answer.value(r, f));
    }
    // Losing rows alone do not answer the question: without an applying or a no-rule row for the
    // item, the reply is treated as a failure.
    if (result.isEmpty())
        throw Exception(QStringLiteral("O servidor não respondeu qual regra se aplica ao item."));
    cdsSimCandidatos->SetData(std::move(candidates));
    lblSimResultado->SetCaption(result);
}
