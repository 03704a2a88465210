#pragma once

#include "TfrmPadrao.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class TBevel;
class TBtnPesquisa;
class TButtonFlat;
class TClientDataSet;
class TComboBox;
class TDataSource;
class TDBCheckBox;
class TDBComboBox;
class TDBEdit;
class TDBSortGrid;
class TEdit;
class TfrmAlterarSelecionados;
class TfrmCopiar;
class TfrmImportacao;
class TfrmCobertura;
class TfrmProgramarMudanca;
class TfrmSimulacao;
class TField;
class TGroupBox;
struct HeaderFilter;
class TLabel;
class TMenuItem;
class TMessages;
class TNetConnection;
class TADOIBQuery;
class TPanel;
class TScrollBox;
class TTabSheet;

// The CSOSN maintenance screen: a header filter (company, state registration, entry or exit,
// operation type), the assignments of that filter in a sortable grid and on a form page, and
// their insert, edit, deletion and quick deletion through the application server.
//
// The composition (controls, captions, masks, SQL, messages) is built in TfrmCSOSN.cpp from
// CsosnDefinition; the behaviour is split by concern into TfrmCSOSN<Concern>.cpp files.
class TfrmCSOSN : public TfrmPadrao {
    Q_OBJECT
public:
    explicit TfrmCSOSN(QWidget* owner);
    ~TfrmCSOSN() override;

    // Shows the message page (it has no tab of its own).
    void mnuMensagemClick(QObject* sender);

    // --- components (names as the screen definition gives them)
    TButtonFlat* sbtExcRap = nullptr;

    TPanel* panCabecalho = nullptr;
    TLabel* lblEmpresa = nullptr;
    TEdit* edtCdEmpresa = nullptr;
    TBtnPesquisa* btpEmpresa = nullptr;
    TEdit* edtNmEmpresa = nullptr;
    TLabel* lblInscEsta = nullptr;
    TEdit* edtInscEsta = nullptr;
    TBtnPesquisa* btpPesqInscEsta = nullptr;
    TLabel* lblEntSai = nullptr;
    TComboBox* cbbEntSai = nullptr;
    TLabel* lblTipoOper = nullptr;
    TEdit* edtCdTipoOper = nullptr;
    TBtnPesquisa* btpTipoOper = nullptr;
    TEdit* edtNmTipoOper = nullptr;

    TDBSortGrid* dbgSitTrib = nullptr;

    TGroupBox* grbSitTrib = nullptr;
    TLabel* lblInscrEstadual = nullptr;
    TDBEdit* dbeCdInscEsta = nullptr;
    TBtnPesquisa* btpInscrEstad = nullptr;
    TLabel* lblProduto = nullptr;
    TDBEdit* dbeCdProduto = nullptr;
    TBtnPesquisa* btpProduto = nullptr;
    TDBEdit* dbeNmProduto = nullptr;
    TLabel* lblGrupfisc = nullptr;
    TDBEdit* dbeCdGrupFisc = nullptr;
    TBtnPesquisa* btnCdGrupfisc = nullptr;
    TDBEdit* dbeNMGrupFisc = nullptr;
    TDBCheckBox* chbOperaInter = nullptr;
    TLabel* lblCdSitTrib = nullptr;
    TDBComboBox* dcbCSOSN = nullptr;
    TBevel* bvlInscProd = nullptr;
    // The validity window: dd/mm/aaaa boxes over the ISO dates of DTINIVIG and DTFIMVIG.
    TLabel* lblVigencia = nullptr;
    TDBEdit* dbeDtIniVig = nullptr;
    TLabel* lblVigenciaAte = nullptr;
    TDBEdit* dbeDtFimVig = nullptr;

    // Beside the grid's filter: "Vigentes em" the date (today at first), or "Todas".
    TComboBox* cbbVigencia = nullptr;
    TEdit* edtDtVigencia = nullptr;
    TLabel* lblCstIbsCbs = nullptr;
    TDBEdit* dbeCdCstIbsCbs = nullptr;
    TBtnPesquisa* btpCstIbsCbs = nullptr;
    TDBEdit* dbeDsCstIbsCbs = nullptr;
    TLabel* lblClassTrib = nullptr;
    TDBEdit* dbeCdClassTrib = nullptr;
    TBtnPesquisa* btpClassTrib = nullptr;
    TDBEdit* dbeDsClassTrib = nullptr;

    TTabSheet* tshMensagem = nullptr;
    TPanel* panMensagem = nullptr;
    TScrollBox* scbMensagem = nullptr;
    TDBSortGrid* dbgMensagem = nullptr;

    TMenuItem* N1 = nullptr;
    TMenuItem* mnuExcRap = nullptr;     // the quick deletion in the maintenance menu
    TMenuItem* mnuHistorico = nullptr;  // the current assignment's history (also in pmnGrade)
    // Ends the chosen records the day before a date and starts their successors on it (also in
    // pmnGrade).
    TMenuItem* mnuProgramarMudanca = nullptr;
    TfrmProgramarMudanca* frmProgramarMudanca = nullptr;  // while it is open
    // Work on many records in one change: a new CSOSN or classification for the ticked ones
    // (maintenance and grid menus), a copy of the records shown to another filter (the same),
    // and the import of a CSV file (the Tela menu, beside Exportar). Each window while open.
    TMenuItem* mnuAlterarSelecionados = nullptr;
    TMenuItem* mnuCopiar = nullptr;
    TMenuItem* mnuImportar = nullptr;
    TfrmAlterarSelecionados* frmAlterarSelecionados = nullptr;
    TfrmCopiar* frmCopiar = nullptr;
    TfrmImportacao* frmImportacao = nullptr;
    // Which rule the server applies to an item (also in pmnGrade), and what the header's rules
    // leave uncovered: windows of their own, each kept while it is open.
    TMenuItem* mnuSimular = nullptr;
    TMenuItem* mnuCobertura = nullptr;
    TfrmSimulacao* frmSimulacao = nullptr;
    TfrmCobertura* frmCobertura = nullptr;

    std::unique_ptr<TMessages> msgPadrao;
    std::unique_ptr<TClientDataSet> cdsCSOSN;
    std::unique_ptr<TClientDataSet> cdsRetorno;  // created by FormCreate, released by FormClose
    std::unique_ptr<TADOIBQuery> qryEmpresa, qryInscEsta, qryTipoOper, qryGrupFisc, qryProduto,
        qryValidProduto, qryCstIbsCbs, qryClassTrib;
    std::unique_ptr<TDataSource> dtsEmpresa, dtsInscrEstad, dtsTipoOperac, dtsGrupFisc, dtsProduto,
        dtsCstIbsCbs, dtsClassTrib;
    std::unique_ptr<TNetConnection> netCSOSN;

private:
    // The handlers, wired to their controls and record sets in TfrmCSOSN.cpp; the standard
    // form calls its own through their virtual declarations.
    // --- lifecycle, pages and action availability
    void FormCreate(QObject* sender) override;
    // The help page that travels inside the package (docs/help/csosn.html).
    QString HelpPage() const override { return QStringLiteral(":/help/csosn.html"); }
    void FormClose(QObject* sender, TCloseAction& action) override;
    void netCSOSNBeforeConnect(TNetConnection& sender);
    void pgcPadraoChange(QObject* sender) override;
    void dtsPadraoStateChange(QObject* sender) override;
    void updateAvailability();
    void showPage(TTabSheet* page);
    void mnuFolhaDadosClick(QObject* sender) override;
    void mnuFormularioClick(QObject* sender) override;
    void cdsCSOSNAfterScroll(TClientDataSet& dataSet);

    // --- header filter
    void Vd_Empresa(bool required);
    void Vd_TipOperacao(bool required);
    void Vd_PesqInscr();
    void edtCdEmpresaExit(QObject* sender);
    void edtCdTipoOperExit(QObject* sender);
    void edtCdEmpresaChange(QObject* sender);
    void edtCdTipoOperChange(QObject* sender);
    void cbbEntSaiChange(QObject* sender);
    void edtInscEstaKeyPress(QObject* sender, QChar& key);
    void btpEmpresaBeforePesq(QObject* sender, bool& cancel);
    void btpEmpresaAfterPesq(QObject* sender);
    void btpTipoOperBeforePesq(QObject* sender, bool& cancel);
    void btpTipoOperAfterPesq(QObject* sender);
    void btpInscrEstadBeforePesq(QObject* sender, bool& cancel);
    void btpPesqInscEstaAfterPesq(QObject* sender);

    // --- loading
    void panCabecalhoEnter(QObject* sender);
    void panCabecalhoExit(QObject* sender);
    void sbtVerificarClick(QObject* sender) override;

    // --- record entry
    void sbtIncluirClick(QObject* sender) override;
    void sbtAlterarClick(QObject* sender) override;
    void dbeCdInscEstaKeyPress(QObject* sender, QChar& key);
    void dbeCdInscEstaExit(QObject* sender);
    void pgcPadraoChanging(QObject* sender, bool& allowChange) override;
    void Vd_Inscricao(bool required);
    void btpInscrEstadAfterPesq(QObject* sender);
    void dbeCdProdutoChange(QObject* sender);
    void dbeCdProdutoExit(QObject* sender);
    void btpProdutoBeforePesq(QObject* sender, bool& cancel);
    void btpProdutoAfterPesq(QObject* sender);
    void dbeCdGrupFiscChange(QObject* sender);
    void Vd_GrupoFisc();
    void dbeCdGrupFiscExit(QObject* sender);
    void btnCdGrupfiscBeforePesq(QObject* sender, bool& cancel);
    void btnCdGrupfiscAfterPesq(QObject* sender);
    void cdsCSOSNCDFISCOPERSNSetText(TField& sender, const QString& text);

    // --- the IBS/CBS classification
    void cdsCSOSNAfterEditOrInsert(TClientDataSet& dataSet);
    void dbeCdCstIbsCbsChange(QObject* sender);
    void dbeCdCstIbsCbsExit(QObject* sender);
    void Vd_CstIbsCbs();
    void btpCstIbsCbsBeforePesq(QObject* sender, bool& cancel);
    void btpCstIbsCbsAfterPesq(QObject* sender);
    void dbeCdClassTribChange(QObject* sender);
    void dbeCdClassTribExit(QObject* sender);
    void Vd_ClassTrib();
    void btpClassTribBeforePesq(QObject* sender, bool& cancel);
    void btpClassTribAfterPesq(QObject* sender);
    void Vd_IbsCbs();           // before a post, when either box holds a code
    QString chosenCst() const;  // the CST box's code as the table keeps it, empty for none
    // The codes the record held when its edit began (empty for an insert): a code kept may
    // have ended since it was chosen, a code chosen anew must be valid today.
    struct IbsCbsCodes {
        QString cst, classification;
    };
    IbsCbsCodes ibsCbsAtStart_;

    // --- posting
    void sbtConfirmarClick(QObject* sender) override;
    void cdsCSOSNBeforePost(TClientDataSet& dataSet);
    void cdsCSOSNAfterPost(TClientDataSet& dataSet);
    void sbtCancelarClick(QObject* sender) override;
    void cdsCSOSNAfterCancel(TClientDataSet& dataSet);

    // --- deletion
    void sbtExcluirClick(QObject* sender) override;
    void cdsCSOSNAfterDelete(TClientDataSet& dataSet);
    void sbtExcRapClick(QObject* sender);

    // --- history of the current assignment
    void mnuHistoricoClick(QObject* sender);

    // --- the windows that ask the server about the header's rules
    void buildRuleWindows();  // their menu entries
    void updateRuleWindowsAvailability(bool browsing);
    void mnuSimularClick(QObject* sender);
    void mnuCoberturaClick(QObject* sender);
    HeaderFilter headerFilter() const;  // the header's values as they stand

    // --- validity windows
    void cdsCSOSNVigenciaGetText(TField& sender, QString& text, bool displayText);
    void cdsCSOSNVigenciaSetText(TField& sender, const QString& text);
    void dbeDtIniVigExit(QObject* sender);
    void dbeDtFimVigExit(QObject* sender);
    // The window of the record being edited: real dates, the end not before the start; the
    // focus goes back to the box at fault.
    void Vd_Vigencia();
    void cbbVigenciaChange(QObject* sender);
    void edtDtVigenciaChange(QObject* sender);
    void edtDtVigenciaExit(QObject* sender);
    bool ScreenFilterActive() const override;
    bool ScreenFilterAccepts(TClientDataSet& dataSet) const override;
    void mnuProgramarMudancaClick(QObject* sender);
    // The date the grid shows the assignments of, while "Vigentes em" is chosen, as ISO (the
    // records' dates compare with it as texts).
    QString validOn_;
    // DTINIVIG and DTFIMVIG, looked up once: the filter reads them for every record.
    TField* startField_ = nullptr;
    TField* endField_ = nullptr;

    // --- work on many records at once
    void buildBulkWork();  // the menu items and their handlers
    void updateBulkAvailability(bool records);
    void mnuAlterarSelecionadosClick(QObject* sender);
    void mnuCopiarClick(QObject* sender);
    void mnuImportarClick(QObject* sender);
    // What the ticked records' IBS/CBS classification becomes: given false keeps each one's.
    struct NewClassification {
        bool given = false;
        QString cst, cstText, classification, classificationText;
        struct Window {
            QString start, end;  // ISO; no end: open
        } cstWindow, classificationWindow;
    };
    NewClassification checkedNewClassification();

    // --- display texts and ordering
    void cdsCSOSNNMPRODUTOGetText(TField& sender, QString& text, bool displayText);
    void cdsCSOSNCDFISCOPERSNGetText(TField& sender, QString& text, bool displayText);
    void cdsCSOSNGRUPOFISCGetText(TField& sender, QString& text, bool displayText);
    void cdsCSOSNIDINTERESTGetText(TField& sender, QString& text, bool displayText);
    void qryInscEstaNRINSJURIESTGetText(TField& sender, QString& text, bool displayText);
    void dbgSitTribTitleClick(const QString& fieldName);

    // --- composition
    void buildRecordSets();
    void buildQueries();
    void buildHeader();
    void buildDataSheet();
    void buildFormPage();
    void buildMessagePage();
    void wireEvents();

    bool editing() const;       // cdsCSOSN in edit or insert state
    QString direction() const;  // first letter of the entry/exit choice
    void filterRequest();
    static QString currentText(const TClientDataSet& dataSet, const QString& field);
    static QString valueToSend(const QString& newValue, const QString& oldValue);
    QString recordSummary() const;  // registration, product and CSOSN of the current record
    void refreshCsosnCache(bool afterDeletion);
    // While a quick deletion runs, each accepted deletion only marks the local cache as due; the
    // batch refreshes it once at its end (one refresh, at most one warning).
    bool batchDeletion_ = false;
    bool cacheRefreshDue_ = false;

    // The record as the clerk typed it, kept while its change travels to the server: a change
    // that fails on the way is put back into insert or edit state with these values.
    struct TypedRecord {
        bool insert = false;
        int recNo = 0;
        std::vector<std::optional<QString>> values;  // by field index
        QString groupOld, groupNew, productOld, productNew;
    };
    TypedRecord typed_;
    void keepTypedRecord();
    void restoreTypedRecord();
};
