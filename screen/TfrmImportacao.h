#pragma once

#include "ImportReport.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QPushButton;
class TClientDataSet;
class TDataSource;
class TDBSortGrid;
class TEdit;
class TLabel;

// "Importar": a CSV file of assignments (edtArquivo, chosen with btnArquivo), its dry run line by
// line in dbgImportacao (line, situation, reason and the line's key) with lblImportResumo
// ("N inclusões, M alterações, K erros"), and btnAplicar, enabled only for a dry run without
// errors. OnArquivo runs the dry run of the file chosen and OnAplicar stores it; a failure either
// raises is shown and the window stays as it was.
class TfrmImportacao : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImportacao(QWidget* parent);
    ~TfrmImportacao() override;

    // Shows a report of the import (one row per data line of the file); applied: the report of
    // the lines stored, after which nothing more is applied from this window.
    void ShowReport(const DataPacket& report, bool applied);
    // Forgets the report shown (a file that could not be read, another file chosen).
    void ClearReport();
    // The counts of the report shown.
    const ImportReport::Summary& Summary() const { return summary_; }

    TEdit* edtArquivo = nullptr;
    QPushButton* btnArquivo = nullptr;
    TDBSortGrid* dbgImportacao = nullptr;
    TLabel* lblImportResumo = nullptr;
    QPushButton* btnAplicar = nullptr;
    std::unique_ptr<TClientDataSet> cdsImportacao;

    std::function<void(const QString& path)> OnArquivo;
    std::function<void()> OnAplicar;

private:
    std::unique_ptr<TDataSource> dtsImportacao_;
    ImportReport::Summary summary_;
};
