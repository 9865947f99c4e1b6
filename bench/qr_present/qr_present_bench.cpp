// QrCode against qrencode (the command-line tool of libqrencode) producing the
// same 370 x 370 PNG of the application's address, all in one run, reported
// as ratios (ours / peer; below 1 means we are faster).
//
//   Encode + paint      Encode of the address (version 5, level Q, no margins)
//                       plus ShowOnWindow with the 250 x 250 fill prepared at
//                       230 x 230 and one paint of the 230 x 230 window
//   SaveToFile          SaveToFile of the encoded symbol as a 370 x 370 PNG
//   Encode + SaveToFile both, the work qrencode does in-process
//   clickvane-qr        our command-line tool writing the same PNG, a process
//                       per run like the peer
//   qrencode            qrencode -s 10 -m 0 -v 5 -l Q -o FILE TEXT
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/qr_encode/qr_bench.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_report.h"
#include "gfx/bitmap.h"
#include "gfx/codec/codec.h"
#include "platform/ui/headless_ui.h"
#include "qr/present/qr_code.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;

using bench::kAppAddress;
using bench::QrWorkDir;
using bench::Spawn;

std::vector<uint8_t> FillPicture() {
    Bitmap fill(250, 250);
    for (int y = 0; y < 250; ++y) {
        for (int x = 0; x < 250; ++x) {
            fill.SetPixel(x, y, static_cast<Colour>((x / 2) | ((y / 2) << 8) | (64 << 16)));
        }
    }
    return EncodePng(fill);
}

bool EncodeApp(QrCode& qr) {
    return qr.Encode(kAppAddress, false, 5, 3, -1, std::nullopt, std::nullopt, std::nullopt, 0, 0,
                     0, 0);
}

void BM_EncodeAndPaint230WithFill(benchmark::State& state) {
    ui::HeadlessUi headless;
    ui::InstallBackend(&headless);
    {
        const std::vector<uint8_t> fill = FillPicture();
        QrCode qr;
        ui::WindowHandle window = ui::CreateWindow(0, 230, 230);
        for (auto _ : state) {
            EncodeApp(qr);
            qr.ShowOnWindow(window, 0, std::nullopt, 230, std::span<const uint8_t>(fill), 230, 230,
                            0, 0);
            headless.PaintWindow(window);
            benchmark::DoNotOptimize(headless.Surface(window)->pixels.data());
        }
    }
    ui::InstallBackend(nullptr);
}

void BM_SaveToFilePng370(benchmark::State& state) {
    QrCode qr;
    EncodeApp(qr);
    const std::string path = (QrWorkDir() / "ours_save.png").string();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qr.SaveToFile(path, 370, 4));
    }
}

void BM_EncodeAndSaveToFilePng370(benchmark::State& state) {
    QrCode qr;
    const std::string path = (QrWorkDir() / "ours_encode_save.png").string();
    for (auto _ : state) {
        EncodeApp(qr);
        benchmark::DoNotOptimize(qr.SaveToFile(path, 370, 4));
    }
}

void BM_ClickvaneQrPng370(benchmark::State& state) {
    const std::string path = (QrWorkDir() / "ours_cli.png").string();
    for (auto _ : state) {
        if (Spawn({CLICKVANE_QR_BINARY, "-t", "png", "-s", "370", "-v", "5", "-l", "Q", "--margin",
                   "0", "-o", path, kAppAddress}) != 0) {
            state.SkipWithError("clickvane-qr failed");
            break;
        }
    }
}

void BM_QrencodePng370(benchmark::State& state) {
    const std::string path = (QrWorkDir() / "qrencode.png").string();
    for (auto _ : state) {
        if (Spawn({"qrencode", "-s", "10", "-m", "0", "-v", "5", "-l", "Q", "-o", path,
                   kAppAddress}) != 0) {
            state.SkipWithError("qrencode failed (is it installed?)");
            break;
        }
    }
}

BENCHMARK(BM_EncodeAndPaint230WithFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveToFilePng370)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeAndSaveToFilePng370)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClickvaneQrPng370)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QrencodePng370)->Unit(benchmark::kMicrosecond);

// Both PNGs must be the same size for the comparison to mean anything.
void CheckSameSize() {
    const auto size = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const Bitmap b = DecodePicture(bytes);
        return std::to_string(b.Width()) + "x" + std::to_string(b.Height());
    };
    std::printf("picture sizes: ours %s, clickvane-qr %s, qrencode %s\n",
                size(QrWorkDir() / "ours_save.png").c_str(),
                size(QrWorkDir() / "ours_cli.png").c_str(),
                size(QrWorkDir() / "qrencode.png").c_str());
}

// The ratios and figures of the run.
void Report(const bench::CollectingReporter& reporter) {
    CheckSameSize();
    for (const char* name : {"BM_EncodeAndPaint230WithFill", "BM_SaveToFilePng370",
                             "BM_EncodeAndSaveToFilePng370", "BM_ClickvaneQrPng370"}) {
        const double ratio = reporter.RealRatio(name, "BM_QrencodePng370");
        if (ratio > 0)
            std::printf("ratio %-30s / qrencode -s 10: %.3f\n", name, ratio);
    }
}

}  // namespace
}  // namespace clickvane

int main(int argc, char** argv) {
    return clickvane::bench::RunAndReport(argc, argv, clickvane::Report,
                                          clickvane::bench::QrWorkDir());
}
