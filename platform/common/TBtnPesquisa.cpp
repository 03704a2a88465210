/*
 * Runs a lookup from a click: Execute lets the screen prepare, finds the list record set and opens
 * it if needed, asks the dialog service for a row and moves the record set there. The source is
 * looked up after OnBeforePesq, so that handler may still set it, and OnAfterPesq already finds
 * the chosen row current.
 */
#include "TBtnPesquisa.h"

#include "DialogService.h"
#include "Exception.h"
#include "TClientDataSet.h"
#include "TDataSource.h"
#include "TSqlQuery.h"

TBtnPesquisa::TBtnPesquisa(QWidget* parent, const QString& name) : TButtonFlat(parent, name) {
    OnClick = [this](QObject*) { Execute(); };
}

TClientDataSet* TBtnPesquisa::ListDataSet() const {
    // A record set given directly wins over the data source.
    if (dataSet_)
        return dataSet_;
    return dataSource_ ? dataSource_->DataSet() : nullptr;
}

bool TBtnPesquisa::Execute() {
    bool proceed = true;
    if (OnBeforePesq)
        OnBeforePesq(this, proceed);
    if (!proceed)
        return false;

    TClientDataSet* dataSet = ListDataSet();
    if (!dataSet)
        throw Exception(
            QStringLiteral("O botão de pesquisa %1 não tem origem de dados.").arg(objectName()));

    if (!dataSet->Active()) {
        // Only a query can be opened here, with the checks of its kind.
        if (auto* query = dynamic_cast<TSqlQuery*>(dataSet))
            query->Open();
    }

    TLookupRequest request;
    request.title = title_;
    request.dataSet = dataSet;
    request.emptyText =
        emptyListText_.isEmpty() ? QStringLiteral("Não há registros cadastrados.") : emptyListText_;
    request.tree = treeSearch_;
    request.levelField = levelField_;
    request.codeField = codeField_;
    request.nameField = nameField_;

    // The dialog service shows the empty-list text itself when there is no row.
    const std::optional<int> row = Dialogs().lookupList(request);
    if (!row || *row < 0 || *row >= dataSet->RecordCount())
        return false;

    // The dialog counts rows from 0 and the record set from 1, so row 0 is record 1.
    dataSet->SetRecNo(*row + 1);
    if (OnAfterPesq)
        OnAfterPesq(this);
    return true;
}
