#include "CommonFixture.h"

#include "HostConfig.h"
#include "TDataDictionary.h"
#include "TLocalCache.h"
#include "TdtmDBGeral.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

void CommonFixture::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    dialogs = std::make_unique<ScriptedDialogService>();
    dialogs->OnUnexpected = [](const QString& failure) {
        ADD_FAILURE() << "unexpected dialog: " << failure.toStdString();
    };
    HostConfig::instance().reset();
    TLocalCache::instance().Clear();
    TDataDictionary::instance().Clear();
}

void CommonFixture::TearDown() {
    dtmDBGeral().Close();
    EXPECT_EQ(dialogs->pendingAnswers(), 0) << "answers prepared but never asked for";
    dialogs.reset();
}

void CommonFixture::execOn(const QString& path, const QStringList& statements) {
    const QString name = QStringLiteral("fixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        for (const QString& sql : statements)
            ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": "
                                         << query.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(name);
}

void CommonFixture::openReferenceDatabase() {
    const QString path = tempPath(QStringLiteral("reference.db"));
    execOn(path, {
        QStringLiteral("CREATE TABLE EMPRESA (CDEMPRESA VARCHAR(2) PRIMARY KEY, NMEMPRESA VARCHAR(40))"),
        QStringLiteral("INSERT INTO EMPRESA VALUES ('01', 'Matriz'), ('02', 'Filial Sul'), "
                       "('10', 'Filial Norte')"),
        QStringLiteral("CREATE TABLE PRODUTO (CDPRODUTO VARCHAR(10) PRIMARY KEY, CDARVPROD VARCHAR(20), "
                       "NMPRODUTO VARCHAR(50), CDNVPRODUTO VARCHAR(1), IDPRODCOMISS VARCHAR(1))"),
        QStringLiteral("INSERT INTO PRODUTO VALUES ('P1', '1', 'Bebidas', '1', NULL), "
                       "('P2', '101', 'Sucos', '2', NULL), ('P3', '101001', 'Suco de uva', '3', NULL), "
                       "('P4', '101002', 'Brinde', '3', 'S')"),
    });
    dtmDBGeral().Open(QStringLiteral("sqlite:") + path);
}
