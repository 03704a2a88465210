#pragma once

#include "HeaderFilter.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class DataPacket;
class QPushButton;
class QTabWidget;
class TClientDataSet;
class TDataSource;
class TDBSortGrid;
class TEdit;

// "Cobertura": for the header's filter and a date (edtCobData, today at first), what the
// server finds about its rules, one page per list, each titled with its count: products that no
// rule reaches, products reached only through "Todos", rules that no product can reach, rules
// that end within 30 days of the date, and products whose rule lacks the IBS/CBS
// classification. The counts are the rows of each list as the server answers them.
// btnCobExportar writes the list shown to a CSV, XLSX or PDF file as the grid's export does
// (under its progress dialog, which may cancel it).
//
// Enter in the date box runs Verificar, Esc closes.
class TfrmCobertura : public QDialog {
    Q_OBJECT
public:
    // Asks the server for the findings on an ISO date and answers its packet (raises the
    // server's failure).
    using Coverage = std::function<DataPacket(const QString& isoDate)>;

    TfrmCobertura(const HeaderFilter& header, Coverage cover, QWidget* parent);
    ~TfrmCobertura() override;

    // Checks the date, asks the server (under the activity indicator) and fills every list;
    // raises what is at fault. A failure leaves the lists empty, never half filled.
    void Verificar();
    // Writes the list of the page shown to a file the clerk chooses.
    void Exportar();

    // One list of the report: its code in the answer (LISTA), its page, grid and record set.
    struct List {
        QString code;   // CoverageFields' letter
        QString title;  // without the count
        QWidget* page = nullptr;
        TDBSortGrid* grid = nullptr;
        std::unique_ptr<TClientDataSet> records;
        std::unique_ptr<TDataSource> source;
    };
    const std::vector<List>& Lists() const { return lists_; }
    const List& ListOf(const QString& code) const;

    TEdit* edtCobData = nullptr;
    QPushButton* btnCobVerificar = nullptr;
    QPushButton* btnCobExportar = nullptr;
    QTabWidget* pgcCobertura = nullptr;

private:
    void showCounts();
    void updateExport();

    HeaderFilter header_;
    Coverage cover_;
    std::vector<List> lists_;
    QString checkedOn_;  // dd/mm/aaaa of the lists shown
};
