#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class TCheckedRows;
class TClientDataSet;
class TComboBox;
class TEdit;

// "Programar mudança": the records the grid shows, each with a check box ("Marcar todos",
// "Desmarcar todos"), the date from which the change holds (edtDtNovaVigencia, dd/mm/aaaa) and
// the new CSOSN (dcbNovoCSOSN). btnAplicar hands the ticked rows (0-based, in the grid's order
// when the window opened), the date's text and the chosen code's text to OnAplicar, which sends
// the change; a failure it raises is shown and the window stays open.
class TfrmProgramarMudanca : public QDialog {
    Q_OBJECT
public:
    TfrmProgramarMudanca(const TClientDataSet& records, const QStringList& codes, QWidget* parent);

    std::vector<int> checkedRows() const;
    void SetAllChecked(bool on);

    TEdit* edtDtNovaVigencia = nullptr;
    TComboBox* dcbNovoCSOSN = nullptr;

    std::function<void(const std::vector<int>& rows, const QString& date, const QString& code)>
        OnAplicar;

private:
    TCheckedRows* rows_;
};
