#pragma once

#include "TButtonFlat.h"

#include <QPointer>
#include <QString>
#include <functional>

class TClientDataSet;
class TDataSource;

// The lookup button: a flat button (never takes the focus) that lists the rows of its list
// source under its title and leaves the list source on the row the user chose.
//
// A click runs, in order:
//   1. OnBeforePesq(sender, proceed): the screen prepares (and may open) the list query;
//      proceed starts true, a handler that sets it false abandons the lookup;
//   2. opens the list source if it was left closed (queries only);
//   3. no rows: the empty-list text through the dialog service, and nothing more;
//   4. the list through the dialog service (a tree by level in tree mode), with the visible
//      fields' display texts;
//   5. on a choice: the list source moves to the chosen row, then OnAfterPesq(sender);
//      on cancel nothing more.
// What a handler, the query or the dialog raises passes to the caller (a user's click presents
// it through the application's dispatcher).
class TBtnPesquisa : public TButtonFlat {
    Q_OBJECT
public:
    explicit TBtnPesquisa(QWidget* parent = nullptr, const QString& name = {});

    const QString& Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }

    // The list source: a data source (its data set is listed) or a record set given directly.
    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source) { dataSource_ = source; }
    void SetDataSet(TClientDataSet* dataSet) { dataSet_ = dataSet; }
    TClientDataSet* ListDataSet() const;

    const QString& EmptyListText() const { return emptyListText_; }
    void SetEmptyListText(const QString& text) { emptyListText_ = text; }

    // Tree search: rows nest by the level field; the code and name fields are what it shows.
    bool TreeSearch() const { return treeSearch_; }
    void SetTreeSearch(bool on) { treeSearch_ = on; }
    const QString& LevelField() const { return levelField_; }
    void SetLevelField(const QString& name) { levelField_ = name; }
    const QString& CodeField() const { return codeField_; }
    void SetCodeField(const QString& name) { codeField_ = name; }
    const QString& NameField() const { return nameField_; }
    void SetNameField(const QString& name) { nameField_ = name; }
    bool SearchByKey() const { return searchByKey_; }
    void SetSearchByKey(bool on) { searchByKey_ = on; }

    std::function<void(QObject* sender, bool& proceed)> OnBeforePesq;
    NotifyEvent OnAfterPesq;

    // The click's work (steps above); true when the user chose a row.
    bool Execute();

private:
    QString title_;
    TDataSource* dataSource_ = nullptr;
    TClientDataSet* dataSet_ = nullptr;
    QString emptyListText_;
    bool treeSearch_ = false;
    QString levelField_;
    QString codeField_;
    QString nameField_;
    bool searchByKey_ = false;
};
