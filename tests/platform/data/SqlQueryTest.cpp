#include "Exception.h"
#include "TSqlQuery.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// The same queries on every engine the run has: SQLite always, PostgreSQL when CSOSN_TEST_PG
// names one (postgresql://user[:password]@host:port/db).
class SqlQuery : public ::testing::TestWithParam<const char*> {
protected:
    QTemporaryDir dir;
    QString connection = QStringLiteral("sqlquery-test");

    void SetUp() override {
        const QString engine = QString::fromUtf8(GetParam());
        QSqlDatabase db;
        if (engine == u"sqlite") {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(dir.filePath(QStringLiteral("ref.db")));
        } else {
            const QByteArray url = qgetenv("CSOSN_TEST_PG");
            if (url.isEmpty() || url == "none")
                GTEST_SKIP() << "CSOSN_TEST_PG is not set: no PostgreSQL in this run";
            if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
                GTEST_SKIP() << "the Qt PostgreSQL driver is not installed";
            const QUrl u(QString::fromUtf8(url));
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            db.setHostName(u.host());
            db.setPort(u.port(5432));
            db.setUserName(u.userName());
            db.setPassword(u.password());
            db.setDatabaseName(u.path().mid(1));
        }
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        // A temporary table on PostgreSQL keeps parallel runs on one database apart.
        const QString temp = engine == u"sqlite" ? QString() : QStringLiteral("TEMP ");
        exec("CREATE " + temp +
             "TABLE EMPRESA (CDEMPRESA VARCHAR(2), NMEMPRESA VARCHAR(40), NRFUNC INTEGER, "
             "VLCAPITAL NUMERIC(12,2))");
        exec("INSERT INTO EMPRESA VALUES ('01', 'Comércio Ávila', 12, 1500.50)");
        exec("INSERT INTO EMPRESA VALUES ('02', 'Indústria O''Brien', NULL, NULL)");
        exec("INSERT INTO EMPRESA VALUES ('03', NULL, 0, 10)");
    }

    void TearDown() override {
        if (QSqlDatabase::contains(connection)) {
            QSqlDatabase::database(connection).close();
            QSqlDatabase::removeDatabase(connection);
        }
    }

    void exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(connection));
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }

    std::unique_ptr<TSqlQuery> query(const QStringList& sql) {
        auto q = std::make_unique<TSqlQuery>(QStringLiteral("qryTeste"));
        q->SetConnectionName(connection);
        q->SetSQL(sql);
        return q;
    }

    static QStringList column(TSqlQuery& q, const char* field) {
        QStringList out;
        for (q.First(); !q.Eof(); q.Next())
            out << (q.FieldByName(field).IsNull() ? QStringLiteral("~")
                                                  : q.FieldByName(field).AsString());
        return out;
    }
};

TEST_P(SqlQuery, CodeAndFlagParameters) {
    // The lookup convention: the column equals the code, or the flag is "T" and lists every row.
    auto q = query({"SELECT", "   CDEMPRESA,", "   NMEMPRESA", "FROM", "   EMPRESA", "WHERE",
                    "   ((CDEMPRESA = :P_CDEMPRESA) OR (:P_TCDEMPRESA = 'T'))", "ORDER BY",
                    "   CDEMPRESA"});
    q->AddField("CDEMPRESA", 2, "Código");
    q->AddField("NMEMPRESA", 40, "Nome");
    ASSERT_EQ(q->Params().size(), 2u);
    struct Case {
        std::optional<QString> code, flag;
        QStringList rows;
    };
    const std::vector<Case> cases = {
        {QString("02"), std::nullopt, {"02"}},
        {QString("02"), QString("F"), {"02"}},
        {QString("99"), QString("T"), {"01", "02", "03"}},
        {std::nullopt, QString("T"), {"01", "02", "03"}},
        {QString("99"), std::nullopt, {}},
        {std::nullopt, std::nullopt, {}},
        {QString("01' OR '1'='1"), std::nullopt, {}},  // a value is a value, never SQL
    };
    for (const Case& c : cases) {
        q->Close();
        c.code ? q->ParamByName("P_CDEMPRESA").SetAsString(*c.code)
               : q->ParamByName("P_CDEMPRESA").Clear();
        c.flag ? q->ParamByName("p_tcdempresa").SetAsVariant(*c.flag)
               : q->ParamByName("P_TCDEMPRESA").SetAsVariant(QVariant());
        q->Open();
        EXPECT_EQ(column(*q, "CDEMPRESA"), c.rows)
            << (c.code ? c.code->toStdString() : "null") << "/"
            << (c.flag ? c.flag->toStdString() : "null");
    }
    q->ParamByName("P_CDEMPRESA").SetAsString("02");
    q->ParamByName("P_TCDEMPRESA").Clear();
    q->Open();
    EXPECT_EQ(q->FieldByName("NMEMPRESA").AsString(), QString("Indústria O'Brien"));
    EXPECT_EQ(q->FieldByName("CDEMPRESA").DisplayLabel(), QString("Código"));
}

TEST_P(SqlQuery, RepeatedAndQuotedPlaceholders) {
    auto q =
        query({"SELECT ':P_NAO' AS TXT, CDEMPRESA FROM EMPRESA -- :P_COMENTARIO",
               "WHERE (CDEMPRESA = :P_CD) OR (:P_CD = 'T') /* :P_BLOCO */ ORDER BY CDEMPRESA"});
    ASSERT_EQ(q->Params().size(), 1u);
    EXPECT_EQ(q->Params()[0]->Name(), QString("P_CD"));
    q->ParamByName("P_CD").SetAsString("T");
    q->Open();
    EXPECT_EQ(column(*q, "CDEMPRESA"), (QStringList{"01", "02", "03"}));
    EXPECT_EQ(q->FieldByName("TXT").AsString(), QString(":P_NAO"));
    q->ParamByName("P_CD").SetAsString("03");
    q->Open();
    EXPECT_EQ(column(*q, "CDEMPRESA"), QStringList{"03"});

    // New SQL keeps the value of a parameter that is still there.
    q->SetSQL({"SELECT CDEMPRESA FROM EMPRESA WHERE CDEMPRESA = :P_CD OR CDEMPRESA = :P_OUTRO"});
    ASSERT_EQ(q->Params().size(), 2u);
    EXPECT_EQ(q->ParamByName("P_CD").AsString(), QString("03"));
    EXPECT_TRUE(q->ParamByName("P_OUTRO").IsNull());
    EXPECT_THROW(q->ParamByName("P_NAO"), Exception);
}

TEST_P(SqlQuery, ValuesComeBackAsTextAndFieldsBindByName) {
    auto declared =
        query({"SELECT NRFUNC, VLCAPITAL, NMEMPRESA, CDEMPRESA FROM EMPRESA ORDER BY CDEMPRESA"});
    declared->AddField("CDEMPRESA", 2);
    declared->AddField("NRFUNC", 10);
    declared->Open();
    ASSERT_EQ(declared->FieldCount(), 2);
    EXPECT_EQ(column(*declared, "NRFUNC"), (QStringList{"12", "~", "0"}));

    auto undeclared =
        query({"SELECT CDEMPRESA, NMEMPRESA, VLCAPITAL FROM EMPRESA ORDER BY CDEMPRESA"});
    undeclared->Open();
    EXPECT_EQ(undeclared->FieldCount(), 3);
    EXPECT_EQ(column(*undeclared, "NMEMPRESA"),
              (QStringList{"Comércio Ávila", "Indústria O'Brien", "~"}));
    EXPECT_TRUE(column(*undeclared, "vlcapital")[0].startsWith("1500.5"))
        << column(*undeclared, "VLCAPITAL")[0].toStdString();
}

TEST_P(SqlQuery, FailuresRaiseWithTheDatabaseMessage) {
    auto missing = query({"SELECT CDEMPRESA FROM EMPRESA"});
    missing->AddField("CDEMPRESA", 2);
    missing->AddField("NMEMPRESA", 40);
    try {
        missing->Open();
        ADD_FAILURE() << "opened without a declared column";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains("NMEMPRESA")) << e.what();
    }
    EXPECT_FALSE(missing->Active());

    auto bad = query({"SELECT NADA FROM NAOEXISTE"});
    try {
        bad->Open();
        ADD_FAILURE() << "opened a query on a missing table";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains("naoexiste", Qt::CaseInsensitive)) << e.what();
    }

    auto elsewhere = query({"SELECT 1"});
    elsewhere->SetConnectionName("sem-conexao");
    EXPECT_THROW(elsewhere->Open(), Exception);
}

TEST_P(SqlQuery, IsReadOnly) {
    auto q = query({"SELECT CDEMPRESA FROM EMPRESA ORDER BY CDEMPRESA"});
    q->Open();
    EXPECT_THROW(q->Edit(), Exception);
    EXPECT_THROW(q->Insert(), Exception);
    EXPECT_THROW(q->Delete(), Exception);
    EXPECT_EQ(q->RecordCount(), 3);
    EXPECT_EQ(q->State(), TDataSetState::dsBrowse);
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlQuery, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
