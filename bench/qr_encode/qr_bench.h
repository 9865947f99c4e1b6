// What the QR benchmarks share: the text they encode and the run of the
// registered benchmarks with a reporter that keeps each one's times.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <system_error>

#include "bench/support/bench_process.h"
#include "bench/support/bench_report.h"

namespace clickvane::bench {

// The application's address as the window shows it.
inline constexpr const char* kAppAddress = "http://192.168.1.5:8000";

// The folder this process's benchmarks write their files to.
inline std::filesystem::path QrWorkDir() {
    return WorkDir("clickvane_qr_bench");
}

// Runs the benchmarks the command line selects, hands the collected times to
// report (ratios and other figures), removes workDir when one is given and
// shuts the library down; main's exit status.
inline int RunAndReport(int argc, char** argv,
                        const std::function<void(const CollectingReporter&)>& report,
                        const std::filesystem::path& workDir = {}) {
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    if (!workDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(workDir, ignored);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace clickvane::bench
