// The coverage report as the programs give it: GetCoberturaCSOSN answered by a csosn-server
// process over HTTP, and the "coverage" command as text and as CSV, on the coverage fixture.
#include "CoverageFixture.h"
#include "CsvReading.h"
#include "ProgramRun.h"
#include "ServerProcess.h"
#include "ValidityDate.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

using namespace CoverageRows;

// The --db option stands before the command name and the command's own options after it, so
// callers pass only the latter.
ProgramRun coverage(const QString& url, const QStringList& options) {
    return runProgram(
        ServerProcess::binary(),
        QStringList{QStringLiteral("--db"), url, QStringLiteral("coverage")} + options);
}

// The registration and the date are left out: the tests add them where they matter, and the cases
// of a bad filter use this list as a valid start.
const QStringList kSales = {QStringLiteral("--company"),   QStringLiteral("01"),
                            QStringLiteral("--direction"), QStringLiteral("S"),
                            QStringLiteral("--operation"), QStringLiteral("01")};

using CoverageProgramTest = CoverageTest;

TEST_P(CoverageProgramTest, TheServerAnswersTheReportOverHttp) {
    if (IsSkipped())
        return;
    add(rule("102"));
    add(rule("500", kP1.code));
    add(rule("400", kTodos, kGroup));
    // The server starts once the rules are stored and stays up while the test changes the store,
    // so the later calls also show that each answer is read afresh.
    ServerProcess server({QStringLiteral("--db"), db->url(), QStringLiteral("--quiet")});
    httplib::Client http(server.host().toStdString(), server.port());
    auto call = [&](const QString& registration) {
        const std::string body =
            R"({"jsonrpc":"2.0","id":1,"method":"GetCoberturaCSOSN","params":["01",")" +
            registration.toStdString() + R"(","S","01","2026-12-15"]})";
        const auto response = http.Post("/FIS41730.rdmCSOSN", body, "application/json");
        // A fatal assertion cannot be used in a function that returns a value. A failed request
        // therefore records a failure and yields an empty object, whose "ok" reads as false.
        EXPECT_TRUE(response);
        return response ? QJsonDocument::fromJson(QByteArray::fromStdString(response->body))
                              .object()
                              .value(QStringLiteral("result"))
                              .toObject()
                        : QJsonObject();
    };
    // The rows of kMain with the flag N: list and tree code.
    auto mainRows = [](const QJsonObject& result) {
        QStringList rows;
        for (const QJsonValue& row :
             result[QStringLiteral("data")][QStringLiteral("rows")].toArray()) {
            const QJsonArray values = row.toArray();
            if (values[C::CDINSCESTA].toString() == kMain &&
                values[C::IDCSOSNINTEREST].toString() == u"N")
                rows << values[C::LISTA].toString() + u' ' + values[C::CDARVPROD].toString();
        }
        return rows;
    };

    const QJsonObject before = call(QStringLiteral("T"));
    ASSERT_TRUE(before[QStringLiteral("ok")].toBool())
        << before[QStringLiteral("message")].toString().toStdString();
    // Names and sizes are compared in order, since the clients rely on the position of a field to
    // find its value.
    QStringList fields;
    for (const QJsonValue& f : before[QStringLiteral("data")][QStringLiteral("fields")].toArray())
        fields << f[QStringLiteral("name")].toString() + u'/' +
                      QString::number(f[QStringLiteral("size")].toInt());
    QStringList expectedFields;
    for (const PacketField& f : C::packetFields())
        expectedFields << f.name + u'/' + QString::number(f.size);
    EXPECT_EQ(fields, expectedFields);
    EXPECT_EQ(mainRows(before), QStringList{QStringLiteral("T 103")});

    db->exec(
        QStringLiteral("DELETE FROM INCIDCSOSN WHERE CDPRODUTO IS NULL AND CDGRUPOFISC IS "
                       "NULL"));
    EXPECT_EQ(mainRows(call(kMain)), QStringList{QStringLiteral("S 103")});

    // A refused filter is still an ordinary result with "ok" false and a message, not a JSON-RPC
    // error, so it is found in the same place as a good answer.
    const QJsonObject refused = call(QStringLiteral("999"));
    EXPECT_FALSE(refused[QStringLiteral("ok")].toBool());
    EXPECT_EQ(refused[QStringLiteral("message")].toString(),
              QStringLiteral("Inscrição estadual 999 não cadastrada para a empresa 01."));
}

TEST_P(CoverageProgramTest, TheCommandCountsEachListAndWritesTheSameRowsAsCsv) {
    if (IsSkipped())
        return;
    add(rule("102").until("2027-01-31"));
    add(rule("101", kCommission.code));
    add(rule("500", kP1.code, kGroup).classified(kClass));
    // The command takes the date in display form, while the report read further down for
    // comparison takes 2027-01-15.
    const QStringList options =
        kSales + QStringList{QStringLiteral("--registration"), kMain, QStringLiteral("--date"),
                             QStringLiteral("15/01/2027")};

    const ProgramRun text = coverage(db->url(), options);
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    // kMain: flag N has P1 (classified) and P2, P3 only through Todos, which lacks the
    // classification; flag S has nothing.
    for (const char* heading :
         {"Cobertura das regras de CSOSN em 15/01/2027: empresa 01, inscrição 111, saída, tipo "
          "de operação 01",
          "Produtos sem regra (S): 3", "Produtos alcançados só pela regra Todos (T): 2",
          "Regras que nenhum produto alcança (I): 1", "Regras que terminam em até 30 dias (V): 1",
          "Produtos cuja regra não tem a classificação do IBS/CBS (C): 2"})
        EXPECT_TRUE(text.out.contains(QString::fromUtf8(heading))) << heading << "\n"
                                                                   << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("produto 901 Produto 901  CSOSN nº")))
        << text.out.toStdString();

    // The bytes as written: a decoded text would hide the byte-order mark.
    QProcess csv;
    // With the null device as its input the process can never wait for something to be typed.
    csv.setStandardInputFile(QProcess::nullDevice());
    csv.start(ServerProcess::binary(),
              QStringList{QStringLiteral("--db"), db->url(), QStringLiteral("coverage"),
                          QStringLiteral("--csv")} +
                  options);
    ASSERT_TRUE(csv.waitForFinished(60000));
    ASSERT_EQ(csv.exitCode(), 0) << csv.readAllStandardError().toStdString();
    const QByteArray bytes = csv.readAllStandardOutput();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // Equal counts of LF and CRLF mean that no line feed stands alone.
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n")) << "every line ends in CRLF";
    const QList<QStringList> records = readCsv(QString::fromUtf8(bytes));
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records[0].size(), C::Count);
    const DataPacket expected = report(QStringLiteral("2027-01-15"), kMain);
    // The first record is the heading, so the rows are one fewer than the records and row r is
    // compared with record r + 1.
    ASSERT_EQ(size_t(records.size() - 1), expected.rowCount());
    for (size_t r = 0; r < expected.rowCount(); ++r) {
        QStringList row;
        // The end date is the one field the CSV writes in display form; the others must equal the
        // packet's text.
        for (int f = 0; f < C::Count; ++f)
            row << (f == C::DTFIMVIG ? ValidityDate::isoToDisplay(expected.text(r, f))
                                     : expected.text(r, f));
        EXPECT_EQ(records[qsizetype(r) + 1], row);
    }
}

TEST_P(CoverageProgramTest, ABadFilterEndsTheCommandWithItsReason) {
    if (IsSkipped())
        return;
    struct Case {
        const char* name;
        QStringList options;
        const char* message;
    };
    // The first case passes the options and is refused by the report itself, with the reason its
    // read gives; the others fail on the options. Only a fragment is given for some messages,
    // hence the search with contains.
    const Case cases[] = {
        {"unknown company",
         {"--company", "99", "--direction", "S", "--operation", "01"},
         "Empresa 99 não cadastrada."},
        {"no direction", {"--company", "01", "--operation", "01"}, "--direction espera E"},
        {"no operation", {"--company", "01", "--direction", "S"}, "coverage espera --company"},
        {"bad date", kSales + QStringList{"--date", "31/02/2027"}, "--date espera uma data"},
        {"an argument too many", kSales + QStringList{"produtos"}, "Argumento a mais: produtos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = coverage(db->url(), c.options);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        // Nothing may reach the standard output on a refusal, or a caller that redirects it to a
        // file would keep a piece of text as if it were the report.
        EXPECT_TRUE(run.out.isEmpty());
    }
}

CSOSN_ON_EACH_STORE(CoverageProgramTest);

}  // namespace
