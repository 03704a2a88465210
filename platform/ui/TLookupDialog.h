#pragma once

#include "DialogService.h"

#include <QDialog>
#include <memory>
#include <optional>

class QAbstractItemView;
class TDataSource;
class TDBGridModel;

// The lookup list dialog: the rows of a record set in a table (or a tree by level) under a
// title; a double click, Enter or OK chooses the current row.
class TLookupDialog : public QDialog {
    Q_OBJECT
public:
    TLookupDialog(const TLookupRequest& request, QWidget* parent);
    ~TLookupDialog() override;
    std::optional<int> chosenRow() const;

private:
    std::unique_ptr<TDataSource> source_;  // on the listed record set, for the table model
    TDBGridModel* model_ = nullptr;
    QAbstractItemView* view_ = nullptr;
    bool tree_ = false;
};
