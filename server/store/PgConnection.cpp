#include "PgConnection.h"

#include "StoreError.h"

#include <libpq-fe.h>
#include <poll.h>
#include <QStringList>
#include <vector>

namespace {

QString message(const pg_conn* connection) {
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

}  // namespace

void PgConnection::ResultDeleter::operator()(pg_result* result) const {
    PQclear(result);
}

PgConnection::PgConnection(const DatabaseUrl& url) {
    // Keyword/value pairs: no value is ever spliced into a connection string.
    std::vector<std::string> keys{
        "host", "port", "dbname", "connect_timeout", "application_name", "client_encoding"};
    std::vector<std::string> values{url.host().toStdString(),
                                    std::to_string(url.port()),
                                    url.database().toStdString(),
                                    "10",
                                    "csosn-server",
                                    "UTF8"};
    if (!url.user().isEmpty()) {
        keys.emplace_back("user");
        values.push_back(url.user().toStdString());
    }
    if (!url.password().isEmpty()) {
        keys.emplace_back("password");
        values.push_back(url.password().toStdString());
    }
    for (const QString& option : url.connectOptions().split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = option.indexOf(u'=');
        keys.push_back(option.left(equals).toStdString());
        values.push_back(equals < 0 ? std::string() : option.mid(equals + 1).toStdString());
    }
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
        throw StoreError(
            StoreError::Kind::Unavailable,
            QStringLiteral("Não foi possível abrir o banco de dados %1.").arg(url.redacted()),
            detail);
    }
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
    // broken. A few reads at most: what a live one sends unasked is short.
    for (int reads = 0; reads < 4 && isOpen(); ++reads) {
        pollfd p{PQsocket(connection_), POLLIN, 0};
        if (p.fd < 0 || ::poll(&p, 1, 0) <= 0)
            break;
        PQconsumeInput(connection_);
    }
    return isOpen();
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
        checked(PQprepare(connection_, name.c_str(), numbered(sql).c_str(), 0, nullptr));
        it = prepared_.emplace(sql, std::move(name)).first;
    }
    return it->second;
}

PgConnection::Result PgConnection::run(const QString& sql, std::span<const SqlArg> args) {
    const std::string& name = statement(sql);
    const Parameters p(args);
    return checked(PQexecPrepared(connection_, name.c_str(), p.count(), p.values.data(),
                                  p.lengths.data(), nullptr, 0));
}

void PgConnection::selectStreaming(const QString& sql, std::span<const SqlArg> args,
                                   const SqlRowHandler& onRow) {
    const Parameters p(args);
    if (!PQsendQueryPrepared(connection_, statement(sql).c_str(), p.count(), p.values.data(),
                             p.lengths.data(), nullptr, 0))
        checked(nullptr);
    PQsetSingleRowMode(connection_);
    const auto drain = [this] {
        while (pg_result* rest = PQgetResult(connection_)) PQclear(rest);
    };
    for (;;) {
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
            if (PGcancel* cancel = PQgetCancel(connection_)) {
                char error[256];
                PQcancel(cancel, error, sizeof error);
                PQfreeCancel(cancel);
            }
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
    checked(PQexec(connection_, sql.toStdString().c_str()));
}

void PgConnection::rollback() {
    if (isOpen() && PQtransactionStatus(connection_) != PQTRANS_IDLE)
        Result(PQexec(connection_, "ROLLBACK"));
}
