/*
 * Checks the shared database module and the lookup queries that read through it. Opening must fail
 * with a clear text for a missing or foreign file, and a query must refuse to open while the
 * module is closed. The lookup tests run once per engine on the fixture's reference rows, setting
 * parameters before each Open. The last test writes to a SQLite file from a second connection
 * while the module keeps it open.
 */
#include "CommonFixture.h"
#include "MessageOf.h"
#include "TADOIBQuery.h"
#include "TField.h"
#include "TdtmDBGeral.h"

#include <QFile>
#include <QSqlQuery>

using SharedDatabase = CommonFixture;

namespace {

// qryEmpresa as the screen defines it: a code parameter and a flag that lists every row.
void defineCompanyQuery(TADOIBQuery& query) {
    // With the flag at 'T' the second condition holds for each row, so the code may be null or
    // unknown. With another flag only the code comparison decides, and a null code then matches
    // nothing.
    query.SetSQL({"SELECT", "   CDEMPRESA,", "   NMEMPRESA", "FROM", "   EMPRESA", "WHERE",
                  "   ((CDEMPRESA = :P_CDEMPRESA) OR (:P_TCDEMPRESA = 'T'))", "ORDER BY",
                  "   CDEMPRESA"});
    query.AddField(QStringLiteral("CDEMPRESA"), 2, QStringLiteral("Código"));
    query.AddField(QStringLiteral("NMEMPRESA"), 40, QStringLiteral("Nome"));
}

// Needs an open query. It starts from First, so the earlier cursor position does not matter, and
// leaves the cursor at the end.
QStringList column(TADOIBQuery& query, const QString& field) {
    QStringList values;
    for (query.First(); !query.Eof(); query.Next()) values << query.FieldByName(field).AsString();
    return values;
}

}  // namespace

TEST_F(SharedDatabase, OpeningFailsClearlyForMissingOrForeignFiles) {
    const QString missing = tempPath(QStringLiteral("nao-existe.db"));
    EXPECT_EQ(messageOf([&] { dtmDBGeral().Open(QStringLiteral("sqlite:") + missing); }),
              QStringLiteral("Banco de dados não encontrado: %1\n\nConfira o caminho (db em "
                             "host.conf ou --db). Para criar um banco de demonstração: "
                             "csosn-server --db sqlite:%1 --init-demo")
                  .arg(missing));
    EXPECT_FALSE(QFile::exists(missing)) << "opening must not create an empty database";
    EXPECT_FALSE(dtmDBGeral().IsOpen());

    const QString text = tempPath(QStringLiteral("texto.db"));
    {
        // The block closes the file, so its bytes are on disk before the module opens it. The file
        // exists but lacks the SQLite header, which leads to the second kind of failure rather
        // than the not-found message.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    const QString message = messageOf([&] { dtmDBGeral().Open(QStringLiteral("sqlite:") + text); });
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("Não foi possível abrir o banco de dados sqlite:")))
        << message.toStdString();
    EXPECT_FALSE(dtmDBGeral().IsOpen());

    TADOIBQuery query(QStringLiteral("qryEmpresa"));
    defineCompanyQuery(query);
    // The check holds however the query is reached.
    TSqlQuery& anyQuery = query;
    // Opens once through the TADOIBQuery type and once through the TSqlQuery reference, so a check
    // that only one of the two calls reaches would be noticed.
    for (const auto& open : {std::function<void()>([&] { query.Open(); }),
                             std::function<void()>([&] { anyQuery.Open(); })})
        EXPECT_EQ(messageOf(open), QStringLiteral("O banco de dados geral não está aberto."));
}

namespace {

// The same queries on every engine the run has: SQLite always, PostgreSQL when available.
class LookupQueries : public CommonFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // The base SetUp comes first because it checks the temporary directory that the SQLite file is
    // created in. A skip raised while SetUp runs also keeps the test body from running.
    void SetUp() override {
        CommonFixture::SetUp();
        openReferenceDatabase(QString::fromLatin1(GetParam()));
    }
};

}  // namespace

// The same string serves as the engine argument, the test name suffix and the expected start of
// adcGeral(), so it must stay valid in all three places.
INSTANTIATE_TEST_SUITE_P(Engines, LookupQueries, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& param) { return std::string(param.param); });

TEST_P(LookupQueries, FlagTListsEveryRowAndACodeChecksOne) {
    ASSERT_TRUE(dtmDBGeral().IsOpen());
    EXPECT_TRUE(dtmDBGeral().adcGeral().startsWith(QString::fromLatin1(GetParam())));

    TADOIBQuery query(QStringLiteral("qryEmpresa"));
    defineCompanyQuery(query);

    // Codes are compared as text, so "2" does not find "02", and the flag is case-sensitive: "t"
    // with "02" gives one row, not three.
    const struct {
        QVariant code;  // null QVariant: the parameter cleared
        QString flag;
        QStringList codes;
    } cases[] = {
        {QVariant(), QStringLiteral("T"), {"01", "02", "10"}},
        {QStringLiteral("99"), QStringLiteral("T"), {"01", "02", "10"}},
        {QStringLiteral("02"), QStringLiteral(""), {"02"}},
        {QStringLiteral("02"), QStringLiteral("t"), {"02"}},
        {QStringLiteral("2"), QStringLiteral(""), {}},
        {QStringLiteral("99"), QStringLiteral("N"), {}},
    };
    for (const auto& c : cases) {
        // One query object serves all cases, so it is closed before its parameters change and the
        // next Open runs with the new values.
        query.Close();
        query.ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsVariant(c.code);
        query.ParamByName(QStringLiteral("P_TCDEMPRESA")).SetAsString(c.flag);
        query.Open();
        EXPECT_EQ(column(query, QStringLiteral("CDEMPRESA")), c.codes)
            << c.code.toString().toStdString() << " / " << c.flag.toStdString();
        // Asked after column() has moved to the end: IsEmpty must tell whether there are rows, not
        // where the cursor stands.
        EXPECT_EQ(query.IsEmpty(), c.codes.isEmpty());
    }
    // The query is still open from the last case, and assigning to one of its fields must throw.
    EXPECT_THROW(query.FieldByName(QStringLiteral("NMEMPRESA")).SetAsString(QStringLiteral("x")),
                 Exception);
}

TEST_P(LookupQueries, ProductsMarkedForCommissionAreNeverListed) {
    TADOIBQuery query(QStringLiteral("qryProduto"));
    // The parentheses around the OR matter because AND binds tighter. Without them the code 101002
    // would satisfy the first condition alone and list the marked product.
    query.SetSQL({"SELECT", "   CDARVPROD,", "   CDPRODUTO,", "   NMPRODUTO,", "   CDNVPRODUTO",
                  "FROM", "   PRODUTO", "WHERE",
                  "   ((CDARVPROD = :P_CDARVPROD) OR (:P_TCDPRODUTO = 'T')) AND",
                  "   (IDPRODCOMISS IS NULL)", "ORDER BY", "   CDARVPROD"});
    query.ParamByName(QStringLiteral("P_CDARVPROD")).Clear();
    query.ParamByName(QStringLiteral("P_TCDPRODUTO")).SetAsString(QStringLiteral("T"));
    query.Open();
    // CDARVPROD sorts as text, a prefix before the longer code. The fourth product, 101002, is
    // missing because its IDPRODCOMISS is 'S'.
    EXPECT_EQ(column(query, QStringLiteral("CDARVPROD")), (QStringList{"1", "101", "101001"}));

    query.Close();
    query.ParamByName(QStringLiteral("P_CDARVPROD")).SetAsString(QStringLiteral("101002"));
    query.ParamByName(QStringLiteral("P_TCDPRODUTO")).SetAsString(QStringLiteral(""));
    query.Open();
    EXPECT_TRUE(query.IsEmpty());
}

// The host reads a SQLite file that the application server writes: its own connection is
// read-only, while a writer on the same file (the server) goes on and is seen at once.
TEST_F(SharedDatabase, SqliteFileIsReadOnlyForTheHost) {
    const QString path = tempPath(QStringLiteral("compartilhado.db"));
    // WAL lets a writer commit while another connection reads. The mode is stored in the file, so
    // the connections opened later use it too.
    execOn(path, {QStringLiteral("PRAGMA journal_mode=WAL"),
                  QStringLiteral("CREATE TABLE EMPRESA (CDEMPRESA VARCHAR(2), NMEMPRESA "
                                 "VARCHAR(40))"),
                  QStringLiteral("INSERT INTO EMPRESA VALUES ('01', 'Matriz')")});
    dtmDBGeral().Open(QStringLiteral("sqlite:") + path);
    for (const char* sql :
         {"INSERT INTO EMPRESA VALUES ('02', 'Filial')", "UPDATE EMPRESA SET NMEMPRESA = 'X'",
          "DELETE FROM EMPRESA", "CREATE TABLE OUTRA (X INTEGER)"}) {
        // Uses the module's own connection, since the refusal belongs to that connection and not
        // to the file, which execOn can still write.
        QSqlQuery write(dtmDBGeral().dtbGeral());
        EXPECT_FALSE(write.exec(QString::fromLatin1(sql))) << sql;
    }
    execOn(path, {QStringLiteral("INSERT INTO EMPRESA VALUES ('02', 'Filial Sul')")});
    TADOIBQuery query(QStringLiteral("qryEmpresa"));
    defineCompanyQuery(query);
    query.ParamByName(QStringLiteral("P_TCDEMPRESA")).SetAsString(QStringLiteral("T"));
    query.Open();
    // Also shows that the refused statements left no trace: the first name is still Matriz, not X,
    // and the second row is the one written by execOn.
    EXPECT_EQ(column(query, QStringLiteral("NMEMPRESA")), (QStringList{"Matriz", "Filial Sul"}));
}
