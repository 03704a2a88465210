// Batches against a real csosn-server process on loopback, with default settings:
//   1. the server's peak resident size above idle while it answers the largest batch it accepts
//      (1,000 GetCSOSN calls of 1,000 rows each, the answer streamed as it is written);
//   2. the same while it refuses a body of 100,000 calls;
//   3. one clerk's single GetHistCSOSN while 40 clients send 1,000-call batches at once, against
//      the same call on the idle server.
//
//   bench_server_batch
#include "BenchDatabase.h"
#include "CallLog.h"
#include "ServerProcess.h"

#include <httplib.h>
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kPath = "/FIS41730.rdmCSOSN";

std::string call(int id, const std::string& method, const std::string& params) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
           R"(","params":)" + params + "}";
}

std::string batch(int calls, const std::string& method, const std::string& params) {
    std::string out = "[";
    for (int i = 1; i <= calls; ++i) out += (i > 1 ? "," : "") + call(i, method, params);
    return out + "]";
}

long statusKb(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

void resetPeak(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// Posts body and reads the answer as it arrives without keeping it; returns its size, and the
// first bytes in head.
size_t post(int port, const std::string& body, std::string* head = nullptr) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    httplib::Request request;
    request.method = "POST";
    request.path = kPath;
    request.body = body;
    request.headers.emplace("Content-Type", "application/json");
    size_t bytes = 0;
    request.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
        if (head && head->size() < 512)
            head->append(data, std::min(n, 512 - head->size()));
        bytes += n;
        return true;
    };
    const httplib::Result result = client.send(request);
    if (!result || result->status != 200) {
        std::fprintf(stderr, "the batch failed: %s\n",
                     result ? std::to_string(result->status).c_str()
                            : httplib::to_string(result.error()).c_str());
        std::exit(1);
    }
    return bytes;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void target(const char* name, double measured, const char* unit, double goal) {
    std::printf("target %s: %.1f %s (goal <= %.1f %s) %s\n", name, measured, unit, goal, unit,
                measured <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CallLog::setQuiet(true);
    BenchDatabase bench(QString(), 100);
    bench.fillAssignments(1000);
    ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--quiet")});
    const std::string get = R"(["01","T","S","01"])";

    // Warm the server (its connections, pages and buffers) with one of each, then measure.
    post(server.port(), call(1, "GetCSOSN", get));
    post(server.port(), batch(10, "GetCSOSN", get));
    const long idle = statusKb(server.pid(), "VmRSS:");
    resetPeak(server.pid());
    const auto started = Clock::now();
    const size_t answer = post(server.port(), batch(1000, "GetCSOSN", get));
    const double batchMs = msSince(started);
    const long peak = statusKb(server.pid(), "VmHWM:");
    std::printf(
        "largest accepted batch: 1000 GetCSOSN calls, answer %.1f MiB in %.0f ms; server "
        "resident %.1f MiB idle, peak %.1f MiB\n",
        double(answer) / (1 << 20), batchMs, idle / 1024.0, peak / 1024.0);

    resetPeak(server.pid());
    const long idleAgain = statusKb(server.pid(), "VmRSS:");
    std::string refusal;
    post(server.port(), batch(100000, "GetCSOSN", get), &refusal);
    const long refusedPeak = statusKb(server.pid(), "VmHWM:");
    if (refusal.find("-32005") == std::string::npos) {
        std::fprintf(stderr, "the 100,000-call batch was not refused: %s\n", refusal.c_str());
        return 1;
    }
    std::printf("100,000-call batch refused: server resident %.1f MiB before, peak %.1f MiB\n",
                idleAgain / 1024.0, refusedPeak / 1024.0);

    // A clerk's call alone, then among 40 clients sending batches.
    auto clerk = [&](int calls) {
        std::vector<double> ms;
        httplib::Client client("127.0.0.1", server.port());
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);  // a request leaves at once, as the client program sends it
        for (int i = 0; i < calls; ++i) {
            const auto t = Clock::now();
            auto r = client.Post(kPath, call(1, "GetHistCSOSN", R"(["1"])"), "application/json");
            if (!r || r->status != 200)
                std::exit(1);
            ms.push_back(msSince(t));
        }
        std::sort(ms.begin(), ms.end());
        return ms;
    };
    const std::vector<double> alone = clerk(20);
    std::atomic<bool> stop{false};
    std::vector<std::thread> batchers;
    // Batches of the entry assignments (the demo's few), each a few hundred milliseconds long.
    const std::string batches = batch(1000, "GetCSOSN", R"(["01","T","E","01"])");
    const auto one = Clock::now();
    post(server.port(), batches);
    std::printf("one batch of 1000 GetCSOSN calls of a few rows: %.0f ms\n", msSince(one));
    for (int i = 0; i < 40; ++i)
        batchers.emplace_back([&] {
            while (!stop) post(server.port(), batches);
        });
    std::this_thread::sleep_for(std::chrono::seconds(1));  // every batcher has a batch running
    const std::vector<double> among = clerk(20);
    stop = true;
    for (auto& t : batchers) t.join();
    std::printf(
        "a clerk's GetHistCSOSN: alone median %.1f ms; among 40 batching clients median "
        "%.1f ms, slowest %.1f ms\n",
        alone[alone.size() / 2], among[among.size() / 2], among.back());

    target("batch_1000_calls_server_peak_above_idle", (peak - idle) / 1024.0, "MiB", 64);
    target("batch_100000_calls_refused_server_peak_above_idle", (refusedPeak - idleAgain) / 1024.0,
           "MiB", 64);
    target("clerk_call_among_40_batching_clients_median", among[among.size() / 2], "ms", 50);
    return 0;
}
