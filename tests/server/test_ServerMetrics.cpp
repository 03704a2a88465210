// GET /metrics of the csosn-server process: behind the token, Prometheus text that a strict
// reader accepts, and counters that follow the calls, the refusals and the connections.
#include "AssignmentRow.h"
#include "PacketCodec.h"
#include "PrometheusText.h"
#include "ResolveFields.h"
#include "ServerProcess.h"
#include "TestSeed.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

const std::string kToken = "metrics-t0ken-0123456789abcdefghij";
const httplib::Headers kAuthorized = {{"Authorization", "Bearer " + kToken}};

// The params go into the text as they are, so they must already be a valid JSON array.
std::string call(const std::string& method, const std::string& params) {
    return "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"" + method + "\",\"params\":" + params + "}";
}

// Throws on failure because a fatal gtest assertion cannot be used in a function that returns a
// value. Building the PrometheusText checks the format too: the reader throws on a text outside
// it, so each scrape is also a format test.
PrometheusText scrape(httplib::Client& http) {
    auto response = http.Get("/metrics", kAuthorized);
    if (!response || response->status != 200)
        throw std::runtime_error("GET /metrics failed");
    EXPECT_EQ(response->get_header_value("Content-Type"),
              "text/plain; version=0.0.4; charset=utf-8");
    return PrometheusText(response->body);
}

// Builds the full series name used as a lookup key; the labels must be spelled and ordered as the
// server writes them, method before outcome.
std::string calls(const char* method, const char* outcome) {
    return std::string("csosn_calls_total{method=\"") + method + "\",outcome=\"" + outcome + "\"}";
}

}  // namespace

// The reader in these tests refuses what the format does not allow, so that passing it means
// something.
TEST(PrometheusTextReader, RefusesTextsOutsideTheFormat) {
    // Of the histograms, the first has a cumulative count that falls from 2 to 1, and the last has
    // a +Inf bucket of 2 against a count of 3, though the two must be equal.
    const char* bad[] = {
        "x 1\n",                                           // no TYPE
        "# TYPE x counter\nx 1",                           // no final line end
        "# TYPE x counter\nx{a=\"1\"} 1\nx{a=\"1\"} 2\n",  // series twice
        "# TYPE x counter\nx{a=1} 1\n",                    // unquoted label value
        "# TYPE x counter\nx{a=\"\\t\"} 1\n",              // escape outside \\ \" \n
        "# TYPE x counter\nx one\n",                       // not a number
        "# TYPE x counter\nx -1\n",                        // a counter below zero
        "# TYPE 1x gauge\n",                               // bad name
        "# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\nh_count 1\n",
        "# TYPE h histogram\nh_bucket{le=\"1\"} 1\nh_count 1\n",  // no +Inf bucket
        "# TYPE h histogram\nh_bucket{le=\"+Inf\"} 2\nh_count 3\n",
    };
    for (const char* text : bad) EXPECT_THROW(PrometheusText{text}, std::runtime_error) << text;
    // The counterpart to the bad texts: a reader that refused everything would pass the loop above
    // but fail here.
    const PrometheusText good(
        "# HELP h Help text.\n# TYPE h histogram\nh_bucket{m=\"a\",le=\"0.5\"} 1\n"
        "h_bucket{m=\"a\",le=\"+Inf\"} 2\nh_sum{m=\"a\"} 0.75\nh_count{m=\"a\"} 2\n");
    EXPECT_EQ(good.value("h_count{m=\"a\"}"), 2);
}

TEST(ServerMetrics, FollowTheCallsRefusalsAndConnections) {
    TestStore db(TestStore::Kind::Sqlite);
    ServerProcess server({QStringLiteral("--db"), db.url()},
                         {{QStringLiteral("CSOSN_SERVER_TOKEN"), QString::fromStdString(kToken)}});
    httplib::Client http(server.host().toStdString(), server.port());
    http.set_read_timeout(30, 0);

    auto unauthorized = http.Get("/metrics");
    ASSERT_TRUE(unauthorized);
    EXPECT_EQ(unauthorized->status, 401);

    const PrometheusText before = scrape(http);
    EXPECT_EQ(before.types().at("csosn_calls_total"), "counter");
    EXPECT_EQ(before.types().at("csosn_call_duration_seconds"), "histogram");
    EXPECT_EQ(before.types().at("csosn_calls_in_progress"), "gauge");
    EXPECT_EQ(before.types().at("csosn_open_connections"), "gauge");
    EXPECT_EQ(before.types().at("csosn_database_errors_total"), "counter");
    EXPECT_EQ(before.types().at("csosn_refusals_total"), "counter");

    const std::string get = call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]");
    for (int i = 0; i < 3; ++i) {
        auto r = http.Post("/FIS41730.rdmCSOSN", kAuthorized, get, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    AssignmentRow unknownCompany;
    unknownCompany.company = Seed::kUnknownCompany;
    const std::string refusedSet =
        call("SetCSOSN",
             "[" + PacketCodec::encode(AssignmentRow::insert(unknownCompany)) + ",\"\",\"\"]");
    DataPacket items(ResolveFields::itemFields());
    items.appendRow();
    const QStringList item{Seed::kCompany,
                           Seed::kRegistration,
                           Seed::kExit,
                           Seed::kOperation,
                           Seed::kProductInUse.code,
                           QStringLiteral("N"),
                           QStringLiteral("2027-01-15")};
    for (int f = 0; f < item.size(); ++f) items.setValue(0, f, item[f]);
    struct Request {
        const char* what;
        std::string path;
        std::string body;
        std::string contentType;
        bool authorized;
    };
    const Request requests[] = {
        {"a refused change", "/FIS41730.rdmCSOSN", refusedSet, "application/json", true},
        {"a history", "/FIS41730.rdmCSOSN", call("GetHistCSOSN", "[\"1\"]"), "application/json",
         true},
        {"a coverage report", "/FIS41730.rdmCSOSN",
         call("GetCoberturaCSOSN", "[\"01\",\"T\",\"S\",\"01\",\"2027-01-15\"]"),
         "application/json", true},
        {"which rule applies", "/FIS41730.rdmCSOSN",
         call("ResolveCSOSN", "[" + PacketCodec::encode(items) + "]"), "application/json", true},
        {"a method the module lacks", "/FIS41730.rdmCSOSN", call("Apagar", "[]"),
         "application/json", true},
        {"no JSON", "/FIS41730.rdmCSOSN", "{", "application/json", true},
        {"no token", "/FIS41730.rdmCSOSN", get, "application/json", false},
        {"an unknown path", "/outro", get, "application/json", true},
        {"not JSON content", "/FIS41730.rdmCSOSN", get, "text/plain", true},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.what);
        auto response = http.Post(r.path, r.authorized ? kAuthorized : httplib::Headers{}, r.body,
                                  r.contentType);
        ASSERT_TRUE(response);
    }

    const PrometheusText after = scrape(http);
    auto moved = [&](const std::string& series) {
        return after.value(series) - before.value(series);
    };
    EXPECT_EQ(moved(calls("GetCSOSN", "ok")), 3);
    EXPECT_EQ(moved("csosn_call_duration_seconds_count{method=\"GetCSOSN\"}"), 3);
    EXPECT_EQ(moved("csosn_call_duration_seconds_bucket{method=\"GetCSOSN\",le=\"+Inf\"}"), 3);
    EXPECT_GT(moved("csosn_call_duration_seconds_sum{method=\"GetCSOSN\"}"), 0);
    EXPECT_EQ(moved(calls("SetCSOSN", "refused")), 1);
    EXPECT_EQ(moved(calls("SetCSOSN", "ok")), 0);
    EXPECT_EQ(moved(calls("GetHistCSOSN", "ok")), 1);  // under its own name, not "other"
    EXPECT_EQ(moved(calls("GetCoberturaCSOSN", "ok")), 1);
    EXPECT_EQ(moved(calls("ResolveCSOSN", "ok")), 1);
    // A method the module lacks and an unreadable body count as "other", not as a new series.
    EXPECT_EQ(moved(calls("other", "protocol_error")), 2);
    EXPECT_THROW(after.value(calls("Apagar", "protocol_error")), std::runtime_error);
    EXPECT_EQ(moved("csosn_refusals_total{cause=\"unauthorized\"}"), 1);
    EXPECT_EQ(moved("csosn_refusals_total{cause=\"not_found\"}"), 1);
    EXPECT_EQ(moved("csosn_refusals_total{cause=\"unsupported_media_type\"}"), 1);
    EXPECT_EQ(after.value("csosn_calls_in_progress"), 0);
    // This client's connection is open while it reads the figures.
    EXPECT_GE(after.value("csosn_open_connections"), 1);
    EXPECT_EQ(moved("csosn_database_errors_total"), 0);
    EXPECT_EQ(server.stop(), 0);
}
