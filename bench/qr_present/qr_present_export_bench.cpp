// QrCode's text, vector and HTML exports, and clickvane-qr writing SVG and
// EPS files, against qrencode (the command-line tool of libqrencode) writing
// the same symbol (version 5, level Q, 4-module margin) as SVG and EPS, all
// in one run; ratios are ours / peer (below 1: we are faster). Output sizes
// are printed too: our SVG has one rectangle per module where qrencode draws
// dark runs only, so it is larger by design.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/qr_encode/qr_bench.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_report.h"
#include "qr/present/export.h"
#include "qr/present/qr_code.h"

namespace clickvane {
namespace {

using bench::kAppAddress;
using bench::QrWorkDir;
using bench::Spawn;

// The symbol is encoded once, on the first call, and shared by the three in-process export
// benchmarks. That call sits inside a timed loop, so the encoding cost falls on one iteration of
// whichever benchmark gets here first, and later ones time the export alone.
QrCode& AppSymbol() {
    static QrCode qr = [] {
        QrCode code;
        // The four trailing 4s are the margins in modules, matching the --margin 4 and -m 4 given
        // to the tools.
        code.Encode(kAppAddress, false, 5, 3, -1, std::nullopt, std::nullopt, std::nullopt, 4, 4, 4,
                    4);
        return code;
    }();
    return qr;
}

void BM_GetVectorData(benchmark::State& state) {
    const auto format = static_cast<int16_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(AppSymbol().GetVectorData(format, 370, 370));
}

void BM_GetHtml370(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(AppSymbol().GetHtml(370, 370));
}

void BM_GetSymbolText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(AppSymbol().GetSymbolText(true));
}

// Times one whole process per iteration, from start to exit. Spawn returns -1 when the program
// can't be started, so that and a non-zero exit status both end the run. SkipWithError doesn't
// leave the loop by itself, hence the break; the reporter then stores no time for the benchmark
// and its ratio line is left out.
void RunTool(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        if (Spawn(args) != 0) {
            state.SkipWithError((args[0] + " failed").c_str());
            break;
        }
    }
}

void BM_ClickvaneQrSvg(benchmark::State& state) {
    RunTool(state,
            {CLICKVANE_QR_BINARY, "-t", "svg", "-v", "5", "-l", "Q", "--margin", "4", "--width",
             "370", "--height", "370", "-o", (QrWorkDir() / "ours.svg").string(), kAppAddress});
}

// Version 5 is 37 modules wide, 45 with both margins, so -s 8 gives 45 x 8 = 360, close to the 370
// asked of our tool.
void BM_QrencodeSvg(benchmark::State& state) {
    RunTool(state, {"qrencode", "-t", "SVG", "-v", "5", "-l", "Q", "-m", "4", "-s", "8", "-o",
                    (QrWorkDir() / "peer.svg").string(), kAppAddress});
}

void BM_ClickvaneQrEps(benchmark::State& state) {
    RunTool(state, {CLICKVANE_QR_BINARY, "-t", "eps", "-v", "5", "-l", "Q", "--margin", "4", "-o",
                    (QrWorkDir() / "ours.eps").string(), kAppAddress});
}

void BM_QrencodeEps(benchmark::State& state) {
    RunTool(state, {"qrencode", "-t", "EPS", "-v", "5", "-l", "Q", "-m", "4", "-o",
                    (QrWorkDir() / "peer.eps").string(), kAppAddress});
}

// Each Arg value becomes part of the benchmark's name, and Report looks up "/1" as EPS and "/2" as
// SVG, so those strings must follow the values of these constants.
BENCHMARK(BM_GetVectorData)
    ->Arg(kVectorPostScript)
    ->Arg(kVectorEps)
    ->Arg(kVectorSvg)
    ->Arg(kVectorWmf)
    ->Arg(kVectorEmf)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetHtml370)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetSymbolText)->Unit(benchmark::kMicrosecond);
// Adjusted times are expressed in the registered unit, so both sides of a ratio need the same
// Unit.
BENCHMARK(BM_ClickvaneQrSvg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QrencodeSvg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClickvaneQrEps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QrencodeEps)->Unit(benchmark::kMicrosecond);

void PrintRatio(const bench::CollectingReporter& reporter, const std::string& ours,
                const std::string& peer) {
    const double ratio = reporter.RealRatio(ours, peer);
    if (ratio > 0)
        std::printf("ratio %-34s / %-16s %.3f\n", ours.c_str(), peer.c_str(), ratio);
}

// Compares the files left by the last iteration of each tool. The error_code overloads keep a
// missing file, say from a filtered-out benchmark, from throwing; the line is then skipped, as it
// is for an empty peer file. 30000 against 20000 bytes prints 1.50.
void PrintSize(const char* ours, const char* peer) {
    std::error_code e1, e2;
    const auto a = std::filesystem::file_size(QrWorkDir() / ours, e1);
    const auto b = std::filesystem::file_size(QrWorkDir() / peer, e2);
    if (!e1 && !e2 && b > 0) {
        std::printf("size  %-8s %8ju bytes / %-8s %8ju bytes = %.2f\n", ours,
                    static_cast<uintmax_t>(a), peer, static_cast<uintmax_t>(b),
                    static_cast<double>(a) / static_cast<double>(b));
    }
}

// The ratios and figures of the run.
void Report(const bench::CollectingReporter& reporter) {
    PrintRatio(reporter, "BM_ClickvaneQrSvg", "BM_QrencodeSvg");
    PrintRatio(reporter, "BM_ClickvaneQrEps", "BM_QrencodeEps");
    // These two set an export of an already encoded symbol in memory against a full qrencode
    // process, with its startup, encoding and file write.
    PrintRatio(reporter, "BM_GetVectorData/2", "BM_QrencodeSvg");
    PrintRatio(reporter, "BM_GetVectorData/1", "BM_QrencodeEps");
    PrintSize("ours.svg", "peer.svg");
    PrintSize("ours.eps", "peer.eps");
}

}  // namespace
}  // namespace clickvane

int main(int argc, char** argv) {
    return clickvane::bench::RunAndReport(argc, argv, clickvane::Report,
                                          clickvane::bench::QrWorkDir());
}
