#pragma once

#include "HeaderFilter.h"

#include <QDialog>
#include <functional>
#include <memory>

class DataPacket;
class QPushButton;
class TADOIBQuery;
class TBtnPesquisa;
class TCheckBox;
class TClientDataSet;
class TDataSource;
class TDBSortGrid;
class TEdit;
class TLabel;

// "Qual regra se aplica?": one item of the header's filter (its registration typed here when
// the header has none, a product by its tree code, the document's date, the interstate flag)
// sent to the server's resolver. The rule that applies goes in lblSimResultado, every
// candidate in dbgSimCandidatos with why it lost. The window only shows the server's answer:
// which rule wins is the server's to decide, never the window's.
//
// Enter runs Simular from any box, Esc closes; a refusal (a box at fault, the server's
// failure) is shown and the window stays as it was.
class TfrmSimulacao : public QDialog {
    Q_OBJECT
public:
    // Sends the items packet to the server and answers its packet (raises the server's failure).
    using Resolver = std::function<DataPacket(const DataPacket& items)>;

    TfrmSimulacao(const HeaderFilter& header, Resolver resolve, QWidget* parent);
    ~TfrmSimulacao() override;

    // Checks the boxes, asks the server and shows its answer; raises what is at fault, with the
    // focus on the box concerned.
    void Simular();

    TEdit* edtSimInscEsta = nullptr;  // typed only when the header has no registration
    TBtnPesquisa* btpSimInscEsta = nullptr;
    TEdit* edtSimProduto = nullptr;
    TBtnPesquisa* btpSimProduto = nullptr;
    TEdit* edtSimNmProduto = nullptr;
    TEdit* edtSimData = nullptr;
    TCheckBox* chbSimInterest = nullptr;
    QPushButton* btnSimular = nullptr;
    TLabel* lblSimResultado = nullptr;
    TDBSortGrid* dbgSimCandidatos = nullptr;
    std::unique_ptr<TClientDataSet> cdsSimCandidatos;

private:
    void buildQueries();
    QString checkedRegistration();
    QString checkedProduct();  // the internal code of the product typed
    QString checkedDate();     // ISO
    void showAnswer(const DataPacket& answer);
    void clearAnswer();

    HeaderFilter header_;
    Resolver resolve_;
    std::unique_ptr<TADOIBQuery> qryInscEsta_, qryProduto_, qryValidProduto_;
    std::unique_ptr<TDataSource> dtsInscEsta_, dtsProduto_, dtsCandidatos_;
};
