#pragma once

#include "TClientDataSet.h"
#include "TParam.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A read-only record set filled from SQL through Qt SQL. The SQL text keeps its named
// placeholders (:P_NAME); every parameter is bound as a string or as NULL. Declared fields
// bind to the result's columns by name; without declared fields the columns become the fields.
class TSqlQuery : public TClientDataSet {
public:
    explicit TSqlQuery(QString name = {});
    ~TSqlQuery() override;

    // The Qt SQL connection name to run on (QSqlDatabase::database(connectionName)).
    void SetConnectionName(const QString& connectionName) { connectionName_ = connectionName; }
    const QString& ConnectionName() const { return connectionName_; }

    // The SQL, line by line as the definition gives it; the parameters are found in it.
    void SetSQL(const QStringList& lines);
    const QStringList& SQL() const { return sql_; }
    QString SQLText() const { return sql_.join(QLatin1Char('\n')); }

    const std::vector<std::unique_ptr<TParam>>& Params() const { return params_; }
    TParam& ParamByName(const QString& name) const;  // raises when absent

    // Runs the SQL; raises with the database's message on failure. Kinds of query add their
    // own checks before it.
    virtual void Open();
    // Close() of the record set closes the query; parameters keep their values.

protected:
    void checkWritable() const override;

private:
    QString connectionName_;
    QStringList sql_;
    std::vector<std::unique_ptr<TParam>> params_;
};
