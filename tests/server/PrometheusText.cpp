/*
 * Parses a whole metrics text in the constructor and throws at the first rule broken, so an object
 * that exists holds a text that passed every check here. Each line goes through one loop: HELP and
 * TYPE lines fill the family tables, and a sample is split into name, labels and value, tied to a
 * declared family and stored under a text key. Histogram buckets are also gathered per series,
 * because their agreement with _count can be judged only after the last line. Lookups then compare
 * that text key as a whole.
 */
#include "PrometheusText.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// The cast matters: isalpha on a negative char is undefined, and bytes above 127 are negative
// where char is signed. Colons are allowed in metric names but not in label names.
bool isNameStart(char c, bool colonAllowed) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (colonAllowed && c == ':');
}

bool isNameChar(char c, bool colonAllowed) {
    return isNameStart(c, colonAllowed) || std::isdigit(static_cast<unsigned char>(c));
}

// Reads a name at pos; empty when there is none.
std::string readName(const std::string& line, size_t& pos, bool colonAllowed) {
    // Leaves pos on the first character that is not part of the name, so the caller goes on from
    // there; without a name pos does not move.
    const size_t start = pos;
    if (pos < line.size() && isNameStart(line[pos], colonAllowed))
        while (pos < line.size() && isNameChar(line[pos], colonAllowed)) ++pos;
    return line.substr(start, pos - start);
}

double readValue(const std::string& text) {
    if (text == "+Inf")
        return INFINITY;
    if (text == "-Inf")
        return -INFINITY;
    if (text == "NaN")
        return NAN;
    // strtod returns 0 for an empty text and accepts spellings such as "inf" or "nan", so both
    // need their own refusal. Only the three exact words above give a non-finite value; an
    // overflow such as 1e999 is refused too.
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        throw std::runtime_error("bad value");
    return v;
}

struct Bucket {
    double bound;
    double count;
};

}  // namespace

PrometheusText::PrometheusText(const std::string& text) {
    if (!text.empty() && text.back() != '\n')
        throw std::runtime_error("the text does not end with a line end");
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::map<std::string, bool> helped;
    std::map<std::string, bool> sampled;
    // Histogram series without their le label -> buckets in order.
    std::map<std::string, std::vector<Bucket>> buckets;
    // Captures number and line by reference, so the message shows the line being read at the time
    // of the call. It always throws, and the code after each check relies on that.
    auto fail = [&](const std::string& why) {
        throw std::runtime_error("line " + std::to_string(number) + ": " + why + ": " + line);
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.empty())
            fail("empty line");
        if (line[0] == '#') {
            std::istringstream words(line);
            std::string hash, keyword, name;
            words >> hash >> keyword >> name;
            // "#HELP x" without a space reads as the single word "#HELP" and so counts as a plain
            // comment.
            if (hash != "#" || (keyword != "HELP" && keyword != "TYPE"))
                continue;  // a plain comment
            size_t pos = 0;
            // The name must be consumed whole: for "a-b" readName stops at "a", which differs from
            // the word.
            if (readName(name, pos, true) != name || name.empty())
                fail("bad family name");
            if (keyword == "HELP") {
                if (helped[name])
                    fail("second HELP");
                helped[name] = true;
                continue;
            }
            std::string type;
            words >> type;
            if (type != "counter" && type != "gauge" && type != "histogram" && type != "summary" &&
                type != "untyped")
                fail("bad type");
            if (types_.count(name))
                fail("second TYPE");
            if (sampled[name])
                fail("TYPE after samples");
            types_[name] = type;
            continue;
        }

        size_t pos = 0;
        const std::string name = readName(line, pos, true);
        if (name.empty())
            fail("no metric name");
        std::string labels;  // as written, for the series key
        std::string le;
        std::string labelsWithoutLe;
        if (pos < line.size() && line[pos] == '{') {
            ++pos;
            std::map<std::string, bool> seen;
            // The closing brace is tested before each label, so both {} and a comma just before
            // the brace are accepted.
            while (pos < line.size() && line[pos] != '}') {
                const std::string label = readName(line, pos, false);
                if (label.empty() || seen[label])
                    fail("bad or repeated label name");
                seen[label] = true;
                // pos may equal the line's size here; compare then sees an empty piece and reports
                // a difference instead of reading past the end.
                if (line.compare(pos, 2, "=\"") != 0)
                    fail("label without =\"");
                pos += 2;
                std::string value;
                while (pos < line.size() && line[pos] != '"') {
                    // Stepping over the backslash first keeps an escaped quote from ending the
                    // value.
                    if (line[pos] == '\\') {
                        ++pos;
                        if (pos >= line.size() ||
                            (line[pos] != '\\' && line[pos] != '"' && line[pos] != 'n'))
                            fail("bad escape");
                    }
                    value += line[pos++];
                }
                if (pos >= line.size())
                    fail("unterminated label value");
                ++pos;
                const std::string written = label + "=\"" + value + "\"";
                labels += (labels.empty() ? "" : ",") + written;
                // The le label is kept apart so that all buckets of one histogram series share the
                // same remaining labels.
                if (label == "le")
                    le = value;
                else
                    labelsWithoutLe += (labelsWithoutLe.empty() ? "" : ",") + written;
                if (pos < line.size() && line[pos] == ',')
                    ++pos;
                else if (pos < line.size() && line[pos] != '}')
                    fail("labels not separated by commas");
            }
            if (pos >= line.size())
                fail("unterminated labels");
            ++pos;
        }
        if (pos >= line.size() || line[pos] != ' ')
            fail("no space before the value");
        ++pos;
        std::string valueText = line.substr(pos);
        // Exactly one space separates the parts: with two spaces before the value, valueText
        // becomes empty and is refused. A timestamp is checked but not stored.
        if (const size_t space = valueText.find(' '); space != std::string::npos) {
            const std::string timestamp = valueText.substr(space + 1);
            valueText.resize(space);
            if (timestamp.empty() ||
                timestamp.find_first_not_of("-0123456789") != std::string::npos)
                fail("bad timestamp");
        }
        double value = 0;
        // readValue does not know the line, so its error is raised again through fail.
        try {
            value = readValue(valueText);
        } catch (const std::exception&) {
            fail("bad value");
        }

        // The family: the name itself, or a histogram's name without its suffix.
        std::string family = name;
        // A name with its own TYPE is its own family, even if it ends in _count. Otherwise, with
        // rpc_seconds declared, rpc_seconds_bucket loses "_bucket" and belongs to rpc_seconds.
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const std::string s = suffix;
            if (!types_.count(family) && name.size() > s.size() &&
                name.compare(name.size() - s.size(), s.size(), s) == 0 &&
                types_.count(name.substr(0, name.size() - s.size())))
                family = name.substr(0, name.size() - s.size());
        }
        if (!types_.count(family))
            fail("sample without a TYPE");
        sampled[family] = true;
        const std::string& type = types_[family];
        if ((type == "counter" || type == "histogram") && (value < 0 || std::isnan(value)))
            fail("negative counter");
        if (type == "histogram") {
            if (name == family)
                fail("histogram sample without suffix");
            if (name == family + "_bucket") {
                if (le.empty())
                    fail("bucket without le");
                // The braces are written even without labels, as in "f{}", so the final check can
                // always find one.
                std::vector<Bucket>& b = buckets[family + "{" + labelsWithoutLe + "}"];
                const double bound = readValue(le);
                // Bucket counts are cumulative. After bound 0.1 with count 3, bound 0.5 with count
                // 5 or 3 passes, but count 2 fails, as does a second bound 0.1.
                if (!b.empty() && (bound <= b.back().bound || value < b.back().count))
                    fail("buckets not rising");
                b.push_back({bound, value});
            }
        }

        const std::string key = name + (labels.empty() ? "" : "{" + labels + "}");
        if (samples_.count(key))
            fail("series repeated");
        samples_[key] = value;
    }

    for (const auto& [series, b] : buckets) {
        // Bounds rise strictly, so +Inf can only be the last one.
        if (b.empty() || !std::isinf(b.back().bound))
            throw std::runtime_error(series + ": no le=\"+Inf\" bucket");
        const size_t brace = series.find('{');
        const std::string labels = series.substr(brace);
        // Rebuilds the key the _count sample was stored under: "f{}" gives "f_count", and
        // "f{a=\"1\"}" gives "f_count{a=\"1\"}". Both lines must therefore list their labels in
        // the same order.
        const std::string count =
            series.substr(0, brace) + "_count" + (labels == "{}" ? "" : labels);
        if (!samples_.count(count) || samples_.at(count) != b.back().count)
            throw std::runtime_error(series + ": +Inf bucket differs from _count");
    }
}

double PrometheusText::value(const std::string& series) const {
    // Labels are not sorted, so the caller must give them in the order the text had.
    const auto it = samples_.find(series);
    if (it == samples_.end())
        throw std::runtime_error("no series " + series);
    return it->second;
}
