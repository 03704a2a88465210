#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QStandardItemModel;
class QTableView;
class TBtnPesquisa;
class TComboBox;
class TEdit;
class TLabel;

// "Copiar para": the filter the records shown are copied to. Company (edtCopEmpresa, with its
// name in edtCopNmEmpresa), state registration (edtCopInscEsta; empty keeps each record's own),
// entry or exit (cbbCopEntSai) and operation type (edtCopTipoOper, its name in
// edtCopNmTipoOper), first those of the screen's header, with the header's lookups
// (btpCopEmpresa, btpCopInscEsta, btpCopTipoOper). btnCopiar hands them to OnCopiar, which
// checks and copies; a failure it raises is shown and the window stays as it was. After a copy
// lblCopResumo says what was stored and lstCopExistentes lists the records left out because the
// target already holds them.
class TfrmCopiar : public QDialog {
    Q_OBJECT
public:
    TfrmCopiar(int records, QWidget* parent);

    TEdit* edtCopEmpresa = nullptr;
    TEdit* edtCopNmEmpresa = nullptr;
    TEdit* edtCopInscEsta = nullptr;
    TComboBox* cbbCopEntSai = nullptr;
    TEdit* edtCopTipoOper = nullptr;
    TEdit* edtCopNmTipoOper = nullptr;
    TBtnPesquisa* btpCopEmpresa = nullptr;
    TBtnPesquisa* btpCopInscEsta = nullptr;
    TBtnPesquisa* btpCopTipoOper = nullptr;
    TLabel* lblCopResumo = nullptr;

    // The outcome of a copy: the summary and one line of texts per record left out.
    void ShowOutcome(const QString& summary, const QStringList& titles,
                     const QList<QStringList>& skipped);
    // The rows listed by ShowOutcome, their texts joined by " | ".
    QStringList SkippedRows() const;

    std::function<void()> OnCopiar;

private:
    QStandardItemModel* skipped_;
    QTableView* list_;
};
