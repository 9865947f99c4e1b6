// Our PNG writer and reader against libpng's own one-call API (png_image_*) on
// the same 370 x 370 symbol-like picture, in the same run, alternating the two
// so that machine noise falls on both. Prints medians and our/peer ratios;
// the stretch of a 37 x 37 module matrix to that size is timed alongside.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/codec/codec.h"

namespace {

using namespace clickvane;
using Clock = std::chrono::steady_clock;

constexpr int kModules = 37;
constexpr int kSide = 370;
constexpr int kRounds = 41;
constexpr int kCallsPerRound = 20;

// A module matrix with rows of kModules + 3 bytes, a fixed pseudo-random pattern.
std::vector<uint8_t> Matrix() {
    std::vector<uint8_t> bits(static_cast<size_t>(kModules + 3) * kModules, 0);
    uint32_t state = 12345;
    for (int y = 0; y < kModules; ++y) {
        for (int x = 0; x < kModules; ++x) {
            state = state * 1103515245u + 12345u;
            bits[static_cast<size_t>(y) * (kModules + 3) + x] = (state >> 16) & 1;
        }
    }
    return bits;
}

double MicrosPerCall(const std::function<void()>& call) {
    const auto start = Clock::now();
    for (int k = 0; k < kCallsPerRound; ++k) call();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kCallsPerRound;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Compare(const char* name, const std::function<void()>& ours,
             const std::function<void()>& peer) {
    std::vector<double> a, b;
    for (int round = 0; round < kRounds; ++round) {
        a.push_back(MicrosPerCall(ours));
        b.push_back(MicrosPerCall(peer));
    }
    const double ma = Median(a), mb = Median(b);
    std::printf("%-28s ours %9.1f us   libpng png_image %9.1f us   ratio %.2f\n", name, ma, mb,
                ma / mb);
}

// The peer's PNG of kSide x kSide packed RGB pixels, written by libpng's
// simplified API in one call into a buffer of the largest possible size (our
// writer also makes one pass); its size in bytes.
size_t PeerPngSize(const std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> out(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = out.size();
    png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
    return static_cast<size_t>(size);
}

}  // namespace

int main() {
    const std::vector<uint8_t> bits = Matrix();
    const std::vector<Colour> table = {0xFFFFFF, 0x000000};
    const IndexedBits matrix{kModules, -kModules, bits, table};

    Bitmap picture(kSide, kSide, 0xFFFFFF);
    StretchIndexedBits(picture, 0, 0, kSide, kSide, matrix, 0, 0, kModules, kModules);

    // The peer gets the same pixels as packed RGB, the form its API takes.
    std::vector<uint8_t> rgb(static_cast<size_t>(kSide) * kSide * 3);
    for (size_t k = 0; k < picture.Pixels().size(); ++k) {
        rgb[3 * k] = static_cast<uint8_t>(picture.Pixels()[k] >> 16);
        rgb[3 * k + 1] = static_cast<uint8_t>(picture.Pixels()[k] >> 8);
        rgb[3 * k + 2] = static_cast<uint8_t>(picture.Pixels()[k]);
    }
    const std::vector<uint8_t> png = EncodePng(picture);
    volatile size_t sink = 0;
    std::printf("PNG bytes: ours %zu, libpng png_image %zu\n", png.size(), PeerPngSize(rgb));

    Compare(
        "encode 370x370 PNG", [&] { sink = sink + EncodePng(picture).size(); },
        [&] { sink = sink + PeerPngSize(rgb); });
    Compare(
        "decode 370x370 PNG", [&] { sink = sink + DecodePng(png).Width(); },
        [&] {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            png_image_begin_read_from_memory(&image, png.data(), png.size());
            image.format = PNG_FORMAT_BGRA;
            std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
            png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
            sink = sink + out.size();
        });

    std::vector<double> stretch;
    Bitmap target(kSide, kSide);
    for (int round = 0; round < kRounds; ++round) {
        stretch.push_back(MicrosPerCall([&] {
            StretchIndexedBits(target, 0, 0, kSide, kSide, matrix, 0, 0, kModules, kModules);
            sink = sink + target.Pixels()[0];
        }));
    }
    std::printf("%-28s ours %9.1f us\n", "stretch 37x37 -> 370x370", Median(stretch));
    return 0;
}
