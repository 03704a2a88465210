// Who may call what: users and their roles, sessions, the service token, login throttling,
// through the JSON-RPC layer on each store.
#include "AssignmentRow.h"
#include "CallLog.h"
#include "EachStoreTest.h"
#include "ManualClock.h"
#include "PacketCodec.h"
#include "ResolveFields.h"
#include "RpcDispatcher.h"
#include "TestSeed.h"
#include "TestStore.h"
#include "Users.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <utility>

namespace {

using Kind = TestStore::Kind;

// The password of every user addUsers makes, so a test logs in by name alone.
// NoPasswordReachesTheLogTheAnswersOrTheStore also searches the log, the answers and the stored
// hashes for this very text.
const QByteArray kPassword = "s3nha-de-teste";
const std::string kServiceToken = "token-de-servico-para-teste";

// params is pasted in as ready JSON text, so the caller brings its own brackets and quotes. The id
// is always 1 and stands before params; batchOf finds and replaces exactly that piece of text, so
// its spelling must not change.
std::string call(const std::string& method, const std::string& params) {
    return "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"" + method + "\",\"params\":" + params + "}";
}

// Name and password go in without JSON escaping: a quote or a backslash in either would break the
// request text instead of reaching Login.
std::string loginCall(const QString& user, const QByteArray& password) {
    return call("Login", "[\"" + user.toStdString() + "\",\"" + password.toStdString() + "\"]");
}

// Fixture for calls made straight into an RpcDispatcher, without HTTP. A test calls start() before
// its first dispatch or login. Users are kept in db's store and not in the dispatcher, so they
// outlast a second start() in the same test.
class AccessTest : public EachStoreTest {
protected:
    // Replaces the dispatcher by a new one on the same store.
    // SessionsEndOnExpiryAndWhenTheUserChanges uses this to change the limits halfway, while the
    // users it added stay.
    void start(Authenticator::Settings settings = {}) {
        dispatcher = std::make_unique<RpcDispatcher>(db->store(), std::move(settings));
    }

    // One user for each role, written through Users and not through the dispatcher, so no
    // credential is needed. From then on a call without one is refused as unauthenticated.
    void addUsers() {
        Users users(db->store());
        users.add(QStringLiteral("ana"), kPassword, Role::Consulta);
        users.add(QStringLiteral("bruno"), kPassword, Role::Manutencao);
        users.add(QStringLiteral("carla"), kPassword, Role::Administrador);
    }

    // status is the HTTP status and body the parsed JSON-RPC answer; raw keeps the text as it
    // came, for the failure messages.
    struct Answer {
        int status;
        QJsonObject body;
        std::string raw;
    };
    // Sends one call. An empty bearer gives an empty Authorization header, not "Bearer " with
    // nothing after it. The answer must be a JSON object; a batch is answered by an array, so the
    // batch test calls the dispatcher itself.
    Answer dispatch(const std::string& body, const std::string& bearer = {},
                    const QString& peer = QStringLiteral("10.0.0.1")) {
        const std::string header = bearer.empty() ? std::string() : "Bearer " + bearer;
        const auto reply = dispatcher->dispatch(body, header, peer);
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body));
        EXPECT_TRUE(doc.isObject()) << reply.body;
        return {reply.httpStatus, doc.object(), reply.body};
    }

    // A session token of user, or empty when the login was refused.
    std::string login(const QString& user, const QByteArray& password = kPassword,
                      const QString& peer = QStringLiteral("10.0.0.1")) {
        // An error answer has no result, which reads as an empty object whose ok is false, so it
        // ends as an empty token just like a refused login.
        const QJsonObject result =
            dispatch(loginCall(user, password), {}, peer).body["result"].toObject();
        // dispatch takes an empty string as no credential at all. A test that goes on with the
        // token should first assert that it is not empty, or a later "unauthenticated" would say
        // nothing about the session.
        return result["ok"].toBool() ? result["token"].toString().toStdString() : std::string();
    }

    // "ok", "refused" (ok false), "forbidden", "unauthenticated" or "error CODE".
    std::string outcome(const Answer& a) {
        // A method that ran and said no still answers with a result, only with ok false. So the
        // result is looked at first, and the error code counts only when there is none.
        if (a.body.contains("result"))
            return a.body["result"].toObject()["ok"].toBool() ? "ok" : "refused";
        const int code = a.body["error"].toObject()["code"].toInt();
        if (code == RpcDispatcher::kForbidden)
            return "forbidden";
        if (code == RpcDispatcher::kUnauthenticated) {
            // Checked here so that each test expecting "unauthenticated" also checks that HTTP
            // says 401, not just the JSON-RPC error code.
            EXPECT_EQ(a.status, 401);
            return "unauthenticated";
        }
        return "error " + std::to_string(code);
    }

    // Null until start() runs.
    std::unique_ptr<RpcDispatcher> dispatcher;
};

// A SetCSOSN call for a row with only the product set; the rest of the key keeps the defaults of
// AssignmentRow. A different product therefore makes a different key, and the same one twice on
// one store would repeat it.
std::string insertOf(const QString& product) {
    AssignmentRow a;
    a.product = product;
    return call("SetCSOSN", "[" + PacketCodec::encode(AssignmentRow::insert(a)) + ",\"\",\"\"]");
}

// Runs the same six calls for each kind of caller and compares them with a table. The words in the
// table are those outcome() returns: "forbidden" for a known caller whose role is too low,
// "unauthenticated" for one that is not known.
TEST_P(AccessTest, EachCallerGetsWhatItsRoleAllows) {
    Authenticator::Settings settings;
    settings.serviceToken = QByteArray::fromStdString(kServiceToken);
    settings.tokenRole = Role::Manutencao;
    start(settings);
    addUsers();
    const std::string ana = login(QStringLiteral("ana"));
    const std::string bruno = login(QStringLiteral("bruno"));
    const std::string carla = login(QStringLiteral("carla"));
    ASSERT_FALSE(ana.empty());
    ASSERT_FALSE(bruno.empty());
    ASSERT_FALSE(carla.empty());

    const std::string get = call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]");
    const std::string history = call("GetHistCSOSN", "[\"1\"]");
    DataPacket items(ResolveFields::itemFields());
    items.appendRow();
    // Fills the single row by field position, so the list must hold one value for each field, in
    // the order of ResolveFields::itemFields(). A field added there needs a value here too, or the
    // index runs past the list.
    for (int f = 0; f < items.fieldCount(); ++f)
        items.setValue(0, f,
                       QStringList{Seed::kCompany, Seed::kRegistration, Seed::kExit,
                                   Seed::kOperation, Seed::kProductInUse.code, QStringLiteral("N"),
                                   QStringLiteral("2027-01-05")}[f]);
    const std::string resolve = call("ResolveCSOSN", "[" + PacketCodec::encode(items) + "]");
    const std::string coverage =
        call("GetCoberturaCSOSN", "[\"01\",\"T\",\"S\",\"01\",\"2027-01-15\"]");
    // A dry run of an import, which only a role that may write makes.
    const std::string import =
        call("ImportCSOSN",
             "[\"Código;CSOSN;Grupo Fiscal;Oper. Interestadual\\r\\n;102; - ;Não\\r\\n\",\"01\","
             "\"111000000001\",\"S\",\"01\",\"N\"]");
    const QStringList& products = Seed::kFreeProducts;  // a new key for each insert
    struct Case {
        const char* caller;
        std::string bearer;
        const char* get;
        const char* set;
        const char* history;
        const char* resolve;
        const char* coverage;
        const char* import;
    };
    const Case cases[] = {
        {"consulta", ana, "ok", "forbidden", "ok", "ok", "ok", "forbidden"},
        {"manutencao", bruno, "ok", "ok", "ok", "ok", "ok", "ok"},
        {"administrador", carla, "ok", "ok", "ok", "ok", "ok", "ok"},
        {"service token", kServiceToken, "ok", "ok", "ok", "ok", "ok", "ok"},
        {"no credential", "", "unauthenticated", "unauthenticated", "unauthenticated",
         "unauthenticated", "unauthenticated", "unauthenticated"},
        {"unknown token", "not-a-session", "unauthenticated", "unauthenticated", "unauthenticated",
         "unauthenticated", "unauthenticated", "unauthenticated"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        // Compared as a difference, because the rows of earlier callers stay. Three of the six
        // callers may write, so the store ends the loop with three rows more than it had before.
        const int before = db->count();
        EXPECT_EQ(outcome(dispatch(get, c.bearer)), c.get);
        // n moves on for refused callers as well, so the six cases use products 0 to 5 and the
        // insert after the loop takes product 6. A new case needs one more free product in the
        // seed.
        const std::string set = outcome(dispatch(insertOf(products[n++]), c.bearer));
        EXPECT_EQ(set, c.set);
        EXPECT_EQ(db->count(), before + (set == "ok" ? 1 : 0)) << "a refused call changed nothing";
        EXPECT_EQ(outcome(dispatch(history, c.bearer)), c.history);
        EXPECT_EQ(outcome(dispatch(resolve, c.bearer)), c.resolve);
        EXPECT_EQ(outcome(dispatch(coverage, c.bearer)), c.coverage);
        EXPECT_EQ(outcome(dispatch(import, c.bearer)), c.import);
    }

    // The service token's role is a setting.
    settings.tokenRole = Role::Consulta;
    // The same token again, now with the reading role. The insert uses a product no earlier call
    // touched, so only the role can be what refuses it.
    start(settings);
    EXPECT_EQ(outcome(dispatch(insertOf(products[n]), kServiceToken)), "forbidden");
    EXPECT_EQ(outcome(dispatch(get, kServiceToken)), "ok");
}

// The dispatcher is not restarted between the two halves. The user is added behind its back
// through the store, and the very next call without a credential must already be refused.
TEST_P(AccessTest, WithoutUsersAndTokenTheCallerIsLocalAndWithUsersALoginIsAsked) {
    start();
    const AssignmentRow a;
    EXPECT_EQ(outcome(dispatch(call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]"))), "ok");
    EXPECT_EQ(outcome(dispatch(insertOf(Seed::kFreeProduct))), "ok");

    Users(db->store()).add(QStringLiteral("ana"), kPassword, Role::Manutencao);
    const Answer refused = dispatch(call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]"));
    EXPECT_EQ(outcome(refused), "unauthenticated");
    // The error's data carries login: true, by which a client can tell that a login would help.
    EXPECT_TRUE(refused.body["error"].toObject()["data"].toObject()["login"].toBool())
        << refused.raw;
}

TEST_P(AccessTest, LoginAnswersATokenAndLogoutEndsIt) {
    start();
    addUsers();
    const Answer answer = dispatch(loginCall(QStringLiteral("bruno"), kPassword));
    const QJsonObject result = answer.body["result"].toObject();
    ASSERT_TRUE(result["ok"].toBool()) << answer.raw;
    const QString token = result["token"].toString();
    // The token is base64url text and must decode to 32 bytes; the length of the text itself is
    // not what counts.
    EXPECT_EQ(QByteArray::fromBase64(token.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
    EXPECT_EQ(result["role"].toString(), u"manutencao");
    // Text that is not an ISO date gives an invalid QDateTime, which compares as less than a valid
    // one, so a malformed expiry fails the next line too.
    const QDateTime expires = QDateTime::fromString(result["expires"].toString(), Qt::ISODate);
    EXPECT_TRUE(expires > QDateTime::currentDateTimeUtc()) << answer.raw;

    const std::string get = call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]");
    EXPECT_EQ(outcome(dispatch(get, token.toStdString())), "ok");
    EXPECT_EQ(outcome(dispatch(call("Logout", "[]"), token.toStdString())), "ok");
    EXPECT_EQ(outcome(dispatch(get, token.toStdString())), "unauthenticated");
}

// With a cap of 2, ana's third login is the one that goes over it. Bruno logs in before her, so
// his session is the oldest of all: if the cap were counted over all users, his would end and the
// last check would fail.
TEST_P(AccessTest, ALoginPastTheSessionCapEndsTheUsersOldestSession) {
    Authenticator::Settings settings;
    settings.sessions.maxPerUser = 2;
    start(settings);
    addUsers();
    const std::string get = call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]");
    const std::string other = login(QStringLiteral("bruno"));
    const std::string first = login(QStringLiteral("ana"));
    const std::string second = login(QStringLiteral("ana"));
    // This call also makes the first session the most recently used one. It still is the one that
    // ends, so "oldest" goes by the login and not by the last use.
    EXPECT_EQ(outcome(dispatch(get, first)), "ok") << "within the cap";
    const std::string third = login(QStringLiteral("ana"));
    EXPECT_EQ(outcome(dispatch(get, first)), "unauthenticated") << "the oldest ended";
    EXPECT_EQ(outcome(dispatch(get, second)), "ok");
    EXPECT_EQ(outcome(dispatch(get, third)), "ok");
    EXPECT_EQ(outcome(dispatch(get, other)), "ok") << "another user's session is not counted";
}

// Three stages, each with its own dispatcher: the idle limit, the limit on a session's whole life,
// and changes to the user. The first two move a manual clock, so nothing sleeps.
TEST_P(AccessTest, SessionsEndOnExpiryAndWhenTheUserChanges) {
    ManualClock clock;
    Authenticator::Settings settings;
    settings.sessions.idleSeconds = 1;
    settings.clock = clock.clock();
    start(settings);
    addUsers();
    const std::string get = call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]");

    const std::string idle = login(QStringLiteral("ana"));
    EXPECT_EQ(outcome(dispatch(get, idle)), "ok");
    // 1300 ms against an idle limit of one second. The call just before was served, so it is the
    // pause that ends the session.
    clock.advance(1300);
    EXPECT_EQ(outcome(dispatch(get, idle)), "unauthenticated");

    // The idle limit goes far above the 1300 ms of the next step, which leaves maxSeconds as the
    // only limit that can end the session.
    settings.sessions.idleSeconds = 600;
    settings.sessions.maxSeconds = 1;
    start(settings);
    const std::string old = login(QStringLiteral("ana"));
    clock.advance(1300);
    EXPECT_EQ(outcome(dispatch(get, old)), "unauthenticated");

    // Default settings again, so that neither one-second limit can be what ends the sessions
    // below.
    start();
    Users users(db->store());
    const std::string disabled = login(QStringLiteral("ana"));
    users.setActive(QStringLiteral("ana"), false);
    EXPECT_EQ(outcome(dispatch(get, disabled)), "unauthenticated");
    EXPECT_TRUE(login(QStringLiteral("ana")).empty()) << "a disabled user cannot log in";

    // Ana stays disabled from here on, so the role change is tried on bruno. It ends his open
    // session instead of altering it; only a new login carries the new role, which may no longer
    // insert.
    const std::string demoted = login(QStringLiteral("bruno"));
    users.setRole(QStringLiteral("bruno"), Role::Consulta);
    EXPECT_EQ(outcome(dispatch(get, demoted)), "unauthenticated");
    const std::string again = login(QStringLiteral("bruno"));
    EXPECT_EQ(outcome(dispatch(insertOf(Seed::kFreeProduct), again)), "forbidden");
}

// The answers of a batch, by id: "ok", "refused", "forbidden", "unauthenticated" or "error N".
std::map<int, std::string> outcomesById(const std::string& body) {
    // Keyed by id, since JSON-RPC lets a server answer a batch in any order. An error other than
    // kUnauthenticated comes out as the bare number of its code. A body that is not an array gives
    // an empty map, which then fails the comparison.
    std::map<int, std::string> out;
    for (const QJsonValue v : QJsonDocument::fromJson(QByteArray::fromStdString(body)).array()) {
        const QJsonObject o = v.toObject();
        const int code = o["error"].toObject()["code"].toInt();
        out[o["id"].toInt()] = o.contains("result")
                                   ? (o["result"].toObject()["ok"].toBool() ? "ok" : "refused")
                               : code == RpcDispatcher::kUnauthenticated ? "unauthenticated"
                                                                         : std::to_string(code);
    }
    return out;
}

std::string batchOf(std::initializer_list<std::pair<int, std::string>> calls) {
    std::string out = "[";
    for (const auto& [id, body] : calls) {
        std::string one = body;
        // 6 is the length of "id":1 with its quotes. The first match is the envelope's own id,
        // because call() writes it ahead of params. A body without that text would make replace
        // throw.
        one.replace(one.find("\"id\":1"), 6, "\"id\":" + std::to_string(id));
        // out starts as the lone bracket, so a length above 1 means a call already stands there
        // and a comma is due.
        out += (out.size() > 1 ? "," : "") + one;
    }
    return out + "]";
}

// Who calls is asked for every call of a batch: what happens to the session between two calls
// (its own Logout, the user disabled by an administrator) holds for the calls after it.
TEST_P(AccessTest, EachCallOfABatchIsIdentifiedOnItsOwn) {
    start();
    addUsers();
    const std::string bruno = login(QStringLiteral("bruno"));
    ASSERT_FALSE(bruno.empty());
    const int before = db->count();
    // One Authorization header serves all three calls. The session is good for the first two and
    // ended by the second, so the insert in third place must find no caller.
    const auto afterLogout =
        dispatcher->dispatch(batchOf({{1, call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]")},
                                      {2, call("Logout", "[]")},
                                      {3, insertOf(Seed::kFreeProducts[0])}}),
                             "Bearer " + bruno, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(outcomesById(afterLogout.body),
              (std::map<int, std::string>{{1, "ok"}, {2, "ok"}, {3, "unauthenticated"}}))
        << afterLogout.body;
    EXPECT_EQ(afterLogout.httpStatus, 200) << "two of the calls were served";
    EXPECT_EQ(db->count(), before) << "nothing stored after the batch's own Logout";

    // The first insert disables its user, as an administrator would while the batch runs.
    if (db->kind() == Kind::Sqlite) {
        // A temporary trigger: the users live in another file than the assignments, which a
        // trigger of the assignments' file cannot reach (the test runs on the server's
        // connection of this thread).
        db->exec(
            QStringLiteral("CREATE TEMP TRIGGER desativa AFTER INSERT ON main.INCIDCSOSN BEGIN "
                           "UPDATE USUARIO SET IDATIVO = 'N' WHERE NMUSUARIO = 'bruno'; END"));
    } else {
        // In PostgreSQL a trigger can only execute a function, so the update needs one of its own.
        // RETURN NULL is fine here because the result of an AFTER row trigger is ignored.
        db->exec(QStringLiteral(
            "CREATE FUNCTION desativa() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "UPDATE USUARIO SET IDATIVO = 'N' WHERE NMUSUARIO = 'bruno'; RETURN NULL; END $$"));
        db->exec(
            QStringLiteral("CREATE TRIGGER desativa AFTER INSERT ON INCIDCSOSN FOR EACH ROW "
                           "EXECUTE FUNCTION desativa()"));
    }
    // The first batch logged its session out, so a new one is needed. Bruno is still active at
    // this point: the trigger exists, but no insert has fired it yet.
    const std::string again = login(QStringLiteral("bruno"));
    ASSERT_FALSE(again.empty());
    // The first insert is stored and disables bruno on the way. It still answers "ok"; the second
    // insert and the read after it are refused, although the batch began with a good session.
    const auto disabled =
        dispatcher->dispatch(batchOf({{1, insertOf(Seed::kFreeProducts[1])},
                                      {2, insertOf(Seed::kFreeProducts[2])},
                                      {3, call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]")}}),
                             "Bearer " + again, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(
        outcomesById(disabled.body),
        (std::map<int, std::string>{{1, "ok"}, {2, "unauthenticated"}, {3, "unauthenticated"}}))
        << disabled.body;
    EXPECT_EQ(db->count(), before + 1) << "the disabled user stopped writing";
}

TEST_P(AccessTest, WrongPasswordAndUnknownUserGetTheSameAnswerInTheSameTimeBand) {
    LoginThrottle::Settings generous;
    // Each name fails nine times below. With both limits at 1000 neither a wait nor a lock sets
    // in, and either would change the answer as well as the time measured.
    generous.freeFailures = 1000;
    generous.lockAfter = 1000;
    Authenticator::Settings settings;
    settings.throttle = generous;
    start(settings);
    addUsers();

    // Returns the time of one refused login and hands back the whole result object as text. The
    // timer is read before that text is built, so the conversion is not measured.
    auto timed = [&](const QString& user, std::string* answer) {
        QElapsedTimer t;
        t.start();
        const Answer a = dispatch(loginCall(user, "errada-123"));
        const qint64 ns = t.nsecsElapsed();
        *answer = QJsonDocument(a.body["result"].toObject()).toJson().toStdString();
        return ns;
    };
    std::vector<qint64> wrong, unknown;
    std::string wrongAnswer, unknownAnswer;
    // The two names take turns, so a slow spell of the machine falls on both and not on one series
    // alone.
    for (int i = 0; i < 9; ++i) {
        wrong.push_back(timed(QStringLiteral("bruno"), &wrongAnswer));
        unknown.push_back(timed(QStringLiteral("ninguem"), &unknownAnswer));
    }
    EXPECT_EQ(wrongAnswer, unknownAnswer);
    EXPECT_NE(wrongAnswer.find("Usuário ou senha inválidos."), std::string::npos) << wrongAnswer;
    // The quickest of each: what the check itself costs. Other work on the machine only adds
    // time to some attempts, so the minimum holds on a loaded machine where a median can stray.
    const qint64 fastestWrong = *std::min_element(wrong.begin(), wrong.end());
    const qint64 fastestUnknown = *std::min_element(unknown.begin(), unknown.end());
    // If an unknown name were refused without the cost of a password check, the ratio would leave
    // the band: 40 ms against 1 ms gives 40, well above 2.
    const double ratio = double(fastestWrong) / double(fastestUnknown);
    EXPECT_GT(ratio, 0.5) << "fastest wrong " << fastestWrong << " ns, unknown " << fastestUnknown
                          << " ns";
    EXPECT_LT(ratio, 2.0) << "fastest wrong " << fastestWrong << " ns, unknown " << fastestUnknown
                          << " ns";
}

// Walks one name through the throttle on a clock that only the test moves: plain refusals, a short
// wait, then the lock. Waits and locks hold for a name together with an address, which the last
// login shows.
TEST_P(AccessTest, AnAttackersLockLeavesTheAdministratorInAndSaysHowLongToWait) {
    LoginThrottle::Settings strict;
    strict.freeFailures = 2;
    strict.lockAfter = 3;
    Authenticator::Settings settings;
    settings.throttle = strict;
    // Milliseconds, as the steps below show: adding 1000 ends a wait announced as 1 second.
    std::atomic<qint64> now{1'800'000'000'000};
    settings.clock = [&] { return now.load(); };
    start(settings);
    addUsers();
    // Expects each of its attempts to be refused, even the one with the right password, and
    // returns the text for comparison.
    const auto message = [&](const QString& user, const QByteArray& password, const QString& from) {
        const QJsonObject r =
            dispatch(loginCall(user, password), {}, from).body["result"].toObject();
        EXPECT_FALSE(r["ok"].toBool());
        return r["message"].toString();
    };
    // The same answers, in the same order, for a user and for a name that does not exist.
    for (const auto& [user, attacker] :
         {std::pair{QStringLiteral("carla"), QStringLiteral("10.9.9.9")},
          std::pair{QStringLiteral("ninguem"), QStringLiteral("10.9.9.8")}}) {
        // Each name is tried from an address of its own, so the failures of the first round cannot
        // weigh on the second.
        SCOPED_TRACE(user.toStdString());
        EXPECT_EQ(message(user, "errada-123", attacker), Authenticator::kRefused);
        EXPECT_EQ(message(user, "errada-123", attacker), Authenticator::kRefused);
        // Two failures are free, so the third attempt is put off without being counted. Had it
        // counted, it would have been the third failure and the next attempt would meet the lock
        // instead of a plain refusal.
        EXPECT_EQ(message(user, "errada-123", attacker),
                  "Muitas tentativas de acesso sem sucesso. Aguarde 1 segundo e tente novamente.");
        now += 1000;
        // The wait is over, so this one is checked. It is the third counted failure and starts the
        // lock, though its own answer is still the plain refusal.
        EXPECT_EQ(message(user, "errada-123", attacker), Authenticator::kRefused);
        now += 60'000;
        // One minute of the 15-minute lock has passed, so 14 are left. The password is right this
        // time: the lock refuses before it matters.
        EXPECT_EQ(message(user, kPassword, attacker),
                  "Acesso bloqueado por excesso de tentativas sem sucesso. Tente novamente em 14 "
                  "minutos.");
    }
    // The administrador logs in from her own address, which has no failures.
    EXPECT_FALSE(login(QStringLiteral("carla"), kPassword, QStringLiteral("10.4.4.4")).empty());
}

TEST_P(AccessTest, NoPasswordReachesTheLogTheAnswersOrTheStore) {
    start();
    addUsers();
    QStringList log;
    // The sink holds a reference to the local log, so it has to be taken away again before the
    // test ends; the call with nullptr below does that.
    CallLog::setSink([&](const QString& line) { log << line; });
    const QByteArray typo = "ana-s3nha-digitada-no-usuario";
    std::vector<std::string> answers;
    // dispatch only returns the calls it made, and writing them to the log is up to whoever called
    // it, so this lambda does so. A call may come without an outcome function, which is then
    // logged as empty text.
    auto logged = [&](const std::string& body) {
        const auto reply = dispatcher->dispatch(body, {}, QStringLiteral("10.0.0.1"));
        for (const RpcDispatcher::Call& c : reply.calls)
            CallLog::write(QStringLiteral("10.0.0.1"), c.method, 1.0,
                           c.outcome ? c.outcome() : QString());
        answers.push_back(reply.body);
    };
    // Four different ways through Login: accepted, wrong password, a name that does not exist, and
    // a parameter missing.
    logged(loginCall(QStringLiteral("ana"), kPassword));
    logged(loginCall(QStringLiteral("ana"), "errada-123"));
    logged(loginCall(QString::fromLatin1(typo), kPassword));  // a password typed as the name
    logged(call("Login", "[\"ana\"]"));
    CallLog::setSink(nullptr);

    for (const QByteArray& secret : {kPassword, QByteArray("errada-123"), typo}) {
        EXPECT_FALSE(log.join(u'\n').contains(QString::fromLatin1(secret)))
            << log.join(u'\n').toStdString();
        for (const std::string& a : answers)
            EXPECT_EQ(a.find(secret.toStdString()), std::string::npos) << a;
    }
    db->store().select(QStringLiteral("SELECT DSHASHSENHA FROM USUARIO"), {},
                       [&](const SqlRow& row) {
                           // A missing hash reads as an empty string, which passes the first check
                           // but fails the second, so a user stored without one is noticed.
                           const std::string hash(row.value(0).value_or(""));
                           EXPECT_EQ(hash.find(kPassword.toStdString()), std::string::npos);
                           // rfind with position 0 can match only at the start, so this asks
                           // whether the hash begins with the argon2id prefix.
                           EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
                       });
}

CSOSN_ON_EACH_STORE(AccessTest);

}  // namespace
