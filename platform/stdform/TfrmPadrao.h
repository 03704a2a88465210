#pragma once

#include "TForm.h"

#include <memory>
#include <vector>

class IncrementalFilter;
class TButtonFlat;
class TClientDataSet;
class TDataSource;
class TDBNavigator;
class TDBSortGrid;
class TDBText;
class TEdit;
class TLabel;
class TMainMenu;
class TMenuItem;
class TMessages;
class TPageControl;
class TPanel;
class TPopupMenu;
class TScrollBox;
class TTabSheet;

// The standard maintenance form. Builds, top to bottom:
//   mnuMenu (menu bar): mnuOperacao (mnuFormulario, mnuFolhaDados), mnuManutencao (mnuIncluir,
//     mnuAlterar, mnuExcluir, mnuProcurar, mnuVerificar, mnuCancelar, mnuConfirmar), mnuTela
//     (mnuPesquisarCampo, mnuOrdenar, mnuExportar, mnuAjuda, mnuFechar); the grid's pop-up
//     menu pmnGrade (mnuExportar; other actions join it with pmnGrade->Add);
//   panMenu (alTop toolbar): sbtConfirmar, sbtCancelar, sbtIncluir, sbtAlterar, sbtExcluir,
//     sbtProcurar, sbtVerificar, sbtOrdenar, sbtAjuda, sbtFechar, sbtImprimir (flat buttons
//     with hints, placed by their Left; screens move them with SetLeft) and lblCodTela;
//   panFiltro (alTop, the last top panel: lblFiltro, edtFiltro);
//   pgcPadrao (alClient): tshFolhaDados > panDbgPadrao > scbFolhaDados > dbgPadrao and
//     lblRegistros ("N registros" under the grid), and
//     tshFormulario > panFormulario > scbFormulario (controls go into scbFormulario->Content());
//   panNavigator (alBottom): dbtNome and dbnPadrao;
// the pop-up menu pmnNavegar (Proximo1 "Próximo", on panNavigator and dbgPadrao), the data
// source dtsPadrao (no data set: the screen sets one) and the message table
// msgMensagensPadroes. A screen adds its own top-aligned panels after construction with
// AddTopPanel (they go between the toolbar and the page control).
//
// Buttons, menu items, the page control, dtsPadrao and the window call the virtual handlers
// below; user events go through the application's dispatcher. TDataSource is no QObject: the
// handlers of dtsPadrao get nullptr as their sender. A screen overrides a handler and
// calls the standard one first where it extends it. What the standard handlers do:
//   FormCreate        brings the buttons and menu items in line with the data set's state;
//   FormCloseQuery    while a record is being inserted or edited asks "Canc" (Yes/No): No keeps
//                     the window and the record, Yes cancels the record and lets it close;
//   FormClose         sets the action to caFree: the window is released after closing;
//   pgcPadraoChanging leaves the permission as it came;
//   pgcPadraoChange   checks mnuFolhaDados / mnuFormulario exactly while their page is active;
//   dtsPadraoStateChange  enables the buttons and menu items the state allows (table in
//                     UpdateActions) and enables tshFolhaDados whenever the data set is open;
//   mnuFolhaDadosClick / mnuFormularioClick  show their page (SetActivePage) and set the checks;
//   sbtIncluirClick   Insert(): a new empty record;
//   sbtAlterarClick   Edit() on the current record, then shows tshFormulario (SetActivePage and
//                     pgcPadraoChange(pgcPadrao));
//   sbtConfirmarClick posts the record in edit or insert state (the data-aware controls' texts
//                     reach their fields first);
//   sbtCancelarClick  asks "Canc" (Yes/No) and cancels the edit or insert on Yes;
//   sbtExcluirClick   asks "Excl" (Yes/No) and deletes the current record on Yes;
//   sbtVerificarClick shows the current data again (the data-aware controls re-read it);
//   sbtProcurarClick  a lookup list of the records; the chosen one becomes current;
//   sbtOrdenarClick   a list of the visible fields; the data set is ordered by the chosen one;
//   sbtAjudaClick     the screen's help page (HelpPage) in a help window; a screen without
//                     one gets an information box about it (caption and screen code);
//   sbtFecharClick    closes the window.
//
// The data sheet's grid (BrowseGrid: the screen's own grid on the data sheet, else dbgPadrao)
// lists the records of dtsPadrao; edtFiltro narrows them to those whose texts in the grid's
// columns contain what is typed, ignoring case and accents. It is a filter of the record set
// (TClientDataSet::OnFilterRecord): navigation, RecNo, edit, delete and every reload work on
// the records shown; clearing the box shows all. It takes no typing while a record is edited
// or inserted. A screen may add a condition of its own (ScreenFilterActive/ScreenFilterAccepts,
// and ScreenFilterChanged when it changes): a record is shown when both accept it.
// lblRegistros counts the records shown.
//
// Keyboard: the standard actions have shortcuts, shown in their menu items and in the tool
// buttons' hints (Ins Incluir, Ctrl+Enter Confirmar, Esc Cancelar, Ctrl+Del Excluir,
// F5 Verificar, Ctrl+F Procurar, Ctrl+F4 Fechar, F1 Ajuda, F2 the lookup of the focused box).
// They act while the focus is anywhere in the window and only while their action is enabled;
// an edit box does not keep them for itself. Enter moves to the next control, as Tab does, in
// the panels added with AddTopPanel and on the form page.
class TfrmPadrao : public TForm {
    Q_OBJECT
public:
    explicit TfrmPadrao(QWidget* owner = nullptr);
    ~TfrmPadrao() override;

    virtual void FormCreate(QObject* sender);
    virtual void FormCloseQuery(QObject* sender, bool& canClose);
    virtual void FormClose(QObject* sender, TCloseAction& action);
    virtual void pgcPadraoChange(QObject* sender);
    virtual void pgcPadraoChanging(QObject* sender, bool& allowChange);
    virtual void dtsPadraoStateChange(QObject* sender);
    virtual void mnuFolhaDadosClick(QObject* sender);
    virtual void mnuFormularioClick(QObject* sender);
    virtual void sbtIncluirClick(QObject* sender);
    virtual void sbtAlterarClick(QObject* sender);
    virtual void sbtConfirmarClick(QObject* sender);
    virtual void sbtCancelarClick(QObject* sender);
    virtual void sbtExcluirClick(QObject* sender);
    virtual void sbtVerificarClick(QObject* sender);
    virtual void sbtProcurarClick(QObject* sender);
    virtual void sbtOrdenarClick(QObject* sender);
    virtual void sbtAjudaClick(QObject* sender);
    virtual void sbtFecharClick(QObject* sender);
    // "Exportar...": the records as the grid shows them (texts, order, filter) to a CSV or PDF
    // file chosen in the save dialog.
    virtual void mnuExportarClick(QObject* sender);
    // "Restaurar o padrão da tela": what the window keeps between runs is forgotten.
    virtual void mnuRestaurarPadraoClick(QObject* sender);
    // The lines that say which records the window shows (the PDF's heading): for each label
    // of the panels added with AddTopPanel, "Label: the texts of the inputs in its row".
    virtual QStringList ExportFilterLines() const;
    // The screen's help page: the path of an HTML file or resource; empty: none.
    virtual QString HelpPage() const { return {}; }

    // F2: runs the lookup button of the control that has the focus, when it has one: the
    // lookup button that follows it in tab order among its siblings. Returns whether one ran.
    bool PesquisarCampo();

    // Between runs (TWindowMemory): the window's geometry, the texts of its header panels and
    // the layout of its browse grid (columns, widths, order of the records), kept when it
    // closes and given back when it is first shown.
    QMap<QString, QString> HeaderTexts() const;
    void Remember();
    void Recall();

    // Puts a screen's panel (alTop) below the toolbar and the panels added before it.
    void AddTopPanel(TPanel* panel);

    // The grid the data sheet shows: a visible TDBSortGrid of tshFolhaDados bound to dtsPadrao
    // (the screen's own), else dbgPadrao.
    TDBSortGrid* BrowseGrid() const;
    // Applies the text of edtFiltro to the data set (the box's change runs it). Over a large
    // set the records shown change once the search has run in slices between events.
    void ApplyFilter();
    // The filter's search (tests: its slices, whether one is under way).
    IncrementalFilter& Filter() const { return *filter_; }
    // The screen's own condition changed: the records are filtered again.
    void ScreenFilterChanged();
    // The screen's own condition on the records shown, beside edtFiltro's text: whether it
    // narrows anything now, and whether it accepts the data set's current record.
    virtual bool ScreenFilterActive() const { return false; }
    virtual bool ScreenFilterAccepts(TClientDataSet& /*dataSet*/) const { return true; }

    // The availability of the standard buttons and menu items for the data set's state:
    //   Confirmar, Cancelar            edit or insert
    //   Incluir                        browse (also empty)
    //   Alterar, Excluir, Procurar, Ordenar, Imprimir   browse with records
    //   Verificar                      browse
    //   Ajuda, Fechar                  always
    void UpdateActions();

    TMainMenu* mnuMenu = nullptr;
    TMenuItem* mnuOperacao = nullptr;
    TMenuItem* mnuFormulario = nullptr;
    TMenuItem* mnuFolhaDados = nullptr;
    TMenuItem* mnuManutencao = nullptr;
    TMenuItem* mnuIncluir = nullptr;
    TMenuItem* mnuAlterar = nullptr;
    TMenuItem* mnuExcluir = nullptr;
    TMenuItem* mnuProcurar = nullptr;
    TMenuItem* mnuVerificar = nullptr;
    TMenuItem* mnuCancelar = nullptr;
    TMenuItem* mnuConfirmar = nullptr;
    TMenuItem* mnuTela = nullptr;
    TMenuItem* mnuPesquisarCampo = nullptr;
    TMenuItem* mnuOrdenar = nullptr;
    TMenuItem* mnuExportar = nullptr;
    TMenuItem* mnuRestaurarPadrao = nullptr;
    TPopupMenu* pmnGrade = nullptr;
    TMenuItem* mnuAjuda = nullptr;
    TMenuItem* mnuFechar = nullptr;
    TPopupMenu* pmnNavegar = nullptr;
    TMenuItem* Proximo1 = nullptr;

    TPanel* panMenu = nullptr;
    TButtonFlat* sbtConfirmar = nullptr;
    TButtonFlat* sbtCancelar = nullptr;
    TButtonFlat* sbtIncluir = nullptr;
    TButtonFlat* sbtAlterar = nullptr;
    TButtonFlat* sbtExcluir = nullptr;
    TButtonFlat* sbtProcurar = nullptr;
    TButtonFlat* sbtVerificar = nullptr;
    TButtonFlat* sbtOrdenar = nullptr;
    TButtonFlat* sbtAjuda = nullptr;
    TButtonFlat* sbtFechar = nullptr;
    TButtonFlat* sbtImprimir = nullptr;
    TLabel* lblCodTela = nullptr;

    TPageControl* pgcPadrao = nullptr;
    TTabSheet* tshFolhaDados = nullptr;
    TPanel* panDbgPadrao = nullptr;
    TScrollBox* scbFolhaDados = nullptr;
    TDBSortGrid* dbgPadrao = nullptr;
    TPanel* panFiltro = nullptr;
    TLabel* lblFiltro = nullptr;
    TEdit* edtFiltro = nullptr;
    TLabel* lblRegistros = nullptr;
    TTabSheet* tshFormulario = nullptr;
    TPanel* panFormulario = nullptr;
    TScrollBox* scbFormulario = nullptr;

    TPanel* panNavigator = nullptr;
    TDBText* dbtNome = nullptr;
    TDBNavigator* dbnPadrao = nullptr;

    std::unique_ptr<TDataSource> dtsPadrao;
    std::unique_ptr<TMessages> msgMensagensPadroes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool recalled_ = false;           // the kept geometry and header given back on the first show
    bool forgotten_ = false;          // "Restaurar o padrão": nothing kept when this window closes
    TClientDataSet* dataSet() const;  // the data set of dtsPadrao, or nullptr
    TClientDataSet& requireDataSet() const;  // raises when there is none
    void buildMenus();
    void buildToolbar();
    void buildPages();
    void buildNavigator();
    void wireEvents();
    void bindShortcuts();
    void updateRecordCount();
    void applyFilter(bool conditionChanged);
    std::vector<int> filterFields(const TClientDataSet& dataSet) const;
    QString filterNeedle_;  // the folded text of edtFiltro the data set is filtered by
    // The grid whose texts the filter matches, found once: the filter asks for every record.
    TDBSortGrid* filterGrid_ = nullptr;
    IncrementalFilter* filter_ = nullptr;
    bool enterMovesFocus(QWidget* control) const;
    int topPanels_ = 0;  // tab order of the panels added by the screen: before the pages
    QList<QWidget*> topPanelList_;
    QList<TMenuItem*> shortcutItems_;
};
