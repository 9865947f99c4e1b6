// QrEncoder::BuildSymbol against libqrencode on three inputs, in the same run;
// prints the time ratios at the end (peer / ours, above 1 means we are faster).
// Two peers: QRcode_encodeString, which also searches the best of its eight
// masks (our encoder does not: the mask is the caller's), and the same
// pipeline with mask 0 fixed (its string splitter, then QRcode_encodeMask),
// which does the same work as ours and is the like-for-like figure.
#include <benchmark/benchmark.h>
#include <qrencode.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/qr_encode/qr_bench.h"
#include "bench/support/bench_report.h"
#include "qr/encode/qr_encoder.h"

// Exported by libqrencode but declared only in its internal headers; these
// are the two steps QRcode_encodeString runs, with the mask search left out.
extern "C" {
QRcode* QRcode_encodeMask(QRinput* input, int mask);
int Split_splitStringToQRinput(const char* string, QRinput* input, QRencodeMode hint,
                               int casesensitive);
}

namespace clickvane {
namespace {

struct Case {
    const char* name;
    std::string text;
    int version;
    int ourLevel;
    QRecLevel peerLevel;
};

std::string MixedText(size_t length) {
    static const std::string kWords[] = {"Slide ",      "42 ",   "next ",   "HTTP://X.Y/ ",
                                         "remote, ",    "0815 ", "Phone! ", "qr-code ",
                                         "2024-12-15 ", "ABC "};
    std::string text;
    uint32_t state = 12345;
    while (text.size() < length) {
        state = state * 1103515245u + 12345u;
        text += kWords[(state >> 16) % std::size(kWords)];
    }
    text.resize(length);
    return text;
}

const Case& GetCase(int index) {
    static const Case kCases[] = {
        {"a_address_v5_Q", "http://192.168.1.5:8000", 5, kEccLevelQ, QR_ECLEVEL_Q},
        {"b_mixed2000_auto_L", MixedText(2000), 0, kEccLevelL, QR_ECLEVEL_L},
        {"c_digits7000_auto_L", std::string(7000, '0'), 0, kEccLevelL, QR_ECLEVEL_L},
    };
    return kCases[index];
}

// The digits case varies its digits so that no stage meets a constant run.
std::string CaseText(const Case& c) {
    std::string text = c.text;
    for (size_t i = 0; i < text.size(); ++i) {
        if (c.name[0] == 'c') {
            text[i] = static_cast<char>('0' + (i * 7 + i / 13) % 10);
        }
    }
    return text;
}

void BM_Ours(benchmark::State& state) {
    const Case& c = GetCase(static_cast<int>(state.range(0)));
    const std::string text = CaseText(c);
    QrEncoder encoder;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size());
    for (auto _ : state) {
        const bool ok = encoder.BuildSymbol(bytes, static_cast<int16_t>(c.version),
                                            static_cast<int16_t>(c.ourLevel), -1);
        if (!ok) {
            state.SkipWithError("BuildSymbol failed");
            break;
        }
        benchmark::DoNotOptimize(encoder.symbolMatrix().data());
    }
    state.SetLabel("version " + std::to_string(encoder.symbolVersion()));
}

// Keeps the version of one of the peer's symbols and frees it; false, with the
// run marked failed, when the call gave none.
bool TakePeerSymbol(benchmark::State& state, QRcode* code, const char* failure, int& version) {
    if (code == nullptr) {
        state.SkipWithError(failure);
        return false;
    }
    version = code->version;
    benchmark::DoNotOptimize(code->data);
    QRcode_free(code);
    return true;
}

void BM_Libqrencode(benchmark::State& state) {
    const Case& c = GetCase(static_cast<int>(state.range(0)));
    const std::string text = CaseText(c);
    int version = 0;
    for (auto _ : state) {
        QRcode* code = QRcode_encodeString(text.c_str(), c.version, c.peerLevel, QR_MODE_8, 1);
        if (!TakePeerSymbol(state, code, "QRcode_encodeString failed", version)) {
            break;
        }
    }
    state.SetLabel("version " + std::to_string(version));
}

// QRcode_encodeString's steps with mask pattern 0 instead of the search.
void BM_LibqrencodeMask0(benchmark::State& state) {
    const Case& c = GetCase(static_cast<int>(state.range(0)));
    const std::string text = CaseText(c);
    int version = 0;
    for (auto _ : state) {
        QRinput* input = QRinput_new2(c.version, c.peerLevel);
        if (input == nullptr) {
            state.SkipWithError("QRinput_new2 failed");
            break;
        }
        QRcode* code = nullptr;
        if (Split_splitStringToQRinput(text.c_str(), input, QR_MODE_8, 1) == 0) {
            code = QRcode_encodeMask(input, 0);
        }
        QRinput_free(input);
        if (!TakePeerSymbol(state, code, "QRcode_encodeMask failed", version)) {
            break;
        }
    }
    state.SetLabel("version " + std::to_string(version));
}

BENCHMARK(BM_Ours)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libqrencode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibqrencodeMask0)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Peer time over ours for each case, real and CPU (above 1: we are faster).
void PrintRatios(const bench::CollectingReporter& reporter) {
    for (int i = 0; i < 3; ++i) {
        const std::string suffix = "/" + std::to_string(i);
        const auto ours = reporter.times.find("BM_Ours" + suffix);
        if (ours == reporter.times.end() || ours->second.real <= 0 || ours->second.cpu <= 0) {
            continue;
        }
        for (const char* peerName : {"BM_Libqrencode", "BM_LibqrencodeMask0"}) {
            const auto peer = reporter.times.find(peerName + suffix);
            if (peer == reporter.times.end()) {
                continue;
            }
            const bool fixedMask = std::string(peerName) == "BM_LibqrencodeMask0";
            std::printf("ratio %-22s libqrencode%s / ours: real %.2f, cpu %.2f\n", GetCase(i).name,
                        fixedMask ? " mask 0    " : " 8-mask search",
                        peer->second.real / ours->second.real, peer->second.cpu / ours->second.cpu);
        }
    }
}

}  // namespace
}  // namespace clickvane

int main(int argc, char** argv) {
    return clickvane::bench::RunAndReport(argc, argv, clickvane::PrintRatios);
}
