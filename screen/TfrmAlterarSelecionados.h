#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class TBtnPesquisa;
class TCheckedRows;
class TClientDataSet;
class TComboBox;
class TEdit;

// "Alterar selecionados": the records the grid shows, each with a check box ("Marcar todos",
// "Desmarcar todos"), and the values every ticked record takes: the CSOSN (dcbNovoCSOSN; no
// choice keeps each record's own) and the IBS/CBS classification (edtNovoCstIbsCbs and
// edtNovoClassTrib with their lookups btpNovoCstIbsCbs and btpNovoClassTrib; both empty keep each
// record's own). btnAplicar hands the ticked rows (0-based, in the grid's order when the window
// opened) to OnAplicar, which checks the values and sends the change; a failure it raises is
// shown and the window stays open as it was.
class TfrmAlterarSelecionados : public QDialog {
    Q_OBJECT
public:
    TfrmAlterarSelecionados(const TClientDataSet& records, const QStringList& codes,
                            QWidget* parent);

    std::vector<int> checkedRows() const;
    void SetAllChecked(bool on);

    TComboBox* dcbNovoCSOSN = nullptr;
    TEdit* edtNovoCstIbsCbs = nullptr;
    TBtnPesquisa* btpNovoCstIbsCbs = nullptr;
    TEdit* edtNovoDsCstIbsCbs = nullptr;  // the chosen CST's description, shown only
    TEdit* edtNovoClassTrib = nullptr;
    TBtnPesquisa* btpNovoClassTrib = nullptr;
    TEdit* edtNovoDsClassTrib = nullptr;

    std::function<void(const std::vector<int>& rows)> OnAplicar;

private:
    TCheckedRows* rows_;
};
