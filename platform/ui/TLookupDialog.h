#pragma once

#include "DialogService.h"

#include <QDialog>
#include <memory>
#include <optional>

class QAbstractItemView;
class QLineEdit;
class QSortFilterProxyModel;
class TDataSource;
class TDBGridModel;

// The lookup list dialog: the rows of a record set in a table (or a tree by level) under a
// title, one column per visible field, each as wide as its content. The search box
// edtPesquisa on top narrows the rows to those whose texts contain what is typed (code or name,
// ignoring case and accents); in a tree the ancestors of a match stay. The arrow keys move
// through the list from the search box; a double click, Enter or OK chooses the current row.
class TLookupDialog : public QDialog {
    Q_OBJECT
public:
    TLookupDialog(const TLookupRequest& request, QWidget* parent);
    ~TLookupDialog() override;
    // The chosen row of the record set (0-based, its order), or nothing.
    std::optional<int> chosenRow() const;

    QLineEdit* SearchBox() const { return search_; }
    QAbstractItemView* List() const { return view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void searchChanged(const QString& text);

    std::unique_ptr<TDataSource> source_;  // on the listed record set, for the table model
    TDBGridModel* model_ = nullptr;
    QSortFilterProxyModel* filter_ = nullptr;
    QAbstractItemView* view_ = nullptr;
    QLineEdit* search_ = nullptr;
    bool tree_ = false;
};
