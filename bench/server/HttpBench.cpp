// The server's HTTP layer under load, on loopback with default settings:
//   1. GetCSOSN (1,000 rows) throughput of 8 keep-alive clients, against the thread-pool HTTP
//      server of the library the client uses, serving the same dispatcher in the same process;
//   2. a healthy client's GetCSOSN p99 over TLS while 300 slow-header, 300 slow-body and 300
//      idle TLS connections are held open, against its p99 on the idle server;
//   3. the server's memory growth while it refuses 100 bodies of 1 GiB (declared, chunked,
//      gzip), measured from /proc;
//   4. the server's memory growth with 10,000 TLS sockets open that never start a handshake
//      (and, for reference, 10,000 that sent the first bytes of one and stopped);
//   5. a healthy client's calls while another address opens 10,000 sockets that send one byte
//      each and keeps reconnecting.
//
//   bench_server_http
#include "BenchDatabase.h"
#include "CallLog.h"
#include "CsosnService.h"
#include "RawSocket.h"
#include "RpcDispatcher.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TestCertificate.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both servers of the throughput part answer this one path with this one fixed request, so a
// difference between their rates comes from the HTTP layer and not from the query.
const std::string kPath = "/FIS41730.rdmCSOSN";
const std::string kGet =
    R"({"jsonrpc":"2.0","id":1,"method":"GetCSOSN","params":["01","T","S","01"]})";

// Lifts the soft limit on open files to the hard one, which needs no privilege. The slow and idle
// part holds 900 sockets open in this process at once, close to a common soft limit of 1024. If
// either call fails, the limit stays as it was.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Calls per second of `clients` keep-alive clients calling GetCSOSN for `duration`.
double throughput(int port, int clients, std::chrono::seconds duration) {
    std::atomic<long> calls{0}, errors{0};
    std::vector<std::thread> threads;
    // The deadline is fixed before the threads start, so connecting counts as part of the window.
    // A call begun before the deadline is still finished and counted, and the rate divides by the
    // nominal duration; both servers are measured by the same rule.
    const auto end = Clock::now() + duration;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            // One client object per thread, hence one connection per client; only the two counters
            // are shared, and they are atomic.
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);  // a request leaves at once, as the client program sends it
            while (Clock::now() < end) {
                auto r = c.Post(kPath, kGet, "application/json");
                if (r && r->status == 200)
                    ++calls;
                else
                    ++errors;
            }
        });
    for (auto& t : threads) t.join();
    if (errors)
        std::printf("  (%ld errors)\n", errors.load());
    return double(calls) / double(duration.count());
}

// The thread-pool server of the HTTP library, set up as csosn-server's endpoint was before it
// moved to its own event-driven stack: a pool of max(32, 2 x cores) threads, one per connection.
struct ThreadPoolServer {
    explicit ThreadPoolServer(Store& store) : dispatcher(store) {
        // With 8 cores this gives max(32, 16) = 32 threads, with 24 cores 48. hardware_concurrency
        // may return 0 when the count is unknown, and then 32 holds.
        const int threads = std::max(32, int(std::thread::hardware_concurrency()) * 2);
        // The library calls this factory when it starts to listen and owns the pool it gets. By
        // then it runs on another thread, so the count is captured by value.
        server.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
        server.set_keep_alive_max_count(1000);
        server.set_keep_alive_timeout(1);
        server.set_tcp_nodelay(true);
        // Runs on a pool thread, so up to one call per pool thread can be inside the dispatcher at
        // the same time.
        server.Post(kPath, [this](const httplib::Request& request, httplib::Response& response) {
            RpcDispatcher::Reply reply = dispatcher.dispatch(request.body);
            response.set_content(std::move(reply.body), "application/json; charset=utf-8");
        });
        // Binding here, before the thread starts, makes the port known to the caller. The
        // constructor then waits until the server is running, so clients can connect at once and
        // the destructor's stop() meets a listening server.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(1ms);
    }
    // stop() makes listen_after_bind return, which lets the join finish. Destroying the thread
    // while still joinable would end the program.
    ~ThreadPoolServer() {
        server.stop();
        thread.join();
    }
    RpcDispatcher dispatcher;
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

// A client TLS connection, blocking, without certificate checks (the bench's own server).
class TlsSocket {
public:
    // Does not throw on failure: a refused connection leaves ssl_ null and a failed handshake
    // leaves ok_ false, and callers ask ok().
    TlsSocket(SSL_CTX* context, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, fd_);
        ok_ = SSL_connect(ssl_) == 1;
    }
    // SSL_set_fd does not hand the descriptor over to the SSL object, so both are released here,
    // the SSL object first.
    ~TlsSocket() {
        if (ssl_)
            SSL_free(ssl_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }
    // True only when all bytes were written. After a failed handshake ok_ stops the call before
    // ssl_, which may be null, is used.
    bool send(const std::string& bytes) {
        return ok_ && SSL_write(ssl_, bytes.data(), int(bytes.size())) == int(bytes.size());
    }

private:
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    bool ok_ = false;
};

struct Latency {
    double p50 = 0, p99 = 0;
    int errors = 0;
};

// Makes the calls one after another on a single TLS connection. The server's own certificate
// serves as the CA file, so verification stays on. `calls` must be at least 1, since the
// percentiles index into the list of times.
Latency healthyCalls(const ServerProcess& server, const QString& certFile, int calls) {
    httplib::SSLClient c(server.host().toStdString(), server.port());
    c.set_ca_cert_path(certFile.toStdString());
    c.enable_server_certificate_verification(true);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);  // a request leaves at once, as the client program sends it
    c.set_read_timeout(30, 0);
    std::vector<double> ms;
    Latency l;
    c.Post(kPath, kGet, "application/json");  // the handshake, not measured
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        auto r = c.Post(kPath, kGet, "application/json");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // A 200 alone is not enough, because a JSON-RPC reply can carry a failure in its body. A
        // failed call still leaves its time in the list.
        if (!r || r->status != 200 || r->body.find("\"ok\":true") == std::string::npos)
            ++l.errors;
    }
    std::sort(ms.begin(), ms.end());
    l.p50 = ms[ms.size() / 2];
    // For 300 calls this is index 297, the 298th smallest time, so two calls may be slower; the
    // median above is index 150.
    l.p99 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    return l;
}

// Takes the number out of a line such as "VmRSS:   12345 kB": mid(6) drops the key, trimming drops
// the padding, and the first word is 12345. Returns -1 when the process or the line is not there.
long residentKiB(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// One refused 1 GiB body; true when the server answered with the status.
bool refuseOne(const ServerProcess& server, int kind) {
    RawSocket s(server.host().toStdString(), server.port());
    const std::string head =
        "POST " + kPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "Content-Type: application/json\r\n";
    const char* expected = "HTTP/1.1 413";
    if (kind == 0) {  // declared
        // Only the head is sent, so the refusal has to come from the declared length, before any
        // body byte.
        s.send(head + "Content-Length: 1073741824\r\n\r\n");
    } else {  // chunked, plain or gzip-encoded
        if (kind == 2)
            expected = "HTTP/1.1 415";
        // Only the header says gzip; the chunks below are plain filler, so 415 is expected on the
        // strength of the header.
        s.send(head + (kind == 2 ? "Content-Encoding: gzip\r\n" : "") +
               "Transfer-Encoding: chunked\r\n\r\n");
        const std::string chunk = "10000\r\n" + std::string(0x10000, '7') + "\r\n";
        // Up to 16384 chunks of 65536 bytes make 1 GiB. Sending stops at the first byte of an
        // answer or when a send fails, and the closing zero chunk is never sent.
        for (size_t sent = 0; sent < (size_t(1) << 30) && s.received().empty(); sent += 0x10000) {
            if (!s.send(chunk))
                break;
            s.receive(1ms);
        }
    }
    s.waitFor("\r\n\r\n", 3000ms);
    // Compares only the start of the answer, version and status code; a connection closed without
    // an answer counts as not refused.
    return s.received().rfind(expected, 0) == 0;
}

// The server's open connections, from its metrics.
long openConnections(const ServerProcess& server, bool tls) {
    std::unique_ptr<httplib::ClientImpl> c;
    if (tls) {
        auto ssl = std::make_unique<httplib::SSLClient>(server.host().toStdString(), server.port());
        ssl->enable_server_certificate_verification(false);
        c = std::move(ssl);
    } else {
        c = std::make_unique<httplib::ClientImpl>(server.host().toStdString(), server.port());
    }
    auto r = c->Get("/metrics");
    if (!r)
        return -1;
    const std::string key = "\ncsosn_open_connections ";
    const size_t at = r->body.find(key);
    return at == std::string::npos ? -1 : std::stol(r->body.substr(at + key.size()));
}

// Opens `count` connections to the TLS port, each sending `first` (may be empty), waits until
// the server holds them all, and returns its memory growth in MiB.
double memoryOfUnfinishedHandshakes(const ServerProcess& server, int count,
                                    const std::string& first, long& held) {
    const long before = residentKiB(server.pid());
    std::vector<std::unique_ptr<RawSocket>> sockets;
    sockets.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<RawSocket>(server.host().toStdString(), server.port()));
        if (!first.empty())
            sockets.back()->send(first);
    }
    held = 0;
    for (const auto until = Clock::now() + 30s; held < count && Clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        held = openConnections(server, true) - 1;  // less the metrics call's own
    }
    std::this_thread::sleep_for(300ms);
    return double(residentKiB(server.pid()) - before) / 1024.0;
}

// `op` is only printed. The caller decides `met`, which lets it add conditions beyond the figure
// shown.
void print(const char* name, double measured, const char* unit, const char* op, double goal,
           bool met) {
    std::printf("target %s: %.2f%s (goal %s %.2f%s) %s\n", name, measured, unit, op, goal, unit,
                met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    raiseOpenFileLimit();
    CallLog::setQuiet(true);
    BenchDatabase bench(QString(), 50);
    bench.fillAssignments(1000);

    // 1. Throughput against the thread-pool server, alternating so that neither goes second.
    double eventDriven = 0, threadPool = 0;
    {
        HttpOptions options;
        options.port = 0;
        CsosnService server(bench.store(), options);
        const int port = server.start();
        ThreadPoolServer baseline(bench.store());
        throughput(port, 8, 1s);
        throughput(baseline.port, 8, 1s);
        for (int round = 0; round < 2; ++round) {
            threadPool = std::max(threadPool, throughput(baseline.port, 8, 3s));
            eventDriven = std::max(eventDriven, throughput(port, 8, 3s));
        }
    }
    std::printf("GetCSOSN of 1,000 rows, 8 keep-alive clients: %.0f calls/s (thread pool: %.0f)\n",
                eventDriven, threadPool);
    bench.store().closeThreadConnection();

    // 2. A healthy client among slow and idle TLS connections.
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("server.pem")),
                  key = dir.filePath(QStringLiteral("server.key"));
    writeCertificate(cert, key);
    Latency idle, loaded;
    int held = 0;
    {
        // The 900 come from one address and the slow headers take longer than the header
        // deadline: both limits lifted, so that they stay for the whole measure.
        ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--cert"), cert,
                              QStringLiteral("--key"), key, QStringLiteral("--quiet"),
                              QStringLiteral("--max-connections-per-address"), QStringLiteral("0"),
                              QStringLiteral("--header-timeout"), QStringLiteral("60")});
        idle = healthyCalls(server, cert, 300);
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        std::vector<std::unique_ptr<TlsSocket>> slowHeaders, slowBodies, idles;
        for (int i = 0; i < 300; ++i) {
            slowHeaders.push_back(std::make_unique<TlsSocket>(context, server.port()));
            slowHeaders.back()->send("POST " + kPath + " HTTP/1.1\r\nX-Slow: ");
            slowBodies.push_back(std::make_unique<TlsSocket>(context, server.port()));
            slowBodies.back()->send("POST " + kPath +
                                    " HTTP/1.1\r\nContent-Type: application/json\r\n"
                                    "Content-Length: 1000000\r\n\r\n");
            idles.push_back(std::make_unique<TlsSocket>(context, server.port()));
        }
        for (auto* group : {&slowHeaders, &slowBodies, &idles})
            for (auto& s : *group) held += s->ok();
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            while (!done) {
                for (auto& s : slowHeaders) s->send("a");
                for (auto& s : slowBodies) s->send(" ");
                for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(100ms);
            }
        });
        loaded = healthyCalls(server, cert, 300);
        done = true;
        trickle.join();
        SSL_CTX_free(context);
    }
    std::printf(
        "healthy GetCSOSN over TLS: idle p50 %.2f ms p99 %.2f ms; with %d slow and idle "
        "connections p50 %.2f ms p99 %.2f ms, %d errors\n",
        idle.p50, idle.p99, held, loaded.p50, loaded.p99, loaded.errors);

    // 3. Memory while refusing 100 bodies of 1 GiB, four clients at a time.
    long before = 0, peak = 0;
    int refused = 0;
    {
        ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--quiet")});
        httplib::Client warm(server.host().toStdString(), server.port());
        warm.Post(kPath, kGet, "application/json");
        before = residentKiB(server.pid());
        std::atomic<bool> done{false};
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak, residentKiB(server.pid()));
                std::this_thread::sleep_for(5ms);
            }
        });
        std::atomic<int> next{0}, ok{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c)
            clients.emplace_back([&] {
                for (int i; (i = next++) < 100;) ok += refuseOne(server, i % 3);
            });
        for (auto& t : clients) t.join();
        done = true;
        sampler.join();
        refused = ok;
    }
    const double growthMiB = double(peak - before) / 1024.0;
    std::printf(
        "refusing 100 bodies of 1 GiB: %d answered with their refusal; resident %ld KiB "
        "before, %ld KiB at the peak\n",
        refused, before, peak);

    // 4. Memory of 10,000 TLS sockets that do not finish a handshake; both deadlines and the
    // cap per address lifted so that they all stay while measured.
    const int kSilent = 10000;
    double silentMiB = 0, begunMiB = 0;
    long silentHeld = 0, begunHeld = 0;
    for (int round = 0; round < 2; ++round) {
        ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--cert"), cert,
                              QStringLiteral("--key"), key, QStringLiteral("--quiet"),
                              QStringLiteral("--max-connections-per-address"), QStringLiteral("0"),
                              QStringLiteral("--max-connections"), QStringLiteral("12000"),
                              QStringLiteral("--header-timeout"), QStringLiteral("120"),
                              QStringLiteral("--handshake-timeout"), QStringLiteral("120")});
        healthyCalls(server, cert, 3);  // TLS set up once before the measure
        if (round == 0)
            silentMiB = memoryOfUnfinishedHandshakes(server, kSilent, "", silentHeld);
        else  // the first bytes of a client hello's record, then nothing
            begunMiB = memoryOfUnfinishedHandshakes(server, kSilent, std::string("\x16\x03\x01", 3),
                                                    begunHeld);
    }
    std::printf(
        "TLS sockets that never start a handshake: %ld held, +%.1f MiB; that began one and "
        "stopped: %ld held, +%.1f MiB (these end on the handshake deadline, 64 per address)\n",
        silentHeld, silentMiB, begunHeld, begunMiB);

    // 5. One address (127.0.0.2) opens 10,000 sockets that send one byte each, then keeps
    // reconnecting, while a healthy client on another address (127.0.0.1) calls.
    int healthyServed = 0, attackerHeld = 0;
    const int kHealthyCalls = 140;
    long reconnects = 0;
    double reconnectSeconds = 0;
    {
        ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--quiet"),
                              QStringLiteral("--max-connections"), QStringLiteral("12000")});
        std::vector<std::unique_ptr<RawSocket>> attack;
        attack.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            attack.push_back(std::make_unique<RawSocket>(server.host().toStdString(), server.port(),
                                                         0, "127.0.0.2"));
            attack.back()->send("P");
        }
        std::this_thread::sleep_for(500ms);
        attackerHeld = int(openConnections(server, false) - 1);
        std::atomic<bool> done{false};
        std::atomic<long> again{0};
        const auto attackStart = Clock::now();
        std::thread reconnecting([&] {
            while (!done) {
                RawSocket s(server.host().toStdString(), server.port(), 0, "127.0.0.2");
                s.send("P");
                ++again;
            }
        });
        for (int i = 0; i < kHealthyCalls; ++i) {
            httplib::Client c(server.host().toStdString(), server.port());
            c.set_read_timeout(5, 0);
            auto r = c.Post(kPath, kGet, "application/json");
            healthyServed += r && r->status == 200;
        }
        done = true;
        reconnecting.join();
        reconnects = again;
        reconnectSeconds = std::chrono::duration<double>(Clock::now() - attackStart).count();
    }
    std::printf(
        "another address holding 10,000 one-byte sockets (%d of them admitted) and "
        "reconnecting %.0f times/s: %d of %d healthy calls served\n",
        attackerHeld, double(reconnects) / reconnectSeconds, healthyServed, kHealthyCalls);

    const double ratio = eventDriven / threadPool;
    print("keepalive_8_clients_throughput", ratio, "x thread pool", ">=", 0.9, ratio >= 0.9);
    const double slowdown = loaded.p99 / idle.p99;
    print("healthy_p99_among_900_hostile", slowdown, "x idle p99", "<=", 3.0,
          slowdown <= 3.0 && loaded.errors == 0 && held == 900);
    print("memory_growth_refusing_100_GiB_bodies", growthMiB, " MiB", "<=", 64.0,
          growthMiB <= 64.0 && refused == 100);
    print("memory_of_10000_tls_sockets_without_handshake", silentMiB, " MiB", "<=", 32.0,
          silentMiB <= 32.0 && silentHeld >= kSilent);
    print("healthy_calls_served_while_one_address_floods", double(healthyServed), " calls",
          ">=", double(kHealthyCalls), healthyServed == kHealthyCalls);
    return 0;
}
