// What the Google Benchmark programs share: a console reporter that also keeps
// each benchmark's time per iteration, so that a program can print its ratios
// against the peer measured in the same run.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace clickvane::bench {

// Real and CPU seconds per iteration; on a busy machine the CPU figure is the
// steadier of the two.
struct Times {
    double real = 0;
    double cpu = 0;
};

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that piped output stays plain text.
    CollectingReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the median stands for the benchmark.
            const bool usable = run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
            if (!run.error_occurred && run.iterations > 0 && usable) {
                times[run.run_name.str()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Real time of `ours` over that of `peer`; 0 when either is missing.
    double RealRatio(const std::string& ours, const std::string& peer) const {
        const auto a = times.find(ours);
        const auto b = times.find(peer);
        return a == times.end() || b == times.end() || b->second.real <= 0
                   ? 0
                   : a->second.real / b->second.real;
    }

    // Keyed by the benchmark's name with its arguments ("BM_Case/2").
    std::map<std::string, Times> times;
};

}  // namespace clickvane::bench
