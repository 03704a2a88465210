/*
 * Freezes a grid's shown columns as titles and field indexes at construction, then reads each
 * requested row from the live record set. That record set is not owned and must outlive this
 * object.
 */
#include "GridExportRows.h"

#include "TClientDataSet.h"
#include "TDBGridModel.h"
#include "TDBSortGrid.h"
#include "TDataSource.h"

TGridExportRows::TGridExportRows(const TDBSortGrid& grid) {
    const TDBGridModel& model = *grid.Model();
    const TClientDataSet* ds = grid.DataSource() ? grid.DataSource()->DataSet() : nullptr;
    // A closed record set counts as none: the titles are still gathered, but there are no rows.
    if (ds && ds->Active())
        dataSet_ = ds;
    for (const TColumn& column : model.ShownColumns()) {
        headers_ << column.Title;
        const TField* field = dataSet_ ? dataSet_->FindField(column.FieldName) : nullptr;
        fields_ << (field ? field->Index() : -1);
    }
}

int TGridExportRows::RowCount() const {
    return dataSet_ ? dataSet_->RecordCount() : 0;
}

void TGridExportRows::ReadRow(int row, QStringList& texts) const {
    texts.clear();
    for (int field : fields_)
        texts << (field < 0 ? QString() : dataSet_->DisplayTextAt(row, field));
}
