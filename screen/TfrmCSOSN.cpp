// The composition of the CSOSN screen: its controls, captions, masks, lengths, tab order and
// colours, its record sets and queries from CsosnDefinition, and the wiring of the events to
// the handlers (whose bodies live in the behaviour files).
#include "TfrmCSOSN.h"

#include "FormPageFit.h"

#include "TPopupMenu.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "CsosnFields.h"
#include "Exception.h"
#include "ModuleValues.h"
#include "RdmCSOSN.h"
#include "ScreenComponents.h"

#include <QStyle>

namespace {

// The lookup button glyph: a magnifier from the style.
QIcon lookupGlyph(QWidget* widget) {
    return widget->style()->standardIcon(QStyle::SP_FileDialogContentsView);
}

// Places a control (or the form) where the screen's layout puts it, by its name.
template <class Control>
void place(Control* control) {
    // The object name is the key to the bounds, so it must be set before this runs: the controls
    // receive theirs in the constructor, the form through setObjectName just before place(this).
    const CsosnDefinition::Bounds& b = CsosnDefinition::bounds(control->objectName());
    control->SetBounds(b.left, b.top, b.width, b.height);
}

// Creates the caption already bold and in its place, so callers only keep the pointer. The name
// must have an entry in the definition's bounds.
TLabel* rowLabel(QWidget* parent, const QString& name, const QString& caption) {
    auto* label = new TLabel(parent, name, caption);
    label->SetFontBold(true);
    place(label);
    return label;
}

// A read-only name display: button-face colour, disabled, skipped by Tab.
template <class Edit>
void makeNameDisplay(Edit* edit) {
    // A template because it serves two classes: the plain TEdit boxes of the header and the
    // data-bound TDBEdit boxes of the form page.
    edit->SetColor(clBtnFace);
    edit->SetEnabled(false);
    edit->SetTabStop(false);
}

// The source is a plain pointer owned by the form, so buildQueries must have run before any button
// is made. The button comes back without position or tab order; each caller sets both.
TBtnPesquisa* lookupButton(QWidget* parent, const QString& name, const QString& title,
                           TDataSource* source, const QString& emptyText) {
    auto* button = new TBtnPesquisa(parent, name);
    button->SetTitle(title);
    button->SetDataSource(source);
    button->SetEmptyListText(emptyText);
    button->SetGlyph(lookupGlyph(parent));
    button->SetHint(title);
    return button;
}

// Fields are added in the order of the definition's list. A template, so that the main record set
// and the lookup queries are filled by the same code.
template <class DataSet>
void addFields(DataSet& dataSet, const std::vector<CsosnDefinition::FieldDef>& fields) {
    for (const auto& def : fields) dataSet.AddField(def.name, def.size, def.label, def.visible);
}

}  // namespace

// The order of the steps matters. Record sets, queries and their sources come first because the
// header and the pages bind to their pointers; toolbar, pages and menus follow; the events are
// wired at the end.
TfrmCSOSN::TfrmCSOSN(QWidget* owner) : TfrmPadrao(owner) {
    setObjectName(QStringLiteral("frmCSOSN"));
    SetCaption(QStringLiteral("Código de Situação do Simples Nacional"));
    place(this);
    // Small enough for a small screen, large enough to keep the header, some rows of the grid
    // and the navigator in view.
    setMinimumSize(520, 340);
    lblCodTela->SetCaption(QStringLiteral("FIS07310"));
    lblCodTela->SetAutoSize(false);

    msgPadrao = std::make_unique<TMessages>(QStringLiteral("msgPadrao"));
    msgPadrao->SetEntries(CsosnDefinition::messageEntries());

    buildRecordSets();
    buildQueries();

    // Only the server's name is given here. The connection's remaining preparation belongs to
    // netCSOSNBeforeConnect, which wireEvents attaches.
    netCSOSN = std::make_unique<TNetConnection>();
    netCSOSN->SetServerName(RdmCSOSN::kServerName);

    // Toolbar: the eight data buttons carry tag 1; help and close move right, print is hidden.
    for (TButtonFlat* button : {sbtConfirmar, sbtCancelar, sbtIncluir, sbtAlterar, sbtExcluir,
                                sbtProcurar, sbtVerificar, sbtOrdenar})
        button->Tag = 1;
    // The moves name buttons of the standard form's toolbar. A name that finds no button stops the
    // construction with an exception instead of leaving the toolbar half arranged. sbtExcRap is
    // created further down, so it cannot be listed among these moves; place() positions it.
    for (const auto& [name, left] : CsosnDefinition::toolbarMoves()) {
        auto* button = findChild<TButtonFlat*>(name);
        if (!button)
            throw Exception(QStringLiteral("A barra de ferramentas não tem o botão %1.").arg(name));
        button->SetLeft(left);
    }
    sbtImprimir->SetVisible(false);
    sbtExcRap = new TButtonFlat(panMenu, QStringLiteral("sbtExcRap"));
    place(sbtExcRap);
    sbtExcRap->SetHint(QStringLiteral("Exclusão Rápida"));
    sbtExcRap->SetGlyph(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    sbtExcRap->SetEnabled(false);

    buildHeader();
    buildDataSheet();
    buildFormPage();
    buildMessagePage();

    // The history of the current assignment: in the maintenance menu and the grid's menu.
    mnuHistorico = mnuManutencao->Add(
        new TMenuItem(mnuManutencao, QStringLiteral("mnuHistorico"), QStringLiteral("&Histórico")));
    // The same item object goes into both menus, so one SetEnabled and one OnClick serve the
    // maintenance menu and the grid's menu together. mnuProgramarMudanca below works the same way.
    mnuHistorico->SetEnabled(false);
    pmnGrade->Add(mnuHistorico);
    mnuProgramarMudanca =
        mnuManutencao->Add(new TMenuItem(mnuManutencao, QStringLiteral("mnuProgramarMudanca"),
                                         QStringLiteral("Programar mudança...")));
    mnuProgramarMudanca->SetEnabled(false);
    pmnGrade->Add(mnuProgramarMudanca);
    // These two add their own menu entries. They run before N1 is added so that those entries
    // stand above the separator and the quick deletion stays last.
    buildBulkWork();
    buildRuleWindows();
    N1 = new TMenuItem(mnuManutencao, QStringLiteral("N1"), QStringLiteral("-"));
    mnuManutencao->Add(N1);
    mnuExcRap = mnuManutencao->Add(new TMenuItem(mnuManutencao, QStringLiteral("mnuExcRap"),
                                                 QStringLiteral("E&xclusão Rápida")));
    // Ties the entry's enabled state to the toolbar button, which starts disabled above. Code that
    // changes the availability of the quick deletion should therefore set the button, not the
    // entry.
    mnuExcRap->FollowEnabled(sbtExcRap);
    mnuFormulario->SetEnabled(false);

    SetActivePage(tshFormulario);
    SetActiveControl(edtCdEmpresa);
    // Wired last, so that the texts, pages and focus set while composing do not run these handlers
    // on a half-built screen, and so that each control and field hooked there already exists.
    wireEvents();
}

// Defaulted here and not in the header, because the header only forward-declares the classes held
// by unique_ptr, and destroying them needs their full definitions.
TfrmCSOSN::~TfrmCSOSN() = default;

void TfrmCSOSN::buildRecordSets() {
    cdsCSOSN = std::make_unique<TClientDataSet>(QStringLiteral("cdsCSOSN"));
    addFields(*cdsCSOSN, CsosnDefinition::csosnFields());
    // dtsPadrao comes from the standard form. Pointing it at cdsCSOSN makes the grid and the
    // data-bound boxes of the form page follow one current record.
    dtsPadrao->SetDataSet(cdsCSOSN.get());
}

void TfrmCSOSN::buildQueries() {
    // Creates a query from its definition without opening it. Declaring the fields up front lets
    // wireEvents hook a field of qryInscEsta before that query has returned a single row.
    auto build = [](const CsosnDefinition::QueryDef& def) {
        auto query = std::make_unique<TADOIBQuery>(def.name);
        query->SetSQL(def.sql);
        addFields(*query, def.fields);
        return query;
    };
    qryEmpresa = build(CsosnDefinition::qryEmpresa());
    qryInscEsta = build(CsosnDefinition::qryInscEsta());
    qryTipoOper = build(CsosnDefinition::qryTipoOper());
    qryGrupFisc = build(CsosnDefinition::qryGrupFisc());
    qryProduto = build(CsosnDefinition::qryProduto());
    // The only one of the eight queries that gets no data source below, as no lookup button lists
    // its rows.
    qryValidProduto = build(CsosnDefinition::qryValidProduto());
    qryCstIbsCbs = build(CsosnDefinition::qryCstIbsCbs());
    qryClassTrib = build(CsosnDefinition::qryClassTrib());
    // DSGRUPOFISC carries no edit mask: a three-digit mask ("999;0; ") on a description cut
    // every group's text to three letters in the group list.

    auto source = [](TClientDataSet* dataSet) {
        // The source is handed a plain pointer to its query. Class members are destroyed in
        // reverse order of declaration, and the sources are declared after the queries, so each
        // source goes before the query it points to. Keep that order in the header.
        auto dataSource = std::make_unique<TDataSource>();
        dataSource->SetDataSet(dataSet);
        return dataSource;
    };
    dtsEmpresa = source(qryEmpresa.get());
    dtsInscrEstad = source(qryInscEsta.get());
    dtsTipoOperac = source(qryTipoOper.get());
    dtsGrupFisc = source(qryGrupFisc.get());
    dtsProduto = source(qryProduto.get());
    dtsCstIbsCbs = source(qryCstIbsCbs.get());
    dtsClassTrib = source(qryClassTrib.get());
}

void TfrmCSOSN::buildHeader() {
    panCabecalho = new TPanel(this, QStringLiteral("panCabecalho"));
    panCabecalho->SetHeight(CsosnDefinition::kHeaderHeight);
    AddTopPanel(panCabecalho);
    panCabecalho->SetTabOrder(0);

    lblEmpresa = rowLabel(panCabecalho, QStringLiteral("lblEmpresa"), QStringLiteral("Empresa"));
    edtCdEmpresa = new TEdit(panCabecalho, QStringLiteral("edtCdEmpresa"));
    // A VCL-style mask: up to two digits, with a blank where none is typed, so a one-digit code is
    // accepted too.
    edtCdEmpresa->SetEditMask(QStringLiteral("99;0; "));
    edtCdEmpresa->SetMaxLength(CsosnFields::size(CsosnFields::CDEMPRESA));
    place(edtCdEmpresa);
    edtCdEmpresa->SetColor(clInfoBk);
    edtCdEmpresa->SetTabOrder(0);
    btpEmpresa = lookupButton(panCabecalho, QStringLiteral("btpEmpresa"), QStringLiteral("Empresa"),
                              dtsEmpresa.get(), QStringLiteral("Não há empresa cadastrada."));
    place(btpEmpresa);
    btpEmpresa->SetTabOrder(1);
    edtNmEmpresa = new TEdit(panCabecalho, QStringLiteral("edtNmEmpresa"));
    place(edtNmEmpresa);
    edtNmEmpresa->SetTabOrder(2);
    // The name box keeps a number in the tab sequence, so the header counts from 0 to 8 without a
    // gap, but Tab passes over it: from btpEmpresa (1) the focus goes to edtInscEsta (3).
    makeNameDisplay(edtNmEmpresa);

    lblInscEsta =
        rowLabel(panCabecalho, QStringLiteral("lblInscEsta"), QStringLiteral("Inscrição Estadual"));
    edtInscEsta = new TEdit(panCabecalho, QStringLiteral("edtInscEsta"));
    edtInscEsta->SetMaxLength(CsosnFields::size(CsosnFields::CDINSCESTA));
    place(edtInscEsta);
    edtInscEsta->SetTabOrder(3);
    // Uses the same data source as btpInscrEstad on the form page, so both buttons list the rows
    // of qryInscEsta. A change to that query's rows or fields affects both lookups.
    btpPesqInscEsta = lookupButton(
        panCabecalho, QStringLiteral("btpPesqInscEsta"), QStringLiteral("Inscrição Estadual"),
        dtsInscrEstad.get(),
        QStringLiteral("Não há inscrição estadual cadastrada para a empresa informada."));
    place(btpPesqInscEsta);
    btpPesqInscEsta->SetTabOrder(4);

    lblEntSai =
        rowLabel(panCabecalho, QStringLiteral("lblEntSai"), QStringLiteral("Entrada/Saída"));
    cbbEntSai = new TComboBox(panCabecalho, QStringLiteral("cbbEntSai"));
    // These captions are also data: direction() takes the first letter of the choice, so Entrada
    // gives E and Saída gives S. Rewording or translating them would change that code.
    cbbEntSai->SetItems({QStringLiteral("Entrada"), QStringLiteral("Saída")});
    place(cbbEntSai);
    cbbEntSai->SetColor(clInfoBk);
    cbbEntSai->SetTabOrder(5);

    lblTipoOper =
        rowLabel(panCabecalho, QStringLiteral("lblTipoOper"), QStringLiteral("Tipo de Operação"));
    edtCdTipoOper = new TEdit(panCabecalho, QStringLiteral("edtCdTipoOper"));
    edtCdTipoOper->SetEditMask(QStringLiteral("99;0; "));
    edtCdTipoOper->SetMaxLength(CsosnFields::size(CsosnFields::CDTIPOOPER));
    place(edtCdTipoOper);
    edtCdTipoOper->SetColor(clInfoBk);
    edtCdTipoOper->SetTabOrder(6);
    btpTipoOper = lookupButton(panCabecalho, QStringLiteral("btpTipoOper"),
                               QStringLiteral("Tipo de Operação"), dtsTipoOperac.get(),
                               QStringLiteral("Não há tipo de operação cadastrado."));
    place(btpTipoOper);
    btpTipoOper->SetTabOrder(7);
    edtNmTipoOper = new TEdit(panCabecalho, QStringLiteral("edtNmTipoOper"));
    place(edtNmTipoOper);
    edtNmTipoOper->SetTabOrder(8);
    makeNameDisplay(edtNmTipoOper);
}

void TfrmCSOSN::buildDataSheet() {
    // The standard form's own grid is put out of use, disabled as well as hidden, and dbgSitTrib
    // takes over the data sheet page in its place.
    dbgPadrao->SetEnabled(false);
    dbgPadrao->SetVisible(false);

    dbgSitTrib = new TDBSortGrid(scbFolhaDados->Content(), QStringLiteral("dbgSitTrib"));
    dbgSitTrib->SetAlign(alClient);
    dbgSitTrib->setFrameShape(QFrame::NoFrame);
    dbgSitTrib->SetColor(clInfoBk);
    // The grid shares dtsPadrao with the form page, so moving to another row here also changes the
    // record shown there.
    dbgSitTrib->SetDataSource(dtsPadrao.get());
    for (const CsosnDefinition::GridColumn& column : CsosnDefinition::gridColumns())
        dbgSitTrib->AddColumn(column.field, column.width);
    dbgSitTrib->SetFillColumns(CsosnDefinition::gridFillColumns());
    dbgSitTrib->NoSortFields = CsosnDefinition::unorderableFields();

    // dbtNome is a control of the standard form. Its text for NMPRODUTO passes through the field's
    // OnGetText handler assigned in wireEvents, so it may differ from the stored value.
    dbtNome->SetDataField(Field::NMPRODUTO);

    // Beside the filter: the assignments that hold on a date (today at first), or all.
    cbbVigencia = new TComboBox(panFiltro, QStringLiteral("cbbVigencia"));
    // Only the list of choices is filled here; neither a choice nor a date is selected at this
    // point.
    cbbVigencia->SetItems(CsosnDefinition::validityChoices());
    cbbVigencia->SetHint(QStringLiteral("Mostra só as CSOSN vigentes na data, ou todas"));
    place(cbbVigencia);
    edtDtVigencia = new TEdit(panFiltro, QStringLiteral("edtDtVigencia"));
    // The same mask that wireEvents gives to DTINIVIG and DTFIMVIG, so dates are typed alike in
    // the filter and in the record.
    edtDtVigencia->SetEditMask(CsosnDefinition::kDateMask);
    edtDtVigencia->SetHint(QStringLiteral("Data em que as CSOSN mostradas estão vigentes"));
    place(edtDtVigencia);
}

void TfrmCSOSN::buildFormPage() {
    grbSitTrib = new TGroupBox(scbFormulario->Content(), QStringLiteral("grbSitTrib"));
    place(grbSitTrib);
    // Each data-bound box on this page uses this source and so edits the current record of
    // cdsCSOSN. The lookup buttons differ: each has the source of its own query.
    TDataSource* source = dtsPadrao.get();

    lblInscrEstadual = rowLabel(grbSitTrib, QStringLiteral("lblInscrEstadual"),
                                QStringLiteral("Inscrição Estadual"));
    dbeCdInscEsta = new TDBEdit(grbSitTrib, QStringLiteral("dbeCdInscEsta"));
    dbeCdInscEsta->SetDataSource(source);
    dbeCdInscEsta->SetDataField(Field::CDINSCESTA);
    dbeCdInscEsta->SetCharCase(ecUpperCase);
    dbeCdInscEsta->SetColor(clInfoBk);
    place(dbeCdInscEsta);
    dbeCdInscEsta->SetTabOrder(0);
    btpInscrEstad = lookupButton(
        grbSitTrib, QStringLiteral("btpInscrEstad"), QStringLiteral("Inscrição Estadual"),
        dtsInscrEstad.get(),
        QStringLiteral("Não há inscrição estadual cadastrada para a empresa informada."));
    place(btpInscrEstad);
    btpInscrEstad->SetTabOrder(1);

    lblProduto = rowLabel(grbSitTrib, QStringLiteral("lblProduto"), QStringLiteral("Produto"));
    dbeCdProduto = new TDBEdit(grbSitTrib, QStringLiteral("dbeCdProduto"));
    dbeCdProduto->SetDataSource(source);
    // The box edits CDARVPROD, whereas the lookup beside it names CDPRODUTO as its code field. The
    // two are separate fields, so the typed text must not be taken for a CDPRODUTO value.
    dbeCdProduto->SetDataField(Field::CDARVPROD);
    place(dbeCdProduto);
    dbeCdProduto->SetTabOrder(2);
    btpProduto = lookupButton(grbSitTrib, QStringLiteral("btpProduto"), QStringLiteral("Produto"),
                              dtsProduto.get(), QStringLiteral("Não há produto cadastrado."));
    // The only lookup on this screen set up as a tree. Its level, code and name fields are given
    // by name, so the definition of qryProduto has to keep supplying all three.
    btpProduto->SetTreeSearch(true);
    btpProduto->SetLevelField(Field::CDNVPRODUTO);
    btpProduto->SetCodeField(Field::CDPRODUTO);
    btpProduto->SetNameField(Field::NMPRODUTO);
    btpProduto->SetSearchByKey(true);
    place(btpProduto);
    btpProduto->SetTabOrder(3);
    dbeNmProduto = new TDBEdit(grbSitTrib, QStringLiteral("dbeNmProduto"));
    dbeNmProduto->SetDataSource(source);
    dbeNmProduto->SetDataField(Field::NMPRODUTO);
    // Unlike the names in the header, this one is bound to a field of the record. Read-only keeps
    // the box from writing to that field even if it is ever enabled.
    dbeNmProduto->SetReadOnly(true);
    place(dbeNmProduto);
    dbeNmProduto->SetTabOrder(4);
    makeNameDisplay(dbeNmProduto);

    lblGrupfisc =
        rowLabel(grbSitTrib, QStringLiteral("lblGrupfisc"), QStringLiteral("Grupo Fiscal"));
    dbeCdGrupFisc = new TDBEdit(grbSitTrib, QStringLiteral("dbeCdGrupFisc"));
    dbeCdGrupFisc->SetDataSource(source);
    dbeCdGrupFisc->SetDataField(Field::CDGRUPOFISC);
    place(dbeCdGrupFisc);
    dbeCdGrupFisc->SetTabOrder(5);
    btnCdGrupfisc =
        lookupButton(grbSitTrib, QStringLiteral("btnCdGrupfisc"), QStringLiteral("Grupo Fiscal"),
                     dtsGrupFisc.get(), QStringLiteral("Não há grupo fiscal cadastrado."));
    place(btnCdGrupfisc);
    btnCdGrupfisc->SetTabOrder(6);
    dbeNMGrupFisc = new TDBEdit(grbSitTrib, QStringLiteral("dbeNMGrupFisc"));
    dbeNMGrupFisc->SetDataSource(source);
    dbeNMGrupFisc->SetDataField(Field::DSGRUPOFISC);
    dbeNMGrupFisc->SetReadOnly(true);
    place(dbeNMGrupFisc);
    dbeNMGrupFisc->SetTabOrder(8);
    makeNameDisplay(dbeNMGrupFisc);

    bvlInscProd = new TBevel(grbSitTrib, QStringLiteral("bvlInscProd"), TBevel::bsTopLine);
    place(bvlInscProd);

    // The field holds a letter, not a boolean: ticked writes S and cleared writes N. The box edits
    // IDCSOSNINTEREST, while the display text hooked in wireEvents belongs to another field,
    // IDINTEREST.
    chbOperaInter = new TDBCheckBox(grbSitTrib, QStringLiteral("chbOperaInter"),
                                    QStringLiteral("Operação Interestadual"));
    chbOperaInter->SetDataSource(source);
    chbOperaInter->SetDataField(Field::IDCSOSNINTEREST);
    chbOperaInter->ValueChecked = QStringLiteral("S");
    chbOperaInter->ValueUnchecked = QStringLiteral("N");
    chbOperaInter->SetFontBold(true);
    place(chbOperaInter);
    chbOperaInter->SetTabOrder(7);

    lblVigencia = rowLabel(grbSitTrib, QStringLiteral("lblVigencia"), QStringLiteral("Vigência"));
    // No mask or conversion is set on the two date boxes: both sit on the fields DTINIVIG and
    // DTFIMVIG and are assigned in wireEvents.
    dbeDtIniVig = new TDBEdit(grbSitTrib, QStringLiteral("dbeDtIniVig"));
    dbeDtIniVig->SetDataSource(source);
    dbeDtIniVig->SetDataField(Field::DTINIVIG);
    dbeDtIniVig->SetHint(QStringLiteral("Primeiro dia da vigência (vazio: desde sempre)"));
    place(dbeDtIniVig);
    dbeDtIniVig->SetTabOrder(8);
    // Made directly instead of through rowLabel, so the word between the two dates is not bold
    // like the row captions.
    lblVigenciaAte = new TLabel(grbSitTrib, QStringLiteral("lblVigenciaAte"), QStringLiteral("a"));
    place(lblVigenciaAte);
    dbeDtFimVig = new TDBEdit(grbSitTrib, QStringLiteral("dbeDtFimVig"));
    dbeDtFimVig->SetDataSource(source);
    dbeDtFimVig->SetDataField(Field::DTFIMVIG);
    dbeDtFimVig->SetHint(QStringLiteral("Último dia da vigência (vazio: sem fim)"));
    place(dbeDtFimVig);
    dbeDtFimVig->SetTabOrder(8);

    lblCdSitTrib = rowLabel(grbSitTrib, QStringLiteral("lblCdSitTrib"), QStringLiteral("CSOSN"));
    dcbCSOSN = new TDBComboBox(grbSitTrib, QStringLiteral("dcbCSOSN"));
    dcbCSOSN->SetItems(CsosnDefinition::csosnCodeList());
    dcbCSOSN->SetDataSource(source);
    dcbCSOSN->SetDataField(Field::CDFISCOPERSN);
    dcbCSOSN->SetColor(clInfoBk);
    place(dcbCSOSN);
    dcbCSOSN->SetTabOrder(9);

    lblCstIbsCbs =
        rowLabel(grbSitTrib, QStringLiteral("lblCstIbsCbs"), QStringLiteral("CST IBS/CBS"));
    dbeCdCstIbsCbs = new TDBEdit(grbSitTrib, QStringLiteral("dbeCdCstIbsCbs"));
    dbeCdCstIbsCbs->SetDataSource(source);
    dbeCdCstIbsCbs->SetDataField(Field::CDCSTIBSCBS);
    place(dbeCdCstIbsCbs);
    dbeCdCstIbsCbs->SetTabOrder(10);
    btpCstIbsCbs =
        lookupButton(grbSitTrib, QStringLiteral("btpCstIbsCbs"), QStringLiteral("CST IBS/CBS"),
                     dtsCstIbsCbs.get(), QStringLiteral("Não há CST IBS/CBS vigente."));
    place(btpCstIbsCbs);
    btpCstIbsCbs->SetTabOrder(11);
    dbeDsCstIbsCbs = new TDBEdit(grbSitTrib, QStringLiteral("dbeDsCstIbsCbs"));
    dbeDsCstIbsCbs->SetDataSource(source);
    dbeDsCstIbsCbs->SetDataField(Field::DSCSTIBSCBS);
    dbeDsCstIbsCbs->SetReadOnly(true);
    place(dbeDsCstIbsCbs);
    dbeDsCstIbsCbs->SetTabOrder(12);
    makeNameDisplay(dbeDsCstIbsCbs);

    lblClassTrib = rowLabel(grbSitTrib, QStringLiteral("lblClassTrib"),
                            QStringLiteral("Classificação Tributária"));
    dbeCdClassTrib = new TDBEdit(grbSitTrib, QStringLiteral("dbeCdClassTrib"));
    dbeCdClassTrib->SetDataSource(source);
    dbeCdClassTrib->SetDataField(Field::CDCLASSTRIB);
    place(dbeCdClassTrib);
    dbeCdClassTrib->SetTabOrder(13);
    // What this lookup can offer depends on the CST IBS/CBS of the same record, as its empty-list
    // text tells the user. The two codes therefore have to be treated as a pair when either
    // changes.
    btpClassTrib = lookupButton(
        grbSitTrib, QStringLiteral("btpClassTrib"), QStringLiteral("Classificação Tributária"),
        dtsClassTrib.get(),
        QStringLiteral("Não há classificação tributária vigente para o CST IBS/CBS informado."));
    place(btpClassTrib);
    btpClassTrib->SetTabOrder(14);
    dbeDsClassTrib = new TDBEdit(grbSitTrib, QStringLiteral("dbeDsClassTrib"));
    dbeDsClassTrib->SetDataSource(source);
    dbeDsClassTrib->SetDataField(Field::DSCLASSTRIB);
    dbeDsClassTrib->SetReadOnly(true);
    place(dbeDsClassTrib);
    dbeDsClassTrib->SetTabOrder(15);
    makeNameDisplay(dbeDsClassTrib);
    // Made after the controls it receives exist and have their designed bounds from place(). No
    // pointer to it is kept here, so later code in this class has no handle to change its list; a
    // control to be added must be named in this call.
    new FormPageFit(scbFormulario, grbSitTrib,
                    {dbeNmProduto, bvlInscProd, dcbCSOSN, dbeDsCstIbsCbs, dbeDsClassTrib});
}

void TfrmCSOSN::buildMessagePage() {
    tshMensagem =
        new TTabSheet(pgcPadrao, QStringLiteral("tshMensagem"), QStringLiteral("Mensagem"));
    // Without a tab the user cannot click their way here; the page is shown by code, as in
    // mnuMensagemClick.
    tshMensagem->SetTabVisible(false);
    panMensagem = new TPanel(tshMensagem, QStringLiteral("panMensagem"));
    // Panel, scroll box and grid each fill their parent, which is why none of them is placed from
    // the definition's bounds.
    panMensagem->SetAlign(alClient);
    scbMensagem = new TScrollBox(panMensagem, QStringLiteral("scbMensagem"));
    scbMensagem->SetAlign(alClient);
    dbgMensagem = new TDBSortGrid(scbMensagem->Content(), QStringLiteral("dbgMensagem"));
    dbgMensagem->SetAlign(alClient);
    dbgMensagem->SetEditing(true);
    dbgMensagem->AddColumn(QStringLiteral("DSMENSCST"), 471);
}

// The lambdas adapt the form's private handlers to the events of the components. Each event is a
// plain assignment, so assigning it again elsewhere replaces the handler set here instead of
// adding to it. The entries made by buildBulkWork and buildRuleWindows are not wired here.
void TfrmCSOSN::wireEvents() {
    netCSOSN->OnBeforeConnect = [this](TNetConnection& s) { netCSOSNBeforeConnect(s); };

    cdsCSOSN->BeforePost = [this](TClientDataSet& ds) { cdsCSOSNBeforePost(ds); };
    cdsCSOSN->AfterPost = [this](TClientDataSet& ds) { cdsCSOSNAfterPost(ds); };
    cdsCSOSN->AfterCancel = [this](TClientDataSet& ds) { cdsCSOSNAfterCancel(ds); };
    cdsCSOSN->AfterDelete = [this](TClientDataSet& ds) { cdsCSOSNAfterDelete(ds); };
    cdsCSOSN->AfterScroll = [this](TClientDataSet& ds) { cdsCSOSNAfterScroll(ds); };
    // Edit and insert share one handler, which runs before the user has typed anything. That is
    // the moment at which the codes the record started with, kept in ibsCbsAtStart_, can still be
    // told from codes chosen anew.
    cdsCSOSN->AfterEdit = [this](TClientDataSet& ds) { cdsCSOSNAfterEditOrInsert(ds); };
    cdsCSOSN->AfterInsert = [this](TClientDataSet& ds) { cdsCSOSNAfterEditOrInsert(ds); };

    // Turns a member function into a text handler for a field. The inner lambda copies both this
    // and the member pointer, so the result stays valid after this local helper is gone.
    auto getText = [this](void (TfrmCSOSN::*handler)(TField&, QString&, bool)) {
        return [this, handler](TField& f, QString& t, bool d) { (this->*handler)(f, t, d); };
    };
    cdsCSOSN->FieldByName(Field::NMPRODUTO).OnGetText =
        getText(&TfrmCSOSN::cdsCSOSNNMPRODUTOGetText);
    cdsCSOSN->FieldByName(Field::CDFISCOPERSN).OnGetText =
        getText(&TfrmCSOSN::cdsCSOSNCDFISCOPERSNGetText);
    cdsCSOSN->FieldByName(Field::GRUPOFISC).OnGetText =
        getText(&TfrmCSOSN::cdsCSOSNGRUPOFISCGetText);
    cdsCSOSN->FieldByName(Field::IDINTEREST).OnGetText =
        getText(&TfrmCSOSN::cdsCSOSNIDINTERESTGetText);
    // The only display text hooked on a lookup query instead of cdsCSOSN; it belongs to the rows
    // listed by the two state registration lookups.
    qryInscEsta->FieldByName(Field::NRINSJURIEST).OnGetText =
        getText(&TfrmCSOSN::qryInscEstaNRINSJURIESTGetText);
    // This field has handlers in both directions: OnGetText gives the text shown and OnSetText
    // takes the text entered. A change to the form of one has to be matched in the other.
    cdsCSOSN->FieldByName(Field::CDFISCOPERSN).OnSetText = [this](TField& f, const QString& t) {
        cdsCSOSNCDFISCOPERSNSetText(f, t);
    };
    // These addresses hold only as long as cdsCSOSN keeps the same field objects. If the data set
    // is ever replaced or its fields are rebuilt, both pointers must be looked up again, because
    // the validity filter reads through them for each record.
    startField_ = &cdsCSOSN->FieldByName(Field::DTINIVIG);
    endField_ = &cdsCSOSN->FieldByName(Field::DTFIMVIG);
    for (const QLatin1String name : {Field::DTINIVIG, Field::DTFIMVIG}) {
        TField& date = cdsCSOSN->FieldByName(name);
        date.SetEditMask(CsosnDefinition::kDateMask);  // typed as dd/mm/aaaa, kept as ISO
        // The field keeps 2025-03-01 and the box shows 01/03/2025. ISO matters because the
        // validity filter compares dates as texts: 2024-12-31 sorts before 2025-03-01, while
        // 31/12/2024 would sort after 01/03/2025.
        date.OnGetText = getText(&TfrmCSOSN::cdsCSOSNVigenciaGetText);
        date.OnSetText = [this](TField& f, const QString& t) { cdsCSOSNVigenciaSetText(f, t); };
    }
    dbeDtIniVig->OnExit = [this](QObject* s) { dbeDtIniVigExit(s); };
    dbeDtFimVig->OnExit = [this](QObject* s) { dbeDtFimVigExit(s); };
    cbbVigencia->OnChange = [this](QObject* s) { cbbVigenciaChange(s); };
    // OnChange can run with a date only half typed, such as 01/0, so its handler has to cope with
    // incomplete text; OnExit sees the text as the user leaves it.
    edtDtVigencia->OnChange = [this](QObject* s) { edtDtVigenciaChange(s); };
    edtDtVigencia->OnExit = [this](QObject* s) { edtDtVigenciaExit(s); };
    mnuProgramarMudanca->OnClick = [this](QObject* s) { mnuProgramarMudancaClick(s); };

    // These two concern the header as a whole and are tied to loading the records, whereas the
    // exits of the single boxes below deal with one code each.
    panCabecalho->OnEnter = [this](QObject* s) { panCabecalhoEnter(s); };
    panCabecalho->OnExit = [this](QObject* s) { panCabecalhoExit(s); };
    edtCdEmpresa->OnExit = [this](QObject* s) { edtCdEmpresaExit(s); };
    edtCdEmpresa->OnChange = [this](QObject* s) { edtCdEmpresaChange(s); };
    edtCdTipoOper->OnExit = [this](QObject* s) { edtCdTipoOperExit(s); };
    edtCdTipoOper->OnChange = [this](QObject* s) { edtCdTipoOperChange(s); };
    cbbEntSai->OnChange = [this](QObject* s) { cbbEntSaiChange(s); };
    // The key arrives by reference, so the handler can alter it before the box takes it.
    edtInscEsta->OnKeyPress = [this](QObject* s, QChar& k) { edtInscEstaKeyPress(s, k); };

    // The bool of a before-search handler is its cancel flag, passed by reference: setting it
    // stops the search from going ahead.
    btpEmpresa->OnBeforePesq = [this](QObject* s, bool& b) { btpEmpresaBeforePesq(s, b); };
    btpEmpresa->OnAfterPesq = [this](QObject* s) { btpEmpresaAfterPesq(s); };
    btpTipoOper->OnBeforePesq = [this](QObject* s, bool& b) { btpTipoOperBeforePesq(s, b); };
    btpTipoOper->OnAfterPesq = [this](QObject* s) { btpTipoOperAfterPesq(s); };
    // Both registration lookups share one before-search handler, as they list the same query.
    // Their after-search handlers differ because one choice goes to the header's filter and the
    // other to the record being edited.
    btpPesqInscEsta->OnBeforePesq = [this](QObject* s, bool& b) { btpInscrEstadBeforePesq(s, b); };
    btpPesqInscEsta->OnAfterPesq = [this](QObject* s) { btpPesqInscEstaAfterPesq(s); };
    btpInscrEstad->OnBeforePesq = [this](QObject* s, bool& b) { btpInscrEstadBeforePesq(s, b); };
    btpInscrEstad->OnAfterPesq = [this](QObject* s) { btpInscrEstadAfterPesq(s); };
    btpProduto->OnBeforePesq = [this](QObject* s, bool& b) { btpProdutoBeforePesq(s, b); };
    btpProduto->OnAfterPesq = [this](QObject* s) { btpProdutoAfterPesq(s); };
    btnCdGrupfisc->OnBeforePesq = [this](QObject* s, bool& b) { btnCdGrupfiscBeforePesq(s, b); };
    btnCdGrupfisc->OnAfterPesq = [this](QObject* s) { btnCdGrupfiscAfterPesq(s); };
    btpCstIbsCbs->OnBeforePesq = [this](QObject* s, bool& b) { btpCstIbsCbsBeforePesq(s, b); };
    btpCstIbsCbs->OnAfterPesq = [this](QObject* s) { btpCstIbsCbsAfterPesq(s); };
    btpClassTrib->OnBeforePesq = [this](QObject* s, bool& b) { btpClassTribBeforePesq(s, b); };
    btpClassTrib->OnAfterPesq = [this](QObject* s) { btpClassTribAfterPesq(s); };

    dbeCdInscEsta->OnKeyPress = [this](QObject* s, QChar& k) { dbeCdInscEstaKeyPress(s, k); };
    dbeCdInscEsta->OnExit = [this](QObject* s) { dbeCdInscEstaExit(s); };
    // Product, fiscal group, CST and classification each hook two moments: OnChange, when the
    // description beside the code may no longer match, and OnExit, when the code is complete. The
    // registration box has no description, so it hooks key presses and the exit only.
    dbeCdProduto->OnChange = [this](QObject* s) { dbeCdProdutoChange(s); };
    dbeCdProduto->OnExit = [this](QObject* s) { dbeCdProdutoExit(s); };
    dbeCdGrupFisc->OnChange = [this](QObject* s) { dbeCdGrupFiscChange(s); };
    dbeCdGrupFisc->OnExit = [this](QObject* s) { dbeCdGrupFiscExit(s); };
    dbeCdCstIbsCbs->OnChange = [this](QObject* s) { dbeCdCstIbsCbsChange(s); };
    dbeCdCstIbsCbs->OnExit = [this](QObject* s) { dbeCdCstIbsCbsExit(s); };
    dbeCdClassTrib->OnChange = [this](QObject* s) { dbeCdClassTribChange(s); };
    dbeCdClassTrib->OnExit = [this](QObject* s) { dbeCdClassTribExit(s); };

    sbtExcRap->OnClick = [this](QObject* s) { sbtExcRapClick(s); };
    // Passes the toolbar button as sender, so the handler sees the same sender whether the
    // deletion starts from the menu or from the toolbar.
    mnuExcRap->OnClick = [this](QObject*) { sbtExcRapClick(sbtExcRap); };
    mnuHistorico->OnClick = [this](QObject* s) { mnuHistoricoClick(s); };
    // Hands on just the field name, which keeps TColumn out of the form's header.
    dbgSitTrib->OnTitleClick = [this](const TColumn& column) {
        dbgSitTribTitleClick(column.FieldName);
    };
}
