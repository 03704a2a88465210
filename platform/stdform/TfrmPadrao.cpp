/*
 * Builds the standard window of a data screen: menus, toolbar, a list page and a form page, a
 * filter box, a navigator, and the handlers that insert, edit, delete, sort, search and export.
 * The bound controls hang on one TDataSource, dtsPadrao, whose notices drive the enabled actions,
 * the record count and the resuming of a waiting filter. Menu items and buttons share handlers,
 * which act on whatever data set dtsPadrao holds, possibly none. The constructor builds the parts
 * before it wires events and shortcuts to them; the remembered layout comes back at the first show
 * and is saved at close.
 */
#include "TfrmPadrao.h"

#include "HostSession.h"
#include "IncrementalFilter.h"

#include "DialogService.h"
#include "Exception.h"
#include "ExportWithProgress.h"
#include "GridExportRows.h"
#include "TAlignLayout.h"
#include "TApplication.h"
#include "TBtnPesquisa.h"
#include "TButtonFlat.h"
#include "TClientDataSet.h"
#include "TComboBox.h"
#include "TDBGridModel.h"
#include "TDBNavigator.h"
#include "TDBSortGrid.h"
#include "TDBText.h"
#include "TDataSource.h"
#include "TEdit.h"
#include "TField.h"
#include "TFocusManager.h"
#include "TLabel.h"
#include "TMainMenu.h"
#include "TMenuItem.h"
#include "TMessages.h"
#include "TPageControl.h"
#include "TPanel.h"
#include "TPopupMenu.h"
#include "TScrollBox.h"
#include "TTabSheet.h"
#include "TWindowMemory.h"
#include "TextSearch.h"
#include "UiRoutines.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
// An insert counts as editing too, since both states hold changes not yet posted. Null gives
// false, so callers can pass dataSet() unchecked.
bool editing(const TClientDataSet* ds) {
    return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}
}  // namespace

// The order of the build calls matters: buildNavigator attaches the pop-up from buildMenus to the
// grid from buildPages, wireEvents and bindShortcuts reach into the parts made before them, and
// UpdateActions at the end sets the enabled state of items, buttons and the filter box, so they
// must all exist.
TfrmPadrao::TfrmPadrao(QWidget* owner)
    : TForm(owner),
      dtsPadrao(std::make_unique<TDataSource>()),
      msgMensagensPadroes(std::make_unique<TMessages>(QStringLiteral("msgMensagensPadroes"))) {
    // Also the key under which TWindowMemory keeps this window's geometry, header and grid layout.
    // A screen that sets its own name has to do so before the first show, where Recall reads by
    // it.
    setObjectName(QStringLiteral("frmPadrao"));
    resize(640, 480);
    // Each entry is a key, a bar and the text; Msg and ShowMsg are called with the key, so a key
    // renamed here must change at its callers as well.
    msgMensagensPadroes->SetEntries({
        QStringLiteral("Canc|Deseja cancelar as alterações?"),
        QStringLiteral("Excl|Confirma a exclusão do registro?"),
        QStringLiteral("NReg|Não há registros."),
        QStringLiteral("NCampo|Não há campos para ordenar."),
        QStringLiteral("NDados|Não há dados abertos nesta tela."),
    });
    TAlignLayout::on(this);
    buildMenus();
    buildToolbar();
    buildPages();
    buildNavigator();
    wireEvents();
    bindShortcuts();
    UpdateActions();
}

// The unique_ptr members delete a TDataSource and a TMessages, which needs their full types; the
// includes of this file supply them.
TfrmPadrao::~TfrmPadrao() = default;

// Null until the screen connects a data set to dtsPadrao. Code that runs on notices or on painting
// the state checks for that; click handlers that cannot go on without data use requireDataSet.
TClientDataSet* TfrmPadrao::dataSet() const {
    return dtsPadrao->DataSet();
}

// For handlers that make no sense without data: raises the NDados message instead of returning
// null, so the caller can use the reference at once.
TClientDataSet& TfrmPadrao::requireDataSet() const {
    TClientDataSet* ds = dataSet();
    if (!ds)
        throw Exception(msgMensagensPadroes->Msg(QStringLiteral("NDados")));
    return *ds;
}

// Creates the items without handlers or keys; wireEvents and bindShortcuts add those later.
// layout() is used unchecked here, so the window must already have its layout when this runs.
void TfrmPadrao::buildMenus() {
    mnuMenu = new TMainMenu(this, QStringLiteral("mnuMenu"));
    layout()->setMenuBar(mnuMenu);
    mnuOperacao = mnuMenu->Add(
        new TMenuItem(this, QStringLiteral("mnuOperacao"), QStringLiteral("&Operação")));
    mnuFormulario = mnuOperacao->Add(
        new TMenuItem(this, QStringLiteral("mnuFormulario"), QStringLiteral("&Formulário")));
    mnuFolhaDados = mnuOperacao->Add(
        new TMenuItem(this, QStringLiteral("mnuFolhaDados"), QStringLiteral("Folha de &Dados")));
    mnuFormulario->SetChecked(false);
    mnuFolhaDados->SetChecked(false);
    mnuManutencao = mnuMenu->Add(
        new TMenuItem(this, QStringLiteral("mnuManutencao"), QStringLiteral("&Manutenção")));
    mnuIncluir = mnuManutencao->Add(
        new TMenuItem(this, QStringLiteral("mnuIncluir"), QStringLiteral("&Incluir")));
    mnuAlterar = mnuManutencao->Add(
        new TMenuItem(this, QStringLiteral("mnuAlterar"), QStringLiteral("&Alterar")));
    mnuExcluir = mnuManutencao->Add(
        new TMenuItem(this, QStringLiteral("mnuExcluir"), QStringLiteral("&Excluir")));
    mnuProcurar = mnuManutencao->Add(
        new TMenuItem(this, QStringLiteral("mnuProcurar"), QStringLiteral("&Procurar")));
    mnuVerificar = mnuManutencao->Add(
        new TMenuItem(this, QStringLiteral("mnuVerificar"), QStringLiteral("&Verificar")));
    mnuCancelar = mnuManutencao->Add(
        new TMenuItem(this, QStringLiteral("mnuCancelar"), QStringLiteral("&Cancelar")));
    mnuConfirmar = mnuManutencao->Add(
        new TMenuItem(this, QStringLiteral("mnuConfirmar"), QStringLiteral("C&onfirmar")));
    // The screen's own actions beyond the maintenance ones, so that every tool button is also
    // a menu item.
    mnuTela = mnuMenu->Add(new TMenuItem(this, QStringLiteral("mnuTela"), QStringLiteral("&Tela")));
    mnuPesquisarCampo = mnuTela->Add(new TMenuItem(this, QStringLiteral("mnuPesquisarCampo"),
                                                   QStringLiteral("&Pesquisar no campo")));
    mnuOrdenar =
        mnuTela->Add(new TMenuItem(this, QStringLiteral("mnuOrdenar"), QStringLiteral("O&rdenar")));
    mnuExportar = mnuTela->Add(
        new TMenuItem(this, QStringLiteral("mnuExportar"), QStringLiteral("&Exportar...")));
    mnuRestaurarPadrao = mnuTela->Add(new TMenuItem(this, QStringLiteral("mnuRestaurarPadrao"),
                                                    QStringLiteral("Restaurar o &padrão da tela")));
    mnuTela->Add(new TMenuItem(this, QStringLiteral("N2"), QStringLiteral("-")));
    mnuAjuda =
        mnuTela->Add(new TMenuItem(this, QStringLiteral("mnuAjuda"), QStringLiteral("A&juda")));
    mnuFechar =
        mnuTela->Add(new TMenuItem(this, QStringLiteral("mnuFechar"), QStringLiteral("&Fechar")));

    // Not attached to a grid yet: which grid the screen shows is known only in FormCreate.
    // mnuExportar sits in both menus as one object, so enabling or disabling it acts on both.
    pmnGrade = new TPopupMenu(this, QStringLiteral("pmnGrade"));
    pmnGrade->Add(mnuExportar);  // the same action as the menu's

    pmnNavegar = new TPopupMenu(this, QStringLiteral("pmnNavegar"));
    Proximo1 =
        pmnNavegar->Add(new TMenuItem(this, QStringLiteral("Proximo1"), QStringLiteral("Próximo")));
}

void TfrmPadrao::buildToolbar() {
    panMenu = new TPanel(this, QStringLiteral("panMenu"));
    panMenu->SetBevel(true);
    panMenu->SetHeight(29);
    panMenu->SetAlign(alTop);
    // One row of the toolbar table. The first member is the address of the window's own pointer,
    // through which the loop stores the button it creates.
    struct ButtonDef {
        TButtonFlat** button;
        const char* name;
        const char* hint;
        QStyle::StandardPixmap icon;
        int left;
    };
    // The left edges step by the button width of 21, so neighbours touch: 4, 25, 46 and so on up
    // to 151, which ends at 172. Help starts at 180, leaving a gap of 8 that sets the last group
    // apart; from there the step is 25, a gap of 4.
    const ButtonDef buttons[] = {
        {&sbtConfirmar, "sbtConfirmar", "Confirmar", QStyle::SP_DialogApplyButton, 4},
        {&sbtCancelar, "sbtCancelar", "Cancelar", QStyle::SP_DialogCancelButton, 25},
        {&sbtIncluir, "sbtIncluir", "Incluir", QStyle::SP_FileIcon, 46},
        {&sbtAlterar, "sbtAlterar", "Alterar", QStyle::SP_FileDialogDetailedView, 67},
        {&sbtExcluir, "sbtExcluir", "Excluir", QStyle::SP_TrashIcon, 88},
        {&sbtProcurar, "sbtProcurar", "Procurar", QStyle::SP_FileDialogContentsView, 109},
        {&sbtVerificar, "sbtVerificar", "Verificar", QStyle::SP_BrowserReload, 130},
        {&sbtOrdenar, "sbtOrdenar", "Ordenar", QStyle::SP_ToolBarVerticalExtensionButton, 151},
        {&sbtAjuda, "sbtAjuda", "Ajuda", QStyle::SP_DialogHelpButton, 180},
        {&sbtFechar, "sbtFechar", "Fechar", QStyle::SP_DialogCloseButton, 205},
        {&sbtImprimir, "sbtImprimir", "Imprimir", QStyle::SP_DriveFDIcon, 230},
    };
    for (const ButtonDef& s : buttons) {
        auto* button = new TButtonFlat(panMenu, QString::fromLatin1(s.name));
        button->SetHint(QString::fromUtf8(s.hint));
        button->SetGlyph(style()->standardIcon(s.icon));
        button->SetBounds(s.left, 4, 21, 21);
        *s.button = button;
    }
    // Has no caption until the screen gives it one; sbtAjudaClick adds its line about the screen
    // code only when there is a caption.
    lblCodTela = new TLabel(panMenu, QStringLiteral("lblCodTela"));
    lblCodTela->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblCodTela->SetFontBold(true);
    lblCodTela->SetWidth(90);
    lblCodTela->SetAlign(alRight);
}

void TfrmPadrao::buildPages() {
    pgcPadrao = new TPageControl(this, QStringLiteral("pgcPadrao"));
    pgcPadrao->SetAlign(alClient);
    // AddTopPanel numbers the header panels upwards from topPanels_, so 100 here, 101 for the
    // navigator and 102 for the filter keep those three behind the header as long as topPanels_
    // stays below 100.
    pgcPadrao->SetTabOrder(100);
    // The pages change from their menu items and tabs; a tab move goes on into the page, to a
    // control that takes the keys (the list after the header), instead of stopping on the tabs.
    pgcPadrao->SetTabStop(false);

    tshFolhaDados =
        new TTabSheet(pgcPadrao, QStringLiteral("tshFolhaDados"), QStringLiteral("Folha de Dados"));
    panDbgPadrao = new TPanel(tshFolhaDados, QStringLiteral("panDbgPadrao"));
    panDbgPadrao->SetAlign(alClient);
    scbFolhaDados = new TScrollBox(panDbgPadrao, QStringLiteral("scbFolhaDados"));
    scbFolhaDados->SetAlign(alClient);
    // The standard grid always exists, even on a screen that brings its own; BrowseGrid decides
    // which of them the rest of the code works with.
    dbgPadrao = new TDBSortGrid(scbFolhaDados->Content(), QStringLiteral("dbgPadrao"));
    dbgPadrao->SetAlign(alClient);
    dbgPadrao->SetDataSource(dtsPadrao.get());

    // Above the pages the filter (a filter that shows nothing leaves the pages disabled, the
    // box stays usable), under the grid the number of records shown. Tab reaches the filter
    // after the pages and the navigator.
    panFiltro = new TPanel(this, QStringLiteral("panFiltro"));
    panFiltro->SetHeight(28);
    panFiltro->SetAlign(alTop);
    panFiltro->SetTabOrder(102);
    lblFiltro = new TLabel(panFiltro, QStringLiteral("lblFiltro"), QStringLiteral("Filtrar:"));
    lblFiltro->SetBounds(6, 6, 50, 16);
    edtFiltro = new TEdit(panFiltro, QStringLiteral("edtFiltro"));
    edtFiltro->SetBounds(58, 3, 260, 22);
    edtFiltro->SetHint(
        QStringLiteral("Mostra só os registros que contêm o texto digitado (Ctrl+L)"));
    edtFiltro->setPlaceholderText(QStringLiteral("Digite para filtrar os registros"));
    edtFiltro->setClearButtonEnabled(true);
    // Belongs to the list page, not to the window, so it goes out of sight with the list when the
    // form page is active.
    lblRegistros = new TLabel(tshFolhaDados, QStringLiteral("lblRegistros"));
    lblRegistros->SetHeight(18);
    lblRegistros->setIndent(6);
    lblRegistros->SetAlign(alBottom);

    // Left empty here for the screen's own controls. Whatever is placed under this page gets the
    // Enter-moves-on behaviour of enterMovesFocus without further work.
    tshFormulario =
        new TTabSheet(pgcPadrao, QStringLiteral("tshFormulario"), QStringLiteral("Formulário"));
    panFormulario = new TPanel(tshFormulario, QStringLiteral("panFormulario"));
    panFormulario->SetAlign(alClient);
    scbFormulario = new TScrollBox(panFormulario, QStringLiteral("scbFormulario"));
    scbFormulario->SetAlign(alClient);
}

void TfrmPadrao::buildNavigator() {
    panNavigator = new TPanel(this, QStringLiteral("panNavigator"));
    panNavigator->SetBevel(true);
    panNavigator->SetHeight(28);
    panNavigator->SetAlign(alBottom);
    panNavigator->SetTabOrder(101);
    dbnPadrao = new TDBNavigator(panNavigator, QStringLiteral("dbnPadrao"));
    dbnPadrao->SetWidth(96);
    dbnPadrao->SetAlign(alRight);
    // The same source as the grid's, so moving with the navigator moves the list and the name
    // shown beside it.
    dbnPadrao->SetDataSource(dtsPadrao.get());
    dbtNome = new TDBText(panNavigator, QStringLiteral("dbtNome"));
    dbtNome->setIndent(6);
    dbtNome->SetAlign(alClient);
    dbtNome->SetDataSource(dtsPadrao.get());
    // Needs dbgPadrao, which is why the pages are built before the navigator. A screen's own grid
    // does not get this menu; FormCreate gives it pmnGrade instead.
    pmnNavegar->AttachTo(panNavigator);
    pmnNavegar->AttachTo(dbgPadrao);
}

// Connects the parts to the handlers. The handlers are called through lambdas that hold this
// window, so the parts must not raise these events after the window is gone.
void TfrmPadrao::wireEvents() {
    OnCreate = [this](QObject* sender) { FormCreate(sender); };
    OnCloseQuery = [this](QObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
    OnClose = [this](QObject* sender, TCloseAction& action) { FormClose(sender, action); };
    pgcPadrao->OnChanging = [this](QObject* sender, bool& allow) {
        pgcPadraoChanging(sender, allow);
    };
    pgcPadrao->OnChange = [this](QObject* sender) { pgcPadraoChange(sender); };
    dtsPadrao->OnStateChange = [this](TDataSource&) { dtsPadraoStateChange(nullptr); };
    // Another login may bring another role.
    connect(&HostSession::instance(), &HostSession::changed, this,
            [this] { dtsPadraoStateChange(nullptr); });
    // A reload or a deletion changes the records without a change of state: the actions that
    // need records follow them too.
    dtsPadrao->OnDataChange = [this](TDataSource&, TField* field) {
        // A notice with a field concerns one value of the current record, which cannot change
        // which actions apply, so the table in UpdateActions is not run for it.
        if (!field)
            UpdateActions();
    };
    // Separate from OnDataChange, which has a single handler: a listener is added beside the
    // others, so the count goes on working if a screen assigns its own handler there. Changes of
    // one field are passed over, as they leave the number of records alone.
    dtsPadrao->addListener([this](TDataSource::Notice notice, TField*) {
        if (notice != TDataSource::Notice::FieldChanged)
            updateRecordCount();
    });
    // A child of the window, so Qt deletes it with the window. It is created before the handlers
    // below can use it.
    filter_ = new IncrementalFilter(this);
    edtFiltro->OnChange = [this](QObject*) { ApplyFilter(); };
    // The clerk is about to filter: the records' texts are folded ahead, between events.
    edtFiltro->OnEnter = [this](QObject*) {
        // A closed or empty data set has no texts to fold, so entering the box then does nothing
        // and the first key folds what it needs.
        TClientDataSet* ds = dataSet();
        if (ds && ds->Active() && !ds->IsEmpty()) {
            // filterFields reads the columns of filterGrid_, which is still unset when the box
            // gets the focus before any filter was applied. applyFilter chooses the grid again
            // when it installs the record filter.
            if (!filterGrid_)
                filterGrid_ = BrowseGrid();
            // Returns at once: the folding runs in slices from a timer. Another focus later starts
            // it over from the first record, where texts already folded are at hand.
            filter_->Prepare(*ds, filterFields(*ds));
        }
    };
    // A search that ended while a record was edited is shown once the record is posted or
    // cancelled.
    dtsPadrao->addListener([this](TDataSource::Notice notice, TField*) {
        // This notice comes on entering an edit as well as on leaving it. That does no harm, since
        // Resume waits for the event under way to end and then looks again whether the data set is
        // in browse state.
        if (notice == TDataSource::Notice::StateChanged && filter_->Waiting())
            filter_->Resume();
    });

    const std::pair<TButtonFlat*, void (TfrmPadrao::*)(QObject*)> buttons[] = {
        {sbtConfirmar, &TfrmPadrao::sbtConfirmarClick},
        {sbtCancelar, &TfrmPadrao::sbtCancelarClick},
        {sbtIncluir, &TfrmPadrao::sbtIncluirClick},
        {sbtAlterar, &TfrmPadrao::sbtAlterarClick},
        {sbtExcluir, &TfrmPadrao::sbtExcluirClick},
        {sbtProcurar, &TfrmPadrao::sbtProcurarClick},
        {sbtVerificar, &TfrmPadrao::sbtVerificarClick},
        {sbtOrdenar, &TfrmPadrao::sbtOrdenarClick},
        {sbtAjuda, &TfrmPadrao::sbtAjudaClick},
        {sbtFechar, &TfrmPadrao::sbtFecharClick},
    };
    // The virtual call reaches the screen's handler when it overrides one.
    for (const auto& [button, handler] : buttons)
        button->OnClick = [this, h = handler](QObject* sender) { (this->*h)(sender); };

    // The maintenance items use the very handlers of the buttons, so a screen that overrides
    // sbtIncluirClick changes the button, the menu item and the Insert key together.
    const std::pair<TMenuItem*, void (TfrmPadrao::*)(QObject*)> items[] = {
        {mnuFolhaDados, &TfrmPadrao::mnuFolhaDadosClick},
        {mnuFormulario, &TfrmPadrao::mnuFormularioClick},
        {mnuIncluir, &TfrmPadrao::sbtIncluirClick},
        {mnuAlterar, &TfrmPadrao::sbtAlterarClick},
        {mnuExcluir, &TfrmPadrao::sbtExcluirClick},
        {mnuProcurar, &TfrmPadrao::sbtProcurarClick},
        {mnuVerificar, &TfrmPadrao::sbtVerificarClick},
        {mnuCancelar, &TfrmPadrao::sbtCancelarClick},
        {mnuConfirmar, &TfrmPadrao::sbtConfirmarClick},
        {mnuOrdenar, &TfrmPadrao::sbtOrdenarClick},
        {mnuAjuda, &TfrmPadrao::sbtAjudaClick},
        {mnuFechar, &TfrmPadrao::sbtFecharClick},
        {mnuExportar, &TfrmPadrao::mnuExportarClick},
        {mnuRestaurarPadrao, &TfrmPadrao::mnuRestaurarPadraoClick},
    };
    for (const auto& [item, handler] : items)
        item->OnClick = [this, h = handler](QObject* sender) { (this->*h)(sender); };

    // Wired apart from the table because PesquisarCampo takes no sender and returns a bool, which
    // does not fit the table's handler type.
    mnuPesquisarCampo->OnClick = [this](QObject*) { PesquisarCampo(); };

    Proximo1->OnClick = [this](QObject*) {
        if (TClientDataSet* ds = dataSet(); ds && ds->Active())
            ds->Next();
    };
}

// Runs after buildToolbar, since it extends the hints set there, and after wireEvents, so a key
// never reaches an item without its handler.
void TfrmPadrao::bindShortcuts() {
    struct Binding {
        TMenuItem* item;
        TButtonFlat* button;
        QList<QKeySequence> keys;
    };
    // Return and Enter are different keys to Qt, the second being the one on the keypad, so
    // confirming lists both. The button is null where an item has no tool button.
    const Binding bindings[] = {
        {mnuIncluir, sbtIncluir, {QKeySequence(Qt::Key_Insert)}},
        {mnuAlterar, sbtAlterar, {QKeySequence(Qt::CTRL | Qt::Key_E)}},
        {mnuConfirmar,
         sbtConfirmar,
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}},
        {mnuCancelar, sbtCancelar, {QKeySequence(Qt::Key_Escape)}},
        {mnuExcluir, sbtExcluir, {QKeySequence(Qt::CTRL | Qt::Key_Delete)}},
        {mnuVerificar, sbtVerificar, {QKeySequence(Qt::Key_F5)}},
        {mnuProcurar, sbtProcurar, {QKeySequence(Qt::CTRL | Qt::Key_F)}},
        {mnuFechar, sbtFechar, {QKeySequence(Qt::CTRL | Qt::Key_F4)}},
        {mnuAjuda, sbtAjuda, {QKeySequence(Qt::Key_F1)}},
        {mnuPesquisarCampo, nullptr, {QKeySequence(Qt::Key_F2)}},
    };
    for (const Binding& b : bindings) {
        // The first key is the one shown in the hint: with F5 the hint "Verificar" becomes
        // "Verificar (F5)". Further keys work but are not mentioned.
        b.item->setShortcuts(b.keys);
        // Only this window's focus counts: several screens in one main window each keep theirs.
        b.item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // With this context a shortcut works while the focus is in a widget the action was added
        // to, or in its children. Adding the item to the window makes the whole window that
        // widget; being in the menu alone would not.
        addAction(b.item);
        // The list eventFilter and showEvent work from. An item whose keys must win over edit
        // boxes and over the MDI frame's menu has to be in it.
        shortcutItems_ << b.item;
        if (b.button)
            b.button->SetHint(QStringLiteral("%1 (%2)").arg(
                b.button->Hint(), b.keys.first().toString(QKeySequence::NativeText)));
    }
    // Ctrl+L: to the filter box over the list, wherever the focus is in the window.
    auto* toFilter = new QAction(this);
    toFilter->setObjectName(QStringLiteral("actFiltrar"));
    toFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    toFilter->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The filter box is disabled during an edit and a screen may hide it; the key then does
    // nothing instead of moving the focus to a box that cannot take it.
    connect(toFilter, &QAction::triggered, this, [this] {
        if (edtFiltro->isVisibleTo(this) && edtFiltro->isEnabled())
            TApplication::dispatch([this] { FocusManager().userMoveTo(edtFiltro); });
    });
    addAction(toFilter);
    // Installed on the application, because a ShortcutOverride goes to the focused control and not
    // to its window. As a result eventFilter sees the events of the whole program and must sort
    // out its own. Qt drops the filter when the window is destroyed.
    qApp->installEventFilter(this);
}

// An edit box asks to keep some keys for itself (Ctrl+Del deletes a word); the window's
// enabled shortcuts win over that, so they work wherever the focus is in the window.
bool TfrmPadrao::eventFilter(QObject* watched, QEvent* event) {
    // Tested first because nearly everything that passes here is some other event, and this runs
    // for each one in the program.
    if (event->type() != QEvent::ShortcutOverride)
        return TForm::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Every open screen has its own filter on the application, so each must leave the others'
    // controls alone. isAncestorOf is also false for a control in a separate window, so a dialog
    // opened from the screen keeps its keys.
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return TForm::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (TMenuItem* item : std::as_const(shortcutItems_)) {
        // A disabled item gives its key back to the control: Esc belongs to mnuCancelar during an
        // edit, but in browse state a control that wants Esc gets it.
        if (!item->isEnabled())
            continue;
        // Returning true ends the delivery here, so the edit box never gets the chance to accept
        // the event and claim the key. Accepting it in this place would have the opposite effect
        // and suppress the shortcut.
        for (const QKeySequence& sequence : item->shortcuts())
            if (sequence == pressed)
                return true;  // not accepted: the shortcut runs
    }
    return TForm::eventFilter(watched, event);
}

// As an MDI child the frame's own menu closes on Ctrl+F4 too: two actions on one key would
// leave the key doing nothing. The window's Fechar runs the screen's own close handling.
void TfrmPadrao::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // Done at the first show and not in the constructor, when the screen's header panels and own
    // grid are not there yet. The flag matters because a window is shown again after being hidden,
    // and a second Recall would overwrite what was typed since.
    if (!recalled_) {
        recalled_ = true;
        Recall();
    }
    // Outside an MDI area there is no frame menu to compete with, so the keys need no sorting out.
    QMdiSubWindow* frame = SubWindow();
    if (!frame || !frame->systemMenu())
        return;
    // Runs at each show, which is harmless: once a shared key is taken from a frame action, the
    // next pass finds nothing to remove.
    QList<QKeySequence> ours;
    for (const TMenuItem* item : std::as_const(shortcutItems_)) ours += item->shortcuts();
    for (QAction* action : frame->systemMenu()->actions()) {
        QList<QKeySequence> kept;
        for (const QKeySequence& key : action->shortcuts())
            if (!ours.contains(key))
                kept << key;
        // An action keeps the keys it does not share with the window, and one without a shared key
        // is not written at all. The action itself stays in the frame's menu and can still be
        // clicked.
        if (kept.size() != action->shortcuts().size())
            action->setShortcuts(kept);
    }
}

// True for controls where Enter acts like Tab: those on the form page and in the header panels.
// The grid and the filter box are in neither, so keyPressEvent gives them meanings of their own.
bool TfrmPadrao::enterMovesFocus(QWidget* control) const {
    if (!control)
        return false;
    if (tshFormulario->isAncestorOf(control))
        return true;
    for (QWidget* panel : topPanelList_)
        if (panel && panel->isAncestorOf(control))
            return true;
    return false;
}

// Qt passes a key up to the window when the focused control has not accepted it, so a control that
// uses Enter itself comes before all of this.
void TfrmPadrao::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which is masked out so that both keys act alike.
    // With Ctrl, Shift or Alt the condition fails and the key goes on to TForm.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        QWidget* control = FocusManager().Current();
        if (enterMovesFocus(control)) {
            event->accept();
            FocusManager().userTab(true);
            return;
        }
        // Reached only after enterMovesFocus said no. When the list is hidden behind the form page
        // there is nothing to move to, and the key goes on to TForm.
        if (control == edtFiltro && BrowseGrid()->isVisibleTo(this)) {
            event->accept();
            FocusManager().userMoveTo(BrowseGrid());  // typed, then on to the records
            return;
        }
        // Enter on a record of the list edits it, as the Alterar button does.
        if (control == BrowseGrid() && mnuAlterar->isEnabled()) {
            // Clicking the menu item takes the same way as the mouse. The isEnabled test above
            // already covers an empty list, a user who may only read and an edit under way, since
            // UpdateActions disables the item in those cases.
            event->accept();
            mnuAlterar->Click();
            return;
        }
    }
    TForm::keyPressEvent(event);
}

// Opens the lookup that belongs to the focused box and tells whether it did. False means there was
// no focused control of the right kind, no button after it, or a button that cannot be used now.
bool TfrmPadrao::PesquisarCampo() {
    QWidget* control = FocusManager().Current();
    const TControl* box = control ? TControl::of(control) : nullptr;
    if (!box || !control->parentWidget())
        return false;
    // The lookup button of a box is the sibling that follows it in tab order.
    TControl* next = nullptr;
    // Finds the sibling with the lowest tab order above the box's. For a box at 3 with siblings at
    // 5, 4 and 1 the result is 4. If that one is not a lookup button the search ends without
    // success, even if the control at 5 is one.
    for (QObject* child : control->parentWidget()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        auto* sibling = widget ? dynamic_cast<TControl*>(widget) : nullptr;
        // A sibling with the same tab order as the box is passed over too, so a lookup button
        // needs a number of its own, above its box's.
        if (!sibling || sibling == box || sibling->TabOrder() <= box->TabOrder())
            continue;
        if (!next || sibling->TabOrder() < next->TabOrder())
            next = sibling;
    }
    auto* lookup = next ? dynamic_cast<TBtnPesquisa*>(next) : nullptr;
    // A button the user could not click with the mouse is not clicked by the key either.
    if (!lookup || !lookup->isEnabled() || !lookup->isVisibleTo(this))
        return false;
    lookup->Click();
    return true;
}

// The grid the user works with: a grid the screen placed on the list page and bound to dtsPadrao,
// else the standard one, so the result is not null once the pages are built. isHidden tells
// whether a grid was itself hidden, so the answer stays the same while the form page is in front.
TDBSortGrid* TfrmPadrao::BrowseGrid() const {
    for (TDBSortGrid* grid : tshFolhaDados->findChildren<TDBSortGrid*>())
        if (grid != dbgPadrao && grid->DataSource() == dtsPadrao.get() && !grid->isHidden())
            return grid;
    return dbgPadrao;
}

// The fields of the grid's columns, looked up once per search instead of once per cell.
std::vector<int> TfrmPadrao::filterFields(const TClientDataSet& dataSet) const {
    // Field indexes in column order. Columns not shown are not searched, and a column without a
    // matching field is skipped. IncrementalFilter compares this list with the last one, so
    // showing, hiding or moving a column makes it drop its kept results.
    std::vector<int> fields;
    for (const TColumn& column : filterGrid_->Model()->ShownColumns())
        if (const TField* field = dataSet.FindField(column.FieldName))
            fields.push_back(field->Index());
    return fields;
}

// For a change of the typed text: the screen's condition is the same as before, so results kept
// from earlier texts can be used again.
void TfrmPadrao::ApplyFilter() {
    applyFilter(false);
}

// For a screen to call when the values its own condition depends on have changed. The results
// found under the old condition are then thrown away, even if the typed text is the same.
void TfrmPadrao::ScreenFilterChanged() {
    applyFilter(true);
}

void TfrmPadrao::applyFilter(bool conditionChanged) {
    TClientDataSet* ds = dataSet();
    // Spaces around the text do not count, so typing a blank after a word gives the same needle
    // and the filter finds its result already shown.
    const QString needle = FoldForSearch(edtFiltro->Text().trimmed());
    // IncrementalFilter needs the data set in browse state, as showing other records would post or
    // cancel the one being edited.
    if (!ds || editing(ds))
        return;
    // Done once per data set. From then on its own loads and refilters ask filter_ about each
    // record, so a reload comes up filtered. The grid is fixed at the same moment, and later calls
    // take the columns from it.
    if (!ds->OnFilterRecord) {
        filterGrid_ = BrowseGrid();
        ds->OnFilterRecord = [this](TClientDataSet& d) { return filter_->Accepts(d); };
    }
    filterNeedle_ = needle;
    // ScreenFilterActive tells whether the condition narrows anything; while it is false the
    // condition is not consulted. With an empty needle as well, the filter is switched off and
    // every record is shown.
    filter_->Apply(*ds, filterFields(*ds), needle, ScreenFilterActive(), conditionChanged,
                   [this](TClientDataSet& d) { return ScreenFilterAccepts(d); });
}

void TfrmPadrao::updateRecordCount() {
    const TClientDataSet* ds = dataSet();
    if (!ds || !ds->Active()) {
        // Without open data the label is blank, which is not the same as "0 registros", an open
        // list that shows nothing.
        lblRegistros->SetCaption(QString());
        return;
    }
    const int count = ds->RecordCount();
    lblRegistros->SetCaption(count == 1 ? QStringLiteral("1 registro")
                                        : QStringLiteral("%1 registros").arg(count));
}

// Being in topPanelList_ gives a panel more than its place: Enter moves on between its controls,
// its boxes are remembered and recalled, and its labels and values head an exported file.
void TfrmPadrao::AddTopPanel(TPanel* panel) {
    topPanelList_ << panel;
    if (panel->parentWidget() != this)
        panel->setParent(this);
    // The panels get rising tab orders as they are added, so Tab goes through them from top to
    // bottom, in the order they are stacked.
    panel->SetTabOrder(topPanels_++);
    panel->SetAlign(alTop);  // stacked below the toolbar and the panels added before
    // The filter stays the last panel, right above the grid.
    panFiltro->SetAlign(alNone);
    // Taking the alignment away and setting it again makes the filter the panel aligned last, so
    // it ends up below the one just added. This is repeated for each new panel.
    panFiltro->SetAlign(alTop);
}

// Sets the enabled state of items and buttons from the data set's state. It runs on state changes,
// on record changes and after a login, and without a data set leaves just the last row of the
// table on.
void TfrmPadrao::UpdateActions() {
    const TClientDataSet* ds = dataSet();
    const bool browse = ds && ds->State() == TDataSetState::dsBrowse;
    const bool records = browse && !ds->IsEmpty();
    const bool edit = editing(ds);
    // A user who only reads gets no changing action; the server would refuse it anyway.
    const bool writable = !HostSession::instance().readOnly();
    // For an open but empty list and a user who may write, browse is true and records false:
    // Incluir is on, Alterar, Excluir and Exportar are off. During an edit browse is false, so
    // Confirmar and Cancelar are on and the rest waits.
    const std::pair<bool, std::vector<QObject*>> rules[] = {
        {edit, {sbtConfirmar, sbtCancelar, mnuConfirmar, mnuCancelar}},
        {browse, {sbtVerificar, mnuVerificar}},
        {browse && writable, {sbtIncluir, mnuIncluir}},
        {records, {sbtProcurar, mnuProcurar, sbtOrdenar, sbtImprimir}},
        {records && writable, {sbtAlterar, mnuAlterar, sbtExcluir, mnuExcluir}},
        {records, {mnuOrdenar, mnuExportar}},
        {true, {sbtAjuda, sbtFechar, mnuAjuda, mnuFechar, mnuPesquisarCampo, mnuRestaurarPadrao}},
    };
    // The filter takes no typing while a record is edited (it would post or cancel it).
    edtFiltro->setEnabled(!edit);
    for (const auto& [on, targets] : rules) {
        for (QObject* target : targets) {
            // Buttons are widgets and menu items are actions, with no common base that has
            // setEnabled, so the table holds QObject pointers and the kind is sorted out here.
            if (auto* widget = qobject_cast<QWidget*>(target))
                widget->setEnabled(on);
            else if (auto* action = qobject_cast<QAction*>(target))
                action->setEnabled(on);
        }
    }
}

void TfrmPadrao::FormCreate(QObject* /*sender*/) {
    UpdateActions();
    // The grid's pop-up menu goes on the grid the data sheet shows (the screen's own once it
    // is built); the standard grid keeps its navigation menu, with the export in it.
    if (TDBSortGrid* grid = BrowseGrid(); grid != dbgPadrao) {
        // The mark on the menu keeps a second call from attaching it twice; the branch below does
        // the same by looking whether the export item is already in the menu.
        if (!pmnGrade->property("attached").toBool()) {
            pmnGrade->AttachTo(grid);
            pmnGrade->setProperty("attached", true);
        }
    } else if (!pmnNavegar->actions().contains(mnuExportar)) {
        pmnNavegar->Add(mnuExportar);
    }
}

// Without an edit under way canClose stays as it came. Any answer but Yes keeps the window open
// with the edit untouched; Yes discards the changes before the window closes.
void TfrmPadrao::FormCloseQuery(QObject* /*sender*/, bool& canClose) {
    TClientDataSet* ds = dataSet();
    if (!editing(ds))
        return;
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Canc"), mtConfirmation, mbYesNo, 0) != mrYes) {
        canClose = false;
        return;
    }
    ds->Cancel();
}

// Runs once closing is settled. caFree has the window destroyed, so Remember must read the boxes
// and the grid now, while they still exist.
void TfrmPadrao::FormClose(QObject* /*sender*/, TCloseAction& action) {
    action = TCloseAction::caFree;
    Remember();
}

// The header's contents by the boxes' object names, so two boxes with one name would share a
// value. A combo is kept as its position: index 2 is stored as "2" and Recall turns it back into
// 2, which relies on the list having the same order next time.
QMap<QString, QString> TfrmPadrao::HeaderTexts() const {
    QMap<QString, QString> texts;
    for (QWidget* panel : topPanelList_) {
        if (!panel)
            continue;
        for (TEdit* edit : panel->findChildren<TEdit*>()) texts[edit->objectName()] = edit->Text();
        for (TComboBox* box : panel->findChildren<TComboBox*>())
            texts[box->objectName()] = QString::number(box->ItemIndex());
    }
    return texts;
}

void TfrmPadrao::Remember() {
    // forgotten_ is set by mnuRestaurarPadraoClick; without the test, closing the window would
    // store again what was just erased.
    if (!TWindowMemory::Active() || forgotten_)
        return;
    // In an MDI area the position and size belong to the frame around the window. Recall makes the
    // same choice, as a geometry saved from one must not be applied to the other.
    const QWidget* frame = SubWindow() ? static_cast<QWidget*>(SubWindow()) : this;
    TWindowMemory::SaveGeometry(objectName(), frame->saveGeometry());
    TWindowMemory::SaveTexts(objectName(), HeaderTexts());
    if (const TDBSortGrid* grid = BrowseGrid())
        TWindowMemory::SaveGridLayout(objectName(), grid->objectName(), grid->Layout());
}

void TfrmPadrao::Recall() {
    if (!TWindowMemory::Active())
        return;
    // Nothing stored, as at the first use of a screen, leaves the size it was built with.
    if (const QByteArray geometry = TWindowMemory::Geometry(objectName()); !geometry.isEmpty()) {
        QWidget* frame = SubWindow() ? static_cast<QWidget*>(SubWindow()) : this;
        frame->restoreGeometry(geometry);
    }
    const QMap<QString, QString> texts = TWindowMemory::Texts(objectName());
    for (QWidget* panel : topPanelList_) {
        if (!panel)
            continue;
        // Written as the clerk left them; leaving the header checks and loads them as usual.
        for (TComboBox* box : panel->findChildren<TComboBox*>())
            if (texts.contains(box->objectName()))
                box->SetItemIndex(texts[box->objectName()].toInt());
        // A box without a stored text keeps its default. The edits of a panel are written after
        // its combos, so if choosing a combo's entry fills a box, the stored text still has the
        // last word.
        for (TEdit* edit : panel->findChildren<TEdit*>())
            if (texts.contains(edit->objectName()))
                edit->SetText(texts[edit->objectName()]);
    }
    if (TDBSortGrid* grid = BrowseGrid())
        grid->RestoreLayout(TWindowMemory::GridLayout(objectName(), grid->objectName()));
}

// Erases what is stored but leaves the open window's header and columns as they are; the defaults
// appear when the screen is opened again, as the message tells the user.
void TfrmPadrao::mnuRestaurarPadraoClick(QObject* /*sender*/) {
    TWindowMemory::Forget(objectName());
    forgotten_ = true;  // until the next start, this window keeps nothing either
    if (QMdiSubWindow* frame = SubWindow())
        frame->showNormal();
    Dialogs().messageDlg(QStringLiteral("A tela volta ao seu padrão (tamanho, cabeçalho, colunas "
                                        "e ordem da grade) na próxima vez que for aberta."),
                         mtInformation, mbOK);
}

// Leaves allowChange as received, so nothing here holds back a change of page.
void TfrmPadrao::pgcPadraoChanging(QObject* /*sender*/, bool& /*allowChange*/) {}

// The check marks are read from the active page, so they come out right whether a tab or a handler
// changed it. sbtAlterarClick calls this directly after changing the page.
void TfrmPadrao::pgcPadraoChange(QObject* /*sender*/) {
    mnuFolhaDados->SetChecked(pgcPadrao->ActivePage() == tshFolhaDados);
    mnuFormulario->SetChecked(pgcPadrao->ActivePage() == tshFormulario);
}

// Also called after a login, with no change of the data set at all, so it must work from the
// present state and not assume that something was opened or closed. The sender is not used and may
// be null.
void TfrmPadrao::dtsPadraoStateChange(QObject* /*sender*/) {
    UpdateActions();
    // An open data set always has its data sheet: a reload does not leave it disabled.
    if (TClientDataSet* ds = dataSet(); ds && ds->Active())
        tshFolhaDados->SetEnabled(true);
    // A disabled list page also disables its menu item; read after the page may have been enabled
    // just above.
    mnuFolhaDados->SetEnabled(tshFolhaDados->Enabled());
}

void TfrmPadrao::mnuFolhaDadosClick(QObject* /*sender*/) {
    // The marks are set here directly, so they are right even if the change of page raises no
    // OnChange; mnuFormularioClick does the same.
    SetActivePage(tshFolhaDados);
    mnuFolhaDados->SetChecked(true);
    mnuFormulario->SetChecked(false);
}

void TfrmPadrao::mnuFormularioClick(QObject* /*sender*/) {
    SetActivePage(tshFormulario);
    mnuFormulario->SetChecked(true);
    mnuFolhaDados->SetChecked(false);
}

void TfrmPadrao::sbtIncluirClick(QObject* /*sender*/) {
    requireDataSet().Insert();
}

void TfrmPadrao::sbtAlterarClick(QObject* /*sender*/) {
    // Edit comes before the change of page: if it raises, the user stays on the page where he was.
    requireDataSet().Edit();
    SetActivePage(tshFormulario);
    pgcPadraoChange(pgcPadrao);
}

void TfrmPadrao::sbtConfirmarClick(QObject* /*sender*/) {
    TClientDataSet& ds = requireDataSet();
    // Posting outside an edit is passed over in silence, so a screen may call this without
    // checking the state.
    if (editing(&ds))
        ds.Post();  // the bound controls' texts reach their fields first (UpdateData)
}

void TfrmPadrao::sbtCancelarClick(QObject* /*sender*/) {
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Canc"), mtConfirmation, mbYesNo, 0) != mrYes)
        return;
    // The data set is fetched and its state tested after the question, since that is when the
    // answer is acted on; an edit that has ended by then leaves nothing to cancel.
    if (TClientDataSet* ds = dataSet(); editing(ds))
        ds->Cancel();
}

void TfrmPadrao::sbtExcluirClick(QObject* /*sender*/) {
    TClientDataSet& ds = requireDataSet();
    // A closed or empty data set is left alone before the question, so the user is not asked to
    // confirm a deletion that cannot happen.
    if (!ds.Active() || ds.IsEmpty())
        return;
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Excl"), mtConfirmation, mbYesNo, 0) == mrYes)
        ds.Delete();
}

// Refreshes what the controls show and does not reload the data set. Without a data set it does
// nothing, where most other handlers raise.
void TfrmPadrao::sbtVerificarClick(QObject* /*sender*/) {
    // Shows the current data again: every control bound to dtsPadrao re-reads its field.
    if (dataSet())
        dtsPadrao->notify(TDataSource::Notice::RecordChanged, nullptr);
}

void TfrmPadrao::sbtProcurarClick(QObject* /*sender*/) {
    TClientDataSet& ds = requireDataSet();
    TLookupRequest request;
    request.title = QStringLiteral("Procurar");
    request.dataSet = &ds;
    request.emptyText = msgMensagensPadroes->Msg(QStringLiteral("NReg"));
    // The dialog returns a row counted from 0 while record numbers start at 1, so row 0 goes to
    // record 1. No choice gives no value, and the current record stays.
    if (std::optional<int> row = Dialogs().lookupList(request))
        ds.SetRecNo(*row + 1);
}

void TfrmPadrao::sbtOrdenarClick(QObject* /*sender*/) {
    TClientDataSet& ds = requireDataSet();
    // The choice is a list of the visible fields by their labels.
    TClientDataSet fields(QStringLiteral("cdsCampos"));
    fields.AddField(QStringLiteral("DSCAMPO"), 60, QStringLiteral("Campo"));
    // The user chooses by the label, but sorting needs the field's name; keeping it in the same
    // row ties the two together, even where two fields have the same label.
    fields.AddField(QStringLiteral("NMCAMPO"), 60, QStringLiteral("Nome"), false);
    fields.CreateDataSet();
    // Fields that are not visible are left out, so a row number in this list is not a field index
    // of ds: with the second field hidden, row 1 stands for the third one.
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const TField& f = ds.Fields(i);
        if (!f.Visible())
            continue;
        fields.Append();
        fields.FieldByName(QStringLiteral("DSCAMPO")).SetAsString(f.DisplayLabel());
        fields.FieldByName(QStringLiteral("NMCAMPO")).SetAsString(f.FieldName());
        fields.Post();
    }
    TLookupRequest request;
    request.title = QStringLiteral("Ordenar por");
    // The request holds a pointer to the local data set, which lives until the end of the method
    // and so outlasts the dialog.
    request.dataSet = &fields;
    request.emptyText = msgMensagensPadroes->Msg(QStringLiteral("NCampo"));
    if (std::optional<int> row = Dialogs().lookupList(request)) {
        const int nameIndex = fields.FieldByName(QStringLiteral("NMCAMPO")).Index();
        // Reads the name from the chosen row by its number, without depending on which record the
        // dialog left current.
        ds.SetIndexFieldNames(fields.DisplayTextAt(*row, nameIndex));
    }
}

// Shows the screen's help page if there is one and it can be read, as UTF-8. An empty HelpPage and
// a file that does not open both end in the general text below, so the help key always answers.
void TfrmPadrao::sbtAjudaClick(QObject* /*sender*/) {
    if (const QString page = HelpPage(); !page.isEmpty()) {
        QFile file(page);
        if (file.open(QIODevice::ReadOnly)) {
            Dialogs().showHelp(QStringLiteral("Ajuda - %1").arg(Caption()),
                               QString::fromUtf8(file.readAll()));
            return;
        }
    }
    QString text = Caption();
    if (!lblCodTela->Caption().isEmpty())
        text += QStringLiteral("\nTela %1").arg(lblCodTela->Caption());
    text += QStringLiteral(
        "\n\nIncluir, Alterar e Excluir mantêm os registros; Confirmar grava a alteração em "
        "andamento e Cancelar a desfaz. Procurar localiza um registro, Ordenar muda a ordem da "
        "lista e Verificar atualiza os dados mostrados.");
    Dialogs().messageDlg(text, mtInformation, mbOK);
}

void TfrmPadrao::sbtFecharClick(QObject* /*sender*/) {
    // Goes through the window's closing events, so an edit under way still brings the question of
    // FormCloseQuery.
    Close();
}

// Describes the header for an exported file, one line for each visible label with a caption, such
// as "Period: 01 - 12" for a label with two boxes beside it. Labels are taken from top to bottom
// within a panel, and the panels in the order they were added.
QStringList TfrmPadrao::ExportFilterLines() const {
    QStringList lines;
    for (QWidget* panel : topPanelList_) {
        QList<TLabel*> labels = panel->findChildren<TLabel*>();
        std::sort(labels.begin(), labels.end(),
                  [](const TLabel* a, const TLabel* b) { return a->y() < b->y(); });
        for (const TLabel* label : labels) {
            if (label->Caption().isEmpty() || label->isHidden())
                continue;
            QList<QWidget*> inputs;
            for (QWidget* w : panel->findChildren<QWidget*>()) {
                const bool input = qobject_cast<TEdit*>(w) || qobject_cast<QComboBox*>(w);
                // An input belongs to a label when their vertical middles are at most 8 pixels
                // apart. A label at y 6, height 16, and a box at y 3, height 22, both have their
                // middle at 14 and match; a box at y 30 has it at 41, 27 away, and does not. The
                // positions are relative to each control's parent, so label and box must share
                // one.
                const int middle = w->y() + w->height() / 2;
                if (input && !w->isHidden() &&
                    std::abs(middle - (label->y() + label->height() / 2)) <= 8)
                    inputs << w;
            }
            // findChildren returns the boxes in the order of the object tree, so they are sorted
            // from left to right to read as they do on the screen.
            std::sort(inputs.begin(), inputs.end(),
                      [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
            QStringList texts;
            for (QWidget* w : inputs) {
                const QString text = qobject_cast<TEdit*>(w)
                                         ? static_cast<TEdit*>(w)->EditText()
                                         : static_cast<QComboBox*>(w)->currentText();
                // Empty boxes are left out before joining, so no stray dash appears between the
                // values.
                if (!text.trimmed().isEmpty())
                    texts << text.trimmed();
            }
            lines << QStringLiteral("%1: %2").arg(label->Caption(),
                                                  texts.join(QStringLiteral(" - ")));
        }
    }
    return lines;
}

void TfrmPadrao::mnuExportarClick(QObject* /*sender*/) {
    TClientDataSet& ds = requireDataSet();
    if (!ds.Active() || ds.IsEmpty())
        return;
    // The window's caption makes a better file name than its object name, which is used only when
    // there is no caption.
    QString suggested = Caption().isEmpty() ? objectName() : Caption();
    // These characters are not allowed in Windows file names, and a slash would be read as a
    // folder. "Sales 1/2: all" becomes "Sales 1-2- all".
    suggested.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("-"));
    const std::optional<QString> path = Dialogs().saveFileName(
        QStringLiteral("Exportar"), suggested + QStringLiteral(".csv"),
        {QStringLiteral("Planilha CSV (*.csv)"), QStringLiteral("Planilha Excel (*.xlsx)"),
         QStringLiteral("Documento PDF (*.pdf)")});
    if (!path)
        return;
    // The rows are read from the grid's record set as they are written, never copied whole.
    const TGridExportRows shown(*BrowseGrid());
    // The headers come from the same object as the rows, so titles and columns match; as rows are
    // read while writing, it has to live until the export ends.
    const TExportHeading heading{Caption(), ExportFilterLines(), shown.Headers()};
    if (!ExportWithProgress(heading, shown, *path))
        return;  // cancelled: nothing written, a file that was there kept
    const QString where = QDir::toNativeSeparators(*path);
    const int count = shown.RowCount();
    // The path is filled in last: text inserted by an earlier arg would be searched for
    // placeholders by the next, and a path may contain a percent sign followed by a digit.
    Dialogs().messageDlg(
        count == 1 ? QStringLiteral("1 registro exportado para %1.").arg(where)
                   : QStringLiteral("%1 registros exportados para %2.").arg(count).arg(where),
        mtInformation, mbOK);
}
