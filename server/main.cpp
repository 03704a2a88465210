// csosn-server: the application server of the CSOSN screen (see ServerOptions.h for the
// command line). Prints "listening HOST:PORT" on stdout once it accepts calls, so that scripts
// and tests can start it on port 0; SIGINT and SIGTERM stop it after the calls in progress.
#include "AdminCommands.h"
#include "CallLog.h"
#include "CommandLineSecrets.h"
#include "CoverageCommand.h"
#include "CsosnService.h"
#include "DatabaseUrl.h"
#include "DemoData.h"
#include "Exception.h"
#include "RdmCSOSN.h"
#include "ReaderRole.h"
#include "Schema.h"
#include "ServerOptions.h"
#include "ServiceNotify.h"
#include "SqliteLayout.h"
#include "Store.h"
#include "StoreError.h"
#include "Users.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <QFileInfo>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void print(FILE* stream, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
    std::fflush(stream);
}

// Every open connection takes a descriptor: allow as many as the hard limit lets us.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Only this machine can reach a server that listens on one of these.
bool loopback(const QString& host) {
    return host == u"localhost" || host == u"::1" || host.startsWith(QStringLiteral("127."));
}

int run(const ServerOptions& options) {
    const DatabaseUrl url = DatabaseUrl::parse(options.database);
    if (url.isSqlite())
        SqliteLayout::requireSafe(url.path());
    Store store(url, options.storeLimits);

    if (options.mode == ServerOptions::Mode::InitSchema ||
        options.mode == ServerOptions::Mode::InitDemo) {
        Schema::create(store);
        if (options.mode == ServerOptions::Mode::InitDemo && !DemoData::fill(store)) {
            print(stderr,
                  QStringLiteral(
                      "O banco %1 já contém dados; os dados de demonstração não foram incluídos.\n")
                      .arg(url.redacted()));
            return 0;
        }
        print(stderr, QStringLiteral("Banco %1 preparado.\n").arg(url.redacted()));
        return 0;
    }

    if (options.mode == ServerOptions::Mode::GrantReader) {
        ReaderRole::grantTo(store, options.readerLogin);
        print(stderr, QStringLiteral("O login %1 recebeu o papel %2 em %3.\n")
                          .arg(options.readerLogin, ReaderRole::name(), url.redacted()));
        return 0;
    }

    // The first administrator may come before the service's first start: "user add" creates
    // the store it is the first user of (in a folder that exists: SqliteLayout checked it).
    if (url.isSqlite() && !QFileInfo::exists(url.path()) &&
        options.mode == ServerOptions::Mode::User && options.userAction == u"add") {
        if (!QFileInfo(QFileInfo(url.path()).absolutePath()).isDir())
            throw Exception(QStringLiteral("A pasta de %1 não existe: o serviço a cria na sua "
                                           "primeira partida (systemctl start csosn-server).")
                                .arg(url.path()));
        Schema::create(store);
        print(stderr, QStringLiteral("Banco %1 criado.\n").arg(url.redacted()));
    }
    // Opening a missing SQLite file would create an empty database.
    if (url.isSqlite() && !QFileInfo::exists(url.path()))
        throw Exception(
            QStringLiteral("O arquivo %1 não existe; crie-o com --init-schema ou --init-demo.")
                .arg(url.path()));
    if (!Schema::exists(store))
        throw Exception(
            QStringLiteral(
                "O banco %1 não tem as tabelas do servidor; prepare-o com --init-schema.")
                .arg(url.redacted()));
    for (const char* table : {"USUARIO", "SESSAOUSUARIO", "FALHAACESSO", "HISTCSOSN", "CSTIBSCBS",
                              "CLASSTRIB", "REQUISICAO"})
        if (!Schema::exists(store, QString::fromLatin1(table)))
            throw Exception(
                QStringLiteral("O banco %1 não tem a tabela %2; atualize-o com --init-schema.")
                    .arg(url.redacted(), QString::fromLatin1(table)));

    if (const QStringList tables = Schema::tablesToMove(store); !tables.isEmpty())
        throw Exception(QStringLiteral("O banco %1 ainda guarda %2 no arquivo que os leitores "
                                       "abrem; mova-os com --init-schema.")
                            .arg(url.redacted(), tables.join(QStringLiteral(", "))));
    if (const QString column = Schema::missingColumn(store); !column.isEmpty())
        throw Exception(
            QStringLiteral("O banco %1 não tem a coluna %2; atualize-o com --init-schema.")
                .arg(url.redacted(), column));

    if (options.mode == ServerOptions::Mode::User)
        return AdminCommands::user(store, options, stdout);
    if (options.mode == ServerOptions::Mode::Audit)
        return AdminCommands::audit(store, options, stdout);
    if (options.mode == ServerOptions::Mode::Tables)
        return AdminCommands::tables(store, options, stdout);
    if (options.mode == ServerOptions::Mode::Coverage)
        return CoverageCommand::run(store, options, stdout);
    if (options.mode == ServerOptions::Mode::Import)
        return AdminCommands::import(store, options, stdout);

    // Without users and without a token anyone who reaches the server could change the data.
    if (options.token.isEmpty() && !Users(store).any() && !loopback(options.host))
        throw Exception(
            QStringLiteral("Sem usuários cadastrados e sem --token o servidor só atende neste "
                           "computador (127.0.0.1): crie um usuário (user add) ou informe um "
                           "token para escutar em %1.")
                .arg(options.host));
    store.closeThreadConnection();  // the main thread serves no calls

    if (options.quiet)
        CallLog::setQuiet(true);

    // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread,
    // the pool's included, inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    raiseOpenFileLimit();
    HttpOptions http;
    http.host = options.host;
    http.port = options.port;
    http.certFile = options.certFile;
    http.keyFile = options.keyFile;
    http.maxBodyBytes = options.maxBodyBytes;
    http.threads = options.threads;
    http.maxConnections = options.maxConnections;
    http.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
    http.headerTimeout = options.headerTimeout;
    http.requestTimeout = options.requestTimeout;
    http.handshakeTimeout = options.handshakeTimeout;
    http.idleTimeout = options.idleTimeout;
    http.writeTimeout = options.writeTimeout;
    http.maxQueued = options.maxQueued;
    Authenticator::Settings auth = options.auth;
    auth.serviceToken = options.token;
    CsosnEndpoint::Settings endpoint;
    endpoint.callTimeout = options.callTimeout;
    endpoint.maxBodyBytes = options.maxBodyBytes;
    CsosnService service(store, http, auth, options.rpc, endpoint);
    HttpServer& server = service.http();
    const int port = server.bind();

    std::atomic<bool> served{false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (served)
            return;
        CallLog::note(QStringLiteral("sinal %1 recebido: encerrando").arg(signal));
        ServiceNotify::stopping();
        // Readiness turns first, so that a load balancer stops sending calls; they are still
        // served until the drain time is over. A second signal ends the wait.
        service.endpoint().startDraining();
        if (options.drainTime.count() > 0) {
            CallLog::note(QStringLiteral("não pronto (/health/ready 503); a escuta termina em %1 s")
                              .arg(double(options.drainTime.count()) / 1000));
            const long long ms = options.drainTime.count();
            const timespec wait{time_t(ms / 1000), long(ms % 1000) * 1'000'000};
            sigtimedwait(&stopSignals, nullptr, &wait);
        }
        // stop() only reaches a server that is listening: repeat until serve() returned.
        while (!served) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    const QString where =
        QStringLiteral("%1://%2:%3")
            .arg(server.tls() ? QStringLiteral("https") : QStringLiteral("http"), options.host)
            .arg(port);
    CallLog::note(QStringLiteral("csosn-server %1 %2 em %3, banco %4%5")
                      .arg(ServerOptions::version().trimmed().section(u' ', 1),
                           RdmCSOSN::kServerName, where, url.redacted(),
                           options.token.isEmpty() ? QString() : QStringLiteral(", com token")));
    print(stdout, QStringLiteral("listening %1:%2\n").arg(options.host).arg(port));
    ServiceNotify::ready(QStringLiteral("atendendo em %1").arg(where));

    const bool ok = server.serve();
    served = true;
    pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the stopper if no signal came
    stopper.join();
    CallLog::note(QStringLiteral("csosn-server encerrado"));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Request and answer bodies of megabytes come and go: kept out of the heap, their memory
    // goes back to the system when they are freed instead of staying with the process.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // A client that goes away mid-answer must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const char* token = std::getenv("CSOSN_SERVER_TOKEN");
    ServerOptions options;
    try {
        options = ServerOptions::parse(arguments, token ? QByteArray(token) : QByteArray());
    } catch (const Exception& e) {
        print(stderr, e.message() + QStringLiteral("\n\n") + ServerOptions::usage());
        return 2;
    }
    hideCommandLineSecrets(argc, argv);
    for (const QString& warning : options.warnings) print(stderr, warning + u'\n');
    if (options.mode == ServerOptions::Mode::Help) {
        print(stdout, ServerOptions::usage());
        return 0;
    }
    if (options.mode == ServerOptions::Mode::Version) {
        print(stdout, ServerOptions::version());
        return 0;
    }
    try {
        return run(options);
    } catch (const StoreError& e) {
        // The administrator reads this at start: the database's own words, with its address.
        print(stderr, QStringLiteral("csosn-server: %1 (%2)\n").arg(e.message(), e.detail()));
        return 1;
    } catch (const Exception& e) {
        print(stderr, QStringLiteral("csosn-server: %1\n").arg(e.message()));
        return 1;
    }
}
