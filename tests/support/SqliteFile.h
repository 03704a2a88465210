#pragma once

#include <gtest/gtest.h>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// Runs statements on a SQLite file (made when missing) through a connection of the test's own,
// closed afterwards, so that the code under test may hold the file read-only; a statement that
// fails fails the test.
inline void execOnSqliteFile(const QString& path, const QStringList& statements) {
    const QString name = QStringLiteral("sqlite-file-of-the-test");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        for (const QString& sql : statements)
            ASSERT_TRUE(query.exec(sql))
                << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(name);
}
