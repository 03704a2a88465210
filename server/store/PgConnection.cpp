#include "PgConnection.h"

#include "CallDeadline.h"
#include "StoreError.h"

#include <libpq-fe.h>
#include <poll.h>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// How long a cancelled statement may take to end, and a commit to answer, past the deadline.
constexpr auto kCancelGrace = std::chrono::milliseconds(2000);

QString message(const pg_conn* connection) {
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

// connect_timeout in whole seconds, as libpq takes it (it treats less than 2 as 2): no longer
// than what is left of the call.
std::string connectTimeout() {
    long seconds = 10;
    if (const auto left = CallDeadline::remaining())
        seconds = std::clamp<long>(long((left->count() + 999) / 1000), 2, 10);
    return std::to_string(seconds);
}

}  // namespace

void PgConnection::ResultDeleter::operator()(pg_result* result) const {
    PQclear(result);
}

PgConnection::PgConnection(const DatabaseUrl& url, const StoreLimits& limits) {
    checkDeadline();
    // Keyword/value pairs: no value is ever spliced into a connection string. The address's
    // own parameters, exactly as libpq parsed them (hosts, ports, service, target_session_attrs,
    // ...), come after these defaults and win over them; what the address leaves out libpq
    // takes from its environment (PGHOST, PGPORT, a service file) as usual.
    // Keepalive: an idle connection whose link was cut is found dead within about 20 s;
    // tcp_user_timeout: so is one whose sent data stays unacknowledged for 15 s. options: dates
    // are read and written as ISO texts, whatever the database's default style.
    std::vector<std::string> keys{"connect_timeout", "application_name",    "keepalives",
                                  "keepalives_idle", "keepalives_interval", "keepalives_count",
                                  "tcp_user_timeout"};
    std::vector<std::string> values{connectTimeout(), "csosn-server", "1", "10", "3", "3", "15000"};
    std::string options = "-c datestyle=ISO,YMD";
    for (const auto& [keyword, value] : url.parameters()) {
        if (keyword == "options") {
            options += ' ' + value;  // the address's own session options join the date style
            continue;
        }
        keys.push_back(keyword);
        values.push_back(value);
    }
    // Texts travel as UTF-8 whatever the address says: the store reads and writes them so.
    keys.insert(keys.end(), {"options", "client_encoding"});
    values.insert(values.end(), {options, "UTF8"});
    std::vector<const char*> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].c_str());
        v.push_back(values[i].c_str());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    connection_ = PQconnectdbParams(k.data(), v.data(), 0);
    if (!connection_ || PQstatus(connection_) != CONNECTION_OK) {
        const QString detail = connection_ ? message(connection_) : QStringLiteral("sem memória");
        PQfinish(connection_);
        connection_ = nullptr;
        // The clerk's message names no address; the log has it with the detail.
        throw StoreError(
            StoreError::Kind::Unavailable,
            QStringLiteral("Não foi possível abrir o banco de dados do servidor de aplicação; "
                           "tente novamente em instantes."),
            QStringLiteral("%1: %2").arg(url.redacted(), detail));
    }
    // The session's own bounds on any statement and any lock wait.
    const std::string bounds =
        "SET statement_timeout = " + std::to_string(limits.statementTimeout.count()) +
        "; SET lock_timeout = " + std::to_string(limits.lockTimeout.count());
    try {
        awaitResult(PQsendQuery(connection_, bounds.c_str()) == 1);
    } catch (...) {
        PQfinish(connection_);
        connection_ = nullptr;
        throw;
    }
    passNotice_ = PQsetNoticeReceiver(connection_, &PgConnection::noticed, this);
}

void PgConnection::noticed(void* self, const pg_result* notice) {
    auto* connection = static_cast<PgConnection*>(self);
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
        connection->endedByDatabase_ = true;
    // libpq's default receiver reads nothing of its argument: it hands the text to the notice
    // processor, which writes it to the log.
    if (connection->passNotice_)
        connection->passNotice_(nullptr, notice);
}

PgConnection::~PgConnection() {
    PQfinish(connection_);
}

bool PgConnection::isOpen() const {
    return PQstatus(connection_) == CONNECTION_OK;
}

bool PgConnection::stillOpen() {
    if (!isOpen())
        return false;
    // Inside a transaction the connection is kept whatever happened to it: its next statement
    // fails, and the transaction with it, instead of going on over another connection.
    if (PQtransactionStatus(connection_) != PQTRANS_IDLE)
        return true;
    // An idle connection has nothing to read unless the database ended it (its last message,
    // then the end of the stream) or sent a notice; reading up to the end marks a dead one
    // broken, and its last message alone marks it ended when the end has not arrived yet. A
    // few reads at most: what a live one sends unasked is short.
    for (int reads = 0; reads < 4 && isOpen(); ++reads) {
        pollfd p{PQsocket(connection_), POLLIN, 0};
        if (p.fd < 0 || ::poll(&p, 1, 0) <= 0)
            break;
        PQconsumeInput(connection_);
        PQisBusy(connection_);  // parses what was read: a last word reaches noticed()
    }
    return isOpen() && !endedByDatabase_;
}

bool PgConnection::takeNotifications() {
    // libpq's socket never blocks: this reads what is there and returns.
    const bool read = isOpen() && PQconsumeInput(connection_) == 1;
    bool any = false;
    while (PGnotify* notice = PQnotifies(connection_)) {  // also parses a last word (noticed())
        any = true;
        PQfreemem(notice);
    }
    if (!read || !isOpen() || endedByDatabase_)
        throw StoreError(StoreError::Kind::Unavailable,
                         QStringLiteral("A conexão com o banco de dados foi perdida."),
                         message(connection_));
    return any;
}

std::string PgConnection::numbered(const QString& sql) {
    const std::string utf8 = sql.toStdString();
    std::string out;
    out.reserve(utf8.size() + 16);
    bool quoted = false;
    int next = 1;
    for (char c : utf8) {
        if (c == '\'')
            quoted = !quoted;
        if (c == '?' && !quoted) {
            out += '$';
            out += std::to_string(next++);
        } else {
            out += c;
        }
    }
    return out;
}

PgConnection::Result PgConnection::checked(pg_result* result) {
    Result owned(result);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return owned;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString text = result ? QString::fromUtf8(PQresultErrorMessage(result)) : QString();
    throw StoreError::fromPostgres(state ? QString::fromLatin1(state) : QString(),
                                   text.trimmed().isEmpty() ? message(connection_) : text,
                                   !isOpen());
}

namespace {

// Text parameters as libpq takes them: NUL-terminated, null pointers for NULL.
struct Parameters {
    explicit Parameters(std::span<const SqlArg> args) : values(args.size()), lengths(args.size()) {
        terminated.reserve(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i].isNull())
                continue;
            terminated.emplace_back(args[i].text());
            values[i] = terminated.back().c_str();
            lengths[i] = int(args[i].text().size());
        }
    }
    int count() const { return int(values.size()); }

    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<std::string> terminated;
};

}  // namespace

const std::string& PgConnection::statement(const QString& sql) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        std::string name = "csosn_" + std::to_string(prepared_.size() + 1);
        awaitResult(PQsendPrepare(connection_, name.c_str(), numbered(sql).c_str(), 0, nullptr) ==
                    1);
        it = prepared_.emplace(sql, std::move(name)).first;
    }
    return it->second;
}

void PgConnection::checkDeadline() {
    settleCancel();
    if (CallDeadline::passed())
        throw StoreError::timedOut(QStringLiteral("prazo da chamada esgotado antes do comando"));
}

bool PgConnection::waitReady(std::optional<Clock::time_point> until) {
    while (PQisBusy(connection_)) {
        int timeoutMs = -1;
        if (until) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
            if (left <= 0)
                return false;
            timeoutMs = int(std::min<long long>(left, 60'000));
        }
        pollfd p{PQsocket(connection_), POLLIN, 0};
        if (p.fd < 0)
            return true;  // broken: PQgetResult reports it
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return true;
        if (ready > 0 && !PQconsumeInput(connection_))
            return true;  // the connection broke: PQgetResult reports it
    }
    return true;
}

void PgConnection::sendCancel() {
    PGcancel* cancel = PQgetCancel(connection_);
    if (!cancel)
        return;
    std::promise<void> sent;
    cancelSent_ = sent.get_future();
    std::thread([cancel, sent = std::move(sent)]() mutable {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
        sent.set_value();
    }).detach();
}

void PgConnection::settleCancel() {
    if (!cancelSent_.valid())
        return;
    const bool arrived = cancelSent_.wait_for(kCancelGrace) == std::future_status::ready;
    cancelSent_ = {};
    if (arrived || !connection_)
        return;
    PQfinish(connection_);
    connection_ = nullptr;
    prepared_.clear();
    throw StoreError::timedOut(
        QStringLiteral("o cancelamento de um comando anterior não chegou ao banco; a conexão foi "
                       "fechada"));
}

void PgConnection::abandon(bool outcomeKnown) {
    PQfinish(connection_);
    connection_ = nullptr;
    prepared_.clear();
    const QString detail = QStringLiteral(
        "o banco não respondeu no prazo da chamada nem ao "
        "cancelamento; a conexão foi fechada");
    throw outcomeKnown ? StoreError::timedOut(detail) : StoreError::outcomeUnknown(detail);
}

PgConnection::Result PgConnection::awaitResult(bool sent, bool cancellable) {
    if (!sent)
        checked(nullptr);
    const std::optional<Clock::time_point> deadline = CallDeadline::current();
    std::optional<Clock::time_point> until = deadline;
    if (until && !cancellable)
        until = *until + kCancelGrace;
    bool cancelled = false;
    Result last;
    for (;;) {
        if (!waitReady(until)) {
            if (cancelled || !cancellable)
                abandon(cancellable);
            sendCancel();
            cancelled = true;
            until = Clock::now() + kCancelGrace;
            continue;
        }
        pg_result* next = PQgetResult(connection_);
        if (!next)
            break;
        // An error result is kept over whatever follows it, as PQexec keeps it.
        if (last && PQresultStatus(last.get()) == PGRES_FATAL_ERROR)
            PQclear(next);
        else
            last.reset(next);
    }
    return checked(last.release());
}

PgConnection::Result PgConnection::run(const QString& sql, std::span<const SqlArg> args) {
    checkDeadline();
    const std::string& name = statement(sql);
    const Parameters p(args);
    return awaitResult(PQsendQueryPrepared(connection_, name.c_str(), p.count(), p.values.data(),
                                           p.lengths.data(), nullptr, 0) == 1);
}

void PgConnection::selectStreaming(const QString& sql, std::span<const SqlArg> args,
                                   const SqlRowHandler& onRow) {
    checkDeadline();
    const Parameters p(args);
    if (!PQsendQueryPrepared(connection_, statement(sql).c_str(), p.count(), p.values.data(),
                             p.lengths.data(), nullptr, 0))
        checked(nullptr);
    PQsetSingleRowMode(connection_);
    const auto drain = [this] {
        const auto until = Clock::now() + kCancelGrace;
        for (;;) {
            if (!waitReady(until))
                abandon(true);
            pg_result* rest = PQgetResult(connection_);
            if (!rest)
                return;
            PQclear(rest);
        }
    };
    for (;;) {
        if (!waitReady(CallDeadline::current())) {
            sendCancel();
            drain();
            throw StoreError::timedOut(QStringLiteral("leitura cancelada no prazo da chamada"));
        }
        Result row(PQgetResult(connection_));
        if (!row)
            return;
        const ExecStatusType status = PQresultStatus(row.get());
        if (status == PGRES_TUPLES_OK)
            continue;  // the end of the rows; the null result follows
        if (status != PGRES_SINGLE_TUPLE) {
            drain();
            checked(row.release());
            return;
        }
        try {
            onRow(SqlRow::ofPostgres(row.get(), 0));
        } catch (...) {
            // The query still runs: it is cancelled, and what it sent meanwhile is dropped, so
            // that the connection is ready for the next statement.
            sendCancel();
            drain();
            throw;
        }
    }
}

int64_t PgConnection::execute(const QString& sql, std::span<const SqlArg> args) {
    const Result result = run(sql, args);
    const char* tuples = PQcmdTuples(result.get());
    return tuples && *tuples ? std::stoll(tuples) : 0;
}

void PgConnection::select(const QString& sql, std::span<const SqlArg> args,
                          const SqlRowHandler& onRow) {
    const Result result = run(sql, args);
    const int rows = PQntuples(result.get());
    for (int r = 0; r < rows; ++r) onRow(SqlRow::ofPostgres(result.get(), r));
}

void PgConnection::execDirect(const QString& sql) {
    checkDeadline();
    awaitResult(PQsendQuery(connection_, sql.toStdString().c_str()) == 1);
}

void PgConnection::commit() {
    checkDeadline();
    awaitResult(PQsendQuery(connection_, "COMMIT") == 1, false);
}

void PgConnection::rollback() {
    if (!isOpen() || PQtransactionStatus(connection_) == PQTRANS_IDLE)
        return;
    // Also past the call's deadline; a connection that cannot even roll back in a moment is
    // closed, which ends the transaction at the database just as well.
    CallDeadline::Scope bounded(Clock::now() + kCancelGrace);
    try {
        settleCancel();
        awaitResult(PQsendQuery(connection_, "ROLLBACK") == 1);
    } catch (const StoreError&) {
        PQfinish(connection_);
        connection_ = nullptr;
        prepared_.clear();
    }
}
