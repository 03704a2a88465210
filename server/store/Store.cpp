#include "Store.h"

#include "CallDeadline.h"
#include "PgConnection.h"
#include "SqliteConnection.h"
#include "SqliteLayout.h"
#include "StoreError.h"

#include <sqlite3.h>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>

// What one thread holds of one store: the engine's connection and, when opened, a Qt SQL
// connection. They are closed when the thread ends, on the thread that opened them.
struct StoreConnection {
    QString qtName;  // SQLite: the connection under sqlite; PostgreSQL: opened on request
    std::unique_ptr<SqliteConnection> sqlite;
    std::unique_ptr<PgConnection> pg;

    ~StoreConnection() {
        sqlite.reset();  // its statements are finalized before the handle closes
        pg.reset();
        if (qtName.isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(qtName, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(qtName);
    }
};

namespace {

std::atomic<uint64_t> nextStoreId{1};
std::atomic<uint64_t> nextConnectionId{1};

std::unordered_map<uint64_t, std::unique_ptr<StoreConnection>>& threadConnections() {
    thread_local std::unordered_map<uint64_t, std::unique_ptr<StoreConnection>> connections;
    return connections;
}

// SQLite's wait for a file that another process writes: in growing sleeps, up to the busy
// timeout, but never past the call's deadline.
int waitWhileBusy(void*, int attempt) {
    using namespace std::chrono;
    thread_local steady_clock::time_point since;
    if (attempt == 0)
        since = steady_clock::now();
    if (steady_clock::now() - since >= milliseconds(Store::kBusyTimeoutMs))
        return 0;
    milliseconds pause(std::min(1 << std::min(attempt, 5), 25));
    if (const auto left = CallDeadline::remaining()) {
        if (left->count() == 0)
            return 0;
        pause = std::min(pause, *left);
    }
    std::this_thread::sleep_for(pause);
    return 1;
}

// Stops a statement that still runs past the call's deadline (SQLITE_INTERRUPT).
int stopPastDeadline(void*) {
    return CallDeadline::passed() ? 1 : 0;
}

StoreError timedOut() {
    return StoreError::timedOut(QStringLiteral("prazo da chamada esgotado"));
}

}  // namespace

Store::Store(DatabaseUrl url, StoreLimits limits)
    : url_(std::move(url)), limits_(limits), id_(nextStoreId++) {}

Store::~Store() {
    closeThreadConnection();
}

QSqlDatabase Store::openQt() {
    const QString name = QStringLiteral("csosn-store-%1-%2").arg(id_).arg(nextConnectionId++);
    QSqlDatabase db;
    if (url_.isSqlite()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(url_.path());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url_.host());
        db.setPort(url_.port());
        db.setDatabaseName(url_.database());
        db.setUserName(url_.user());
        db.setPassword(url_.password());
        QString options = QStringLiteral("connect_timeout=10;application_name=csosn-server");
        if (!url_.connectOptions().isEmpty())
            options += u';' + url_.connectOptions();
        db.setConnectOptions(options);
    }
    if (!db.isValid() || !db.open()) {
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw StoreError(
            StoreError::Kind::Unavailable,
            QStringLiteral("Não foi possível abrir o banco de dados do servidor de aplicação; "
                           "tente novamente em instantes."),
            QStringLiteral("%1: %2").arg(url_.redacted(), error.text()));
    }
    return db;
}

StoreConnection& Store::connection() {
    auto& connections = threadConnections();
    if (auto it = connections.find(id_); it != connections.end()) {
        if (!it->second->pg || it->second->pg->stillOpen())
            return *it->second;
        connections.erase(it);  // broken, or ended by the database: open a new one
    }
    auto connection = std::make_unique<StoreConnection>();
    if (url_.isSqlite()) {
        QSqlDatabase db = openQt();
        connection->qtName = db.connectionName();
        const QVariant handle = db.driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
            throw StoreError(StoreError::Kind::Unavailable,
                             QStringLiteral("O banco de dados não é SQLite."));
        connection->sqlite =
            std::make_unique<SqliteConnection>(*static_cast<sqlite3* const*>(handle.constData()));
        SqliteConnection& sqlite = *connection->sqlite;
        sqlite.execDirect(QStringLiteral("PRAGMA foreign_keys = ON"));
        sqlite.execDirect(QStringLiteral("PRAGMA journal_mode = WAL"));
        // Every committed transaction reaches the disk before the call is answered.
        sqlite.execDirect(QStringLiteral("PRAGMA synchronous = FULL"));
        sqlite3_busy_handler(sqlite.handle(), waitWhileBusy, nullptr);
        sqlite3_progress_handler(sqlite.handle(), 1000, stopPastDeadline, nullptr);
        SqliteLayout::attachPrivate(sqlite.handle(), url_.path());
    } else {
        connection->pg = openPostgres();
    }
    return *connections.emplace(id_, std::move(connection)).first->second;
}

template <typename Run>
auto Store::guarded(Run&& run) {
    try {
        return run(connection());
    } catch (const StoreError& error) {
        if (error.kind() == StoreError::Kind::Unavailable)
            closeThreadConnection();
        throw;
    }
}

int64_t Store::execute(const QString& sql, std::span<const SqlArg> args) {
    return guarded([&](StoreConnection& c) {
        return c.sqlite ? c.sqlite->execute(sql, args) : c.pg->execute(sql, args);
    });
}

void Store::select(const QString& sql, std::span<const SqlArg> args, const SqlRowHandler& onRow) {
    guarded([&](StoreConnection& c) {
        c.sqlite ? c.sqlite->select(sql, args, onRow) : c.pg->select(sql, args, onRow);
    });
}

void Store::selectStreaming(const QString& sql, std::span<const SqlArg> args,
                            const SqlRowHandler& onRow) {
    guarded([&](StoreConnection& c) {
        c.sqlite ? c.sqlite->select(sql, args, onRow) : c.pg->selectStreaming(sql, args, onRow);
    });
}

void Store::execDirect(const QString& sql) {
    guarded(
        [&](StoreConnection& c) { c.sqlite ? c.sqlite->execDirect(sql) : c.pg->execDirect(sql); });
}

QSqlDatabase Store::database() {
    StoreConnection& c = connection();
    if (c.qtName.isEmpty())
        c.qtName = openQt().connectionName();
    return QSqlDatabase::database(c.qtName, false);
}

void Store::rollback() {
    auto& connections = threadConnections();
    auto it = connections.find(id_);
    if (it == connections.end())
        return;
    if (it->second->sqlite)
        it->second->sqlite->rollback();
    else
        it->second->pg->rollback();
}

struct Store::WriteJob {
    const std::function<bool()>* work;
    std::exception_ptr error;
    std::optional<CallDeadline::Clock::time_point> deadline;  // the caller's
    bool done = false;
};

void Store::write(const std::function<bool()>& work, bool singleStatement) {
    if (!url_.isSqlite()) {
        writeAlone(work, singleStatement);
        return;
    }
    WriteJob job{&work, nullptr, CallDeadline::current()};
    std::unique_lock lock(queueMutex_);
    queue_.push_back(&job);
    while (!job.done) {
        if (batchRunning_) {
            // A job still queued when its deadline comes leaves the queue unapplied; one that a
            // transaction took already is waited for, since that transaction decides it.
            if (!job.deadline) {
                queueDone_.wait(lock);
            } else if (queueDone_.wait_until(lock, *job.deadline) == std::cv_status::timeout &&
                       std::erase(queue_, &job) > 0) {
                throw timedOut();
            }
            continue;
        }
        batchRunning_ = true;
        std::vector<WriteJob*> batch;
        batch.swap(queue_);
        lock.unlock();
        writeBatch(batch);
        lock.lock();
        for (WriteJob* j : batch) j->done = true;
        batchRunning_ = false;
        queueDone_.notify_all();
    }
    if (job.error)
        std::rethrow_exception(job.error);
}

void Store::writeBatch(const std::vector<WriteJob*>& batch) {
    if (batch.size() > 1) {
        try {
            writeShared(batch);
            return;
        } catch (...) {
            // The shared transaction failed as a whole: every work again, each on its own.
        }
    }
    for (WriteJob* job : batch) {
        try {
            const auto deadline = job->deadline ? job->deadline : CallDeadline::current();
            std::optional<CallDeadline::Scope> own;
            if (deadline)
                own.emplace(*deadline);
            writeAlone(*job->work);
            job->error = nullptr;
        } catch (...) {
            job->error = std::current_exception();
        }
    }
}

void Store::writeShared(const std::vector<WriteJob*>& batch) {
    try {
        sqlite3* db = connection().sqlite->handle();
        execute(QStringLiteral("BEGIN IMMEDIATE"));
        for (WriteJob* job : batch) {
            job->error = nullptr;
            if (job->deadline && CallDeadline::Clock::now() >= *job->deadline) {
                job->error = std::make_exception_ptr(timedOut());
                continue;
            }
            execute(QStringLiteral("SAVEPOINT csosn_write"));
            bool keep = false;
            try {
                keep = (*job->work)();
            } catch (const StoreError& error) {
                // A conflict or a lost database is the whole transaction's, not this work's.
                if (error.kind() == StoreError::Kind::Transient ||
                    error.kind() == StoreError::Kind::Unavailable)
                    throw;
                job->error = std::current_exception();
            } catch (...) {
                job->error = std::current_exception();
            }
            // Some failures (disk full, I/O errors) make SQLite roll the whole transaction back.
            if (sqlite3_get_autocommit(db))
                throw StoreError(StoreError::Kind::Other,
                                 QStringLiteral("A transação foi desfeita pelo banco de dados."));
            if (!keep)
                execute(QStringLiteral("ROLLBACK TO csosn_write"));
            execute(QStringLiteral("RELEASE csosn_write"));
        }
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void Store::commit() {
    StoreConnection& c = connection();
    if (c.pg)
        return c.pg->commit();
    // Past the call's deadline the client may have given up: nothing is applied after that.
    if (CallDeadline::passed())
        throw timedOut();
    execute(QStringLiteral("COMMIT"));
}

void Store::writeAlone(const std::function<bool()>& work, bool singleStatement) {
    constexpr int kAttempts = 8;
    thread_local std::minstd_rand jitter(std::random_device{}());
    const bool autocommit = singleStatement && !url_.isSqlite();
    for (int attempt = 1;; ++attempt) {
        // Once the work's statements may have reached the database, a broken connection leaves
        // the outcome unknown (a COMMIT or an autocommitted statement may have been applied):
        // running the work again could answer a client's own insert as a duplicate.
        bool sent = false;
        try {
            if (autocommit) {
                StoreConnection& c = connection();  // one that cannot be opened is retried below
                sent = true;
                try {
                    work();  // a refused statement changed nothing
                } catch (const StoreError& error) {
                    // Cancelled, it was not applied; left unanswered, it may have been.
                    if (error.kind() == StoreError::Kind::Timeout && !c.pg->isOpen())
                        throw StoreError::outcomeUnknown(error.detail());
                    throw;
                }
                return;
            }
            if (url_.isSqlite())  // kept statements: one prepare per connection, not per call
                execute(QStringLiteral("BEGIN IMMEDIATE"));
            else  // PostgreSQL cannot prepare transaction control
                execDirect(QStringLiteral("BEGIN"));
            sent = true;
            if (work())
                commit();
            else
                rollback();
            return;
        } catch (const StoreError& error) {
            rollback();
            const bool again =
                attempt < kAttempts &&
                (error.kind() == StoreError::Kind::Transient ||
                 (error.kind() == StoreError::Kind::Unavailable && attempt == 1 && !sent));
            // A conflict or busy database met at the deadline is the deadline's.
            if (again && CallDeadline::passed())
                throw timedOut();
            if (!again)
                throw;
            // Spread the retries so that the conflicting transactions do not meet again.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(2 * attempt + int(jitter() % 10)));
        } catch (...) {
            rollback();
            throw;
        }
    }
}

bool Store::ping(QString* reason) {
    try {
        bool answered = false;
        select(QStringLiteral("SELECT 1"), {}, [&](const SqlRow&) { answered = true; });
        return answered;
    } catch (const StoreError& error) {
        if (reason)
            *reason = error.message();
        return false;
    }
}

bool Store::writable(const QString& table, QString* reason) {
    try {
        write([&] {
            if (url_.isSqlite())
                return false;  // the write lock was taken: the check keeps nothing
            execDirect(QStringLiteral("LOCK TABLE %1 IN ROW EXCLUSIVE MODE").arg(table));
            // A standby, or a database whose sessions are read-only, grants that lock too.
            bool readOnly = true;
            select(QStringLiteral("SELECT CASE WHEN pg_is_in_recovery() OR "
                                  "current_setting('transaction_read_only') = 'on' THEN 1 "
                                  "ELSE 0 END"),
                   {}, [&](const SqlRow& row) { readOnly = row.number(0) != 0; });
            if (readOnly)
                throw StoreError(
                    StoreError::Kind::Other, QStringLiteral("O banco de dados só aceita leituras."),
                    QStringLiteral("réplica em recuperação ou sessão somente leitura"));
            return false;
        });
        return true;
    } catch (const StoreError& error) {
        if (reason)
            *reason = QStringLiteral("%1 (%2)").arg(error.message(), error.detail());
        return false;
    }
}

std::unique_ptr<PgConnection> Store::openPostgres() {
    using namespace std::chrono;
    const int64_t now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // While the database refuses, the threads of this process try again only after a pause
    // that doubles with each failure, up to a cap, with jitter so that processes spread out:
    // a stopped database is not flooded with attempts.
    if (const int64_t after = reopenAfter_.load(); now < after)
        throw StoreError(StoreError::Kind::Unavailable,
                         QStringLiteral("Não foi possível abrir o banco de dados do servidor de "
                                        "aplicação; tente novamente em instantes."),
                         QStringLiteral("%1: nova tentativa de conexão em %2 ms")
                             .arg(url_.redacted())
                             .arg(after - now));
    try {
        auto opened = std::make_unique<PgConnection>(url_, limits_);
        failedOpens_ = 0;
        return opened;
    } catch (const StoreError& error) {
        if (error.kind() == StoreError::Kind::Unavailable) {
            const int failures = std::min(++failedOpens_, 16);
            const int64_t pause =
                std::min<int64_t>(kReopenCapMs, int64_t(kReopenFirstMs) << (failures - 1));
            thread_local std::minstd_rand jitter(std::random_device{}());
            reopenAfter_ = now + pause / 2 + int64_t(jitter() % uint64_t(pause / 2 + 1));
        }
        throw;
    }
}

void Store::closeThreadConnection() {
    threadConnections().erase(id_);
}
