#pragma once

#include <map>
#include <string>

// A strict reader of the Prometheus text exposition format (0.0.4), for tests: every line is a
// HELP or TYPE comment or a sample; names and labels follow the format's grammar; label values
// are quoted with only \\, \" and \n escaped; each family is declared once with its type before
// its samples; a series appears once; a histogram's buckets rise with their bounds, end with
// le="+Inf" and agree with its _count. Raises std::runtime_error naming the line at fault.
class PrometheusText {
public:
    explicit PrometheusText(const std::string& text);

    // The value of a series written as in the text without spaces, e.g.
    // csosn_calls_total{method="GetCSOSN",outcome="ok"}; raises when it is absent.
    double value(const std::string& series) const;
    const std::map<std::string, std::string>& types() const { return types_; }

private:
    std::map<std::string, double> samples_;
    std::map<std::string, std::string> types_;  // family -> counter, gauge, histogram, ...
};
