#include "Store.h"

#include "StoreError.h"

#include <sqlite3.h>
#include <QSqlDriver>
#include <QSqlError>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <random>
#include <thread>
#include <unordered_map>

namespace {

// Connections are looked up by this number and not by the store's address, which a later store
// could reuse and so find a stale connection.
std::atomic<uint64_t> nextStoreId{1};
std::atomic<uint64_t> nextConnectionId{1};

// The connections this thread opened, one per store, with their prepared statements. They are
// closed when the thread ends, on the thread that opened them.
struct ThreadConnection {
    QString name;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> statements;
};

void closeConnection(ThreadConnection& connection) {
    connection.statements.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(connection.name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection.name);
}

struct ThreadConnections {
    std::unordered_map<uint64_t, ThreadConnection> byStore;
    ~ThreadConnections() {
        for (auto& [id, connection] : byStore) closeConnection(connection);
    }
};

ThreadConnections& threadConnections() {
    thread_local ThreadConnections connections;
    return connections;
}

}  // namespace

Store::Store(DatabaseUrl url) : url_(std::move(url)), id_(nextStoreId++) {}

// Closes only the destroying thread's connection; those of other threads stay in their maps until
// these threads end.
Store::~Store() {
    closeThreadConnection();
}

QSqlDatabase Store::database() {
    auto& connections = threadConnections().byStore;
    if (auto it = connections.find(id_); it != connections.end()) {
        QSqlDatabase db = QSqlDatabase::database(it->second.name, false);
        if (db.isOpen())
            return db;
        closeConnection(it->second);
        connections.erase(it);
    }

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
            QStringLiteral("Não foi possível abrir o banco de dados %1.").arg(url_.redacted()),
            error.text());
    }
    connections.emplace(id_, ThreadConnection{name, {}});
    try {
        configure(db);
    } catch (...) {
        closeThreadConnection();
        throw;
    }
    return db;
}

void Store::configure(QSqlDatabase& db) {
    QSqlQuery q(db);
    auto run = [&](const QString& sql) {
        if (!q.exec(sql))
            throw StoreError::fromSql(q.lastError(), engine());
        q.finish();
    };
    if (url_.isSqlite()) {
        run(QStringLiteral("PRAGMA foreign_keys = ON"));
        run(QStringLiteral("PRAGMA journal_mode = WAL"));
        // Every committed transaction reaches the disk before the call is answered.
        run(QStringLiteral("PRAGMA synchronous = FULL"));
    } else {
        run(QStringLiteral("SET client_encoding TO 'UTF8'"));
    }
}

sqlite3* Store::sqliteHandle() {
    QSqlDatabase db = database();
    const QVariant handle = db.driver()->handle();
    if (!url_.isSqlite() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw StoreError(StoreError::Kind::Other, QStringLiteral("O banco de dados não é SQLite."));
    return *static_cast<sqlite3* const*>(handle.constData());
}

QSqlQuery& Store::statement(const QString& sql) {
    QSqlDatabase db = database();
    auto& statements = threadConnections().byStore.at(id_).statements;
    auto it = statements.find(sql);
    if (it == statements.end()) {
        auto query = std::make_unique<QSqlQuery>(db);
        query->setForwardOnly(true);
        if (!query->prepare(sql))
            throw StoreError::fromSql(query->lastError(), engine());
        it = statements.emplace(sql, std::move(query)).first;
    }
    return *it->second;
}

void Store::exec(QSqlQuery& query) {
    if (!query.exec()) {
        StoreError error = StoreError::fromSql(query.lastError(), engine());
        query.finish();
        if (error.kind() == StoreError::Kind::Unavailable)
            closeThreadConnection();
        throw error;
    }
}

void Store::execDirect(const QString& sql) {
    QSqlQuery q(database());
    if (!q.exec(sql)) {
        StoreError error = StoreError::fromSql(q.lastError(), engine());
        q = QSqlQuery();
        if (error.kind() == StoreError::Kind::Unavailable)
            closeThreadConnection();
        throw error;
    }
}

void Store::finishStatements() {
    auto& connections = threadConnections().byStore;
    if (auto it = connections.find(id_); it != connections.end())
        for (auto& [sql, query] : it->second.statements) query->finish();
}

void Store::rollback() {
    auto& connections = threadConnections().byStore;
    auto it = connections.find(id_);
    if (it == connections.end())
        return;
    finishStatements();
    QSqlDatabase db = QSqlDatabase::database(it->second.name, false);
    if (db.isOpen()) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));  // fails harmlessly when no transaction is open
    }
}

// One caller's place in the queue. It lives on the stack of write(), which does not return before
// done is set, so the queue can hold plain pointers.
struct Store::WriteJob {
    const std::function<bool()>* work;
    std::exception_ptr error;
    bool done = false;
};

void Store::write(const std::function<bool()>& work, bool singleStatement) {
    if (!url_.isSqlite()) {
        writeAlone(work, singleStatement);
        return;
    }
    WriteJob job{&work, nullptr};
    std::unique_lock lock(queueMutex_);
    queue_.push_back(&job);
    // Example: A runs its batch while B and C queue and wait. When A finishes, whichever wakes
    // first, say B, takes both jobs; C then finds its own done and returns.
    while (!job.done) {
        if (batchRunning_) {
            queueDone_.wait(lock);
            continue;
        }
        batchRunning_ = true;
        // This thread's job is in the batch: it is not done and no batch is running, so it must
        // still be queued. One pass therefore finishes it.
        std::vector<WriteJob*> batch;
        batch.swap(queue_);
        // Released during the database work so that other writers can queue up for the next batch.
        lock.unlock();
        // Failures come back in each job's error. An exception escaping here would leave
        // batchRunning_ set and later writers waiting forever.
        writeBatch(batch);
        lock.lock();
        for (WriteJob* j : batch) j->done = true;
        batchRunning_ = false;
        queueDone_.notify_all();
    }
    // Each caller gets its own work's exception on its own thread, whichever thread ran the work.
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
            // Success clears any error left by the shared attempt, whose changes were rolled back.
            writeAlone(*job->work);
            job->error = nullptr;
        } catch (...) {
            job->error = std::current_exception();
        }
    }
}

void Store::writeShared(const std::vector<WriteJob*>& batch) {
    const QVariant handle = database().driver()->handle();
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    try {
        exec(statement(QStringLiteral("BEGIN IMMEDIATE")));
        for (WriteJob* job : batch) {
            exec(statement(QStringLiteral("SAVEPOINT csosn_write")));
            bool keep = false;
            job->error = nullptr;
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
            finishStatements();
            // Some failures (disk full, I/O errors) make SQLite roll the whole transaction back.
            if (sqlite3_get_autocommit(db))
                throw StoreError(StoreError::Kind::Other,
                                 QStringLiteral("A transação foi desfeita pelo banco de dados."));
            if (!keep)
                exec(statement(QStringLiteral("ROLLBACK TO csosn_write")));
            exec(statement(QStringLiteral("RELEASE csosn_write")));
        }
        exec(statement(QStringLiteral("COMMIT")));
    } catch (...) {
        rollback();
        throw;
    }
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
                sent = true;
                work();  // a refused statement changed nothing
                finishStatements();
                return;
            }
            if (url_.isSqlite())  // kept statements: one prepare per connection, not per call
                exec(statement(QStringLiteral("BEGIN IMMEDIATE")));
            else  // PostgreSQL cannot prepare transaction control
                execDirect(QStringLiteral("BEGIN"));
            sent = true;
            const bool commit = work();
            if (!commit)
                rollback();
            else if (url_.isSqlite())
                exec(statement(QStringLiteral("COMMIT")));
            else
                execDirect(QStringLiteral("COMMIT"));
            return;
        } catch (const StoreError& error) {
            rollback();
            const bool again =
                attempt < kAttempts &&
                (error.kind() == StoreError::Kind::Transient ||
                 (error.kind() == StoreError::Kind::Unavailable && attempt == 1 && !sent));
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
        QSqlQuery& q = statement(QStringLiteral("SELECT 1"));
        exec(q);
        const bool ok = q.next();
        q.finish();
        return ok;
    } catch (const StoreError& error) {
        if (reason)
            *reason = error.message();
        return false;
    }
}

void Store::closeThreadConnection() {
    auto& connections = threadConnections().byStore;
    auto it = connections.find(id_);
    if (it == connections.end())
        return;
    closeConnection(it->second);
    connections.erase(it);
}
