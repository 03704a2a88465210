/*
 * Counts how the calls of the remote module end and how long they take, and writes these counters
 * with a few gauges as Prometheus text. callFinished() turns a method name into an index and bumps
 * the counters at that index; render() walks the same indexes and puts the names back as labels,
 * so the name tables and the counter arrays must keep one order. The counters are atomics used
 * with relaxed order and no lock, so a call that finishes during render() may show in one family
 * and not yet in another.
 */
#include "ServerMetrics.h"

#include "RdmCSOSN.h"

#include <algorithm>
#include <charconv>

namespace {

// The module's methods, in the order of their label values; "other" follows them.
const std::array<const RdmCSOSN::Method*, ServerMetrics::kMethods - 1>& methods() {
    // The array is sized by kMethods, not by this list: if kMethods grew without a new entry here,
    // the last pointer would be null and methodNames() and methodIndex() would dereference it.
    static const std::array<const RdmCSOSN::Method*, ServerMetrics::kMethods - 1> all = {
        &RdmCSOSN::kGetCSOSN,
        &RdmCSOSN::kSetCSOSN,
        &RdmCSOSN::kGetHistCSOSN,
        &RdmCSOSN::kLogin,
        &RdmCSOSN::kLogout,
        &RdmCSOSN::kResolveCSOSN,
        &RdmCSOSN::kGetCoberturaCSOSN,
        &RdmCSOSN::kImportCSOSN};
    return all;
}

// Label values by method index, converted from QString once, at the first use, and then shared by
// later renders.
const std::array<std::string, ServerMetrics::kMethods>& methodNames() {
    static const std::array<std::string, ServerMetrics::kMethods> names = [] {
        std::array<std::string, ServerMetrics::kMethods> n;
        for (size_t m = 0; m < methods().size(); ++m) n[m] = methods()[m]->name.toStdString();
        // The last slot is the one methodIndex() gives to a name it does not find.
        n.back() = "other";
        return n;
    }();
    return names;
}
// Indexed by the numeric value of Outcome, as calls_ is: a reordered enum without the same change
// here would put counts under the wrong label.
constexpr std::array<const char*, 5> kOutcomeNames = {"ok", "refused", "database_error",
                                                      "protocol_error", "internal_error"};
// The name at position r labels the counter refusals_[r].
constexpr std::array<const char*, 14> kRefusalNames = {"unauthorized",
                                                       "not_found",
                                                       "method_not_allowed",
                                                       "unsupported_media_type",
                                                       "too_many_connections",
                                                       "too_many_from_address",
                                                       "header_timeout",
                                                       "handshake_timeout",
                                                       "handshake_failed",
                                                       "request_timeout",
                                                       "body_too_large",
                                                       "header_too_large",
                                                       "malformed",
                                                       "busy"};

// Unknown names, the dispatcher's "?" among them, share the last index (8, after the eight known
// methods 0 to 7), so names made up by clients cannot add label values. The comparison is
// case-sensitive.
size_t methodIndex(const QString& method) {
    for (size_t m = 0; m < methods().size(); ++m)
        if (method == methods()[m]->name)
            return m;
    return ServerMetrics::kMethods - 1;
}

// The shortest text that reads back as the same value ("0.1", not "0.10000000000000001").
std::string number(double value) {
    char buffer[64];
    // The fixed format keeps exponents out: 0.00001 is not written as 1e-05. to_chars adds no
    // terminating zero, hence the string built from the end pointer.
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    return std::string(buffer, end);
}

// Writes the HELP and TYPE lines, which must come before the samples of their family.
void family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// Writes one sample line, such as csosn_refusals_total{cause="busy"} 3. The labels come already
// quoted and joined by commas, and nothing is escaped here; without labels the braces are left
// out.
void sample(std::string& out, const std::string& name, const std::string& labels,
            const std::string& value) {
    out += name;
    if (!labels.empty())
        out += '{' + labels + '}';
    out += ' ';
    out += value;
    out += '\n';
}

}  // namespace

void ServerMetrics::callFinished(const QString& method, Outcome outcome, double seconds) {
    const size_t m = methodIndex(method);
    calls_[m][size_t(outcome)].fetch_add(1, std::memory_order_relaxed);
    Histogram& h = latency_[m];
    // Finds the first bound not below the duration: a call of exactly 0.1 s belongs under a bound
    // of 0.1, as "le" includes its limit. A call slower than the last bound ends at index
    // kBuckets.size(), the slot after the bounded ones.
    size_t bucket = 0;
    while (bucket < kBuckets.size() && seconds > kBuckets[bucket]) ++bucket;
    h.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    // Whole nanoseconds let the sum be an integer atomic: 0.0025 s adds 2,500,000. A negative
    // duration adds 0, since converting it to an unsigned integer would be undefined.
    h.sumNanoseconds.fetch_add(uint64_t(seconds > 0 ? seconds * 1e9 : 0),
                               std::memory_order_relaxed);
    h.count.fetch_add(1, std::memory_order_relaxed);
}

std::string ServerMetrics::render() const {
    std::string out;
    out.reserve(8192);

    family(out, "csosn_calls_total", "counter",
           "Calls of the remote module's methods, by method and outcome.");
    // Pairs that never occurred are written too, with 0, so each series exists before its first
    // call.
    for (size_t m = 0; m < kMethods; ++m)
        for (size_t o = 0; o < kOutcomes; ++o)
            sample(out, "csosn_calls_total",
                   std::string("method=\"") + methodNames()[m] + "\",outcome=\"" +
                       kOutcomeNames[o] + '"',
                   std::to_string(calls_[m][o].load(std::memory_order_relaxed)));

    family(out, "csosn_call_duration_seconds", "histogram",
           "Time from a call's request read to its answer ready, by method.");
    for (size_t m = 0; m < kMethods; ++m) {
        const Histogram& h = latency_[m];
        const std::string method = std::string("method=\"") + methodNames()[m] + '"';
        // The count is read first: buckets read after it add up to at least as much, and the
        // +Inf bucket is written as that count so that the two always agree.
        const uint64_t count = h.count.load(std::memory_order_relaxed);
        // Each slot holds only its own calls, while the format wants running totals: slots of 3, 2
        // and 1 are written as 3, 5 and 6. If a call finishes after the count was read as 6, a
        // total of 7 is still written as 6.
        uint64_t cumulative = 0;
        for (size_t b = 0; b < kBuckets.size(); ++b) {
            cumulative += h.buckets[b].load(std::memory_order_relaxed);
            sample(out, "csosn_call_duration_seconds_bucket",
                   method + ",le=\"" + number(kBuckets[b]) + '"',
                   std::to_string(std::min(cumulative, count)));
        }
        // Calls slower than the last bound show only here, through the count; their own slot is
        // not read.
        sample(out, "csosn_call_duration_seconds_bucket", method + ",le=\"+Inf\"",
               std::to_string(count));
        sample(out, "csosn_call_duration_seconds_sum", method,
               number(double(h.sumNanoseconds.load(std::memory_order_relaxed)) / 1e9));
        sample(out, "csosn_call_duration_seconds_count", method, std::to_string(count));
    }

    family(out, "csosn_calls_in_progress", "gauge", "Calls being served now.");
    sample(out, "csosn_calls_in_progress", {},
           std::to_string(inProgress_.load(std::memory_order_relaxed)));

    family(out, "csosn_calls_queued", "gauge", "Calls waiting for a free worker now.");
    // The number is asked for at render time, in the rendering thread; with no queuedCalls set,
    // the gauge reads 0.
    sample(out, "csosn_calls_queued", {}, std::to_string(queuedCalls ? queuedCalls() : 0));

    family(out, "csosn_open_connections", "gauge", "Client connections open now.");
    sample(out, "csosn_open_connections", {},
           std::to_string(openConnections_.load(std::memory_order_relaxed)));

    family(out, "csosn_database_errors_total", "counter",
           "Failures of the database under a call or a health check.");
    sample(out, "csosn_database_errors_total", {},
           std::to_string(databaseErrors_.load(std::memory_order_relaxed)));

    family(out, "csosn_refusals_total", "counter",
           "Requests and connections refused before any method ran, by cause.");
    for (size_t r = 0; r < kRefusals; ++r)
        sample(out, "csosn_refusals_total", std::string("cause=\"") + kRefusalNames[r] + '"',
               std::to_string(refusals_[r].load(std::memory_order_relaxed)));
    return out;
}
