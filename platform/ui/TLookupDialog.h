#pragma once

#include "DialogService.h"

#include <QDialog>
#include <optional>

class QAbstractItemView;

// The lookup list dialog: the rows of a record set in a table (or a tree by level) under a
// title; a double click, Enter or OK chooses the current row.
class TLookupDialog : public QDialog {
    Q_OBJECT
public:
    TLookupDialog(const TLookupRequest& request, QWidget* parent);
    std::optional<int> chosenRow() const;

private:
    QAbstractItemView* view_ = nullptr;
    bool tree_ = false;
};
