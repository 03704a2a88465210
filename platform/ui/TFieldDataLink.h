#pragma once

#include "TDataSource.h"

#include <QString>
#include <functional>

class TClientDataSet;
class TField;

// The link of a data-aware control to one field of a data source: follows the data source's
// notices and finds the field by name in its current data set (nullptr when there is none,
// when the data set is closed, or when it lacks the field). Either side may go first: a
// destroyed data source leaves the link without a source.
class TFieldDataLink {
public:
    using Listener = std::function<void(TDataSource::Notice notice, TField* field)>;

    // updateData runs when the data set asks its controls for their pending texts (before a
    // post); may be empty.
    explicit TFieldDataLink(Listener listener, std::function<void()> updateData = {});
    ~TFieldDataLink();
    TFieldDataLink(const TFieldDataLink&) = delete;
    TFieldDataLink& operator=(const TFieldDataLink&) = delete;

    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);
    const QString& FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name) { fieldName_ = name; }

    TClientDataSet* DataSet() const;
    TField* Field() const;
    bool Active() const;
    bool Editing() const;  // the data set is in edit or insert state

private:
    Listener listener_;
    std::function<void()> updateData_;
    TDataSource* source_ = nullptr;
    int id_ = 0;
    int updateId_ = 0;
    int goneId_ = 0;
    QString fieldName_;
};
