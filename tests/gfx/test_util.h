// Helpers shared by the gfx tests: readable pixel maps, deterministic test
// pictures, temporary files and running ImageMagick as an independent reader.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "tests/support/scratch_dir.h"

namespace clickvane::gfx_test {

// Colours (0x00BBGGRR) with one letter each, for pixel maps written as text.
inline const std::map<char, Colour>& Palette() {
    static const std::map<char, Colour> p = {
        {'.', 0x000000}, {'W', 0xFFFFFF}, {'R', 0x0000FF}, {'G', 0x00FF00}, {'B', 0xFF0000},
        {'Y', 0x00FFFF}, {'C', 0xFFFF00}, {'M', 0xFF00FF}, {'o', 0x0080FF}, {'g', 0x808080},
    };
    return p;
}

inline Bitmap FromArt(const std::vector<std::string>& rows) {
    Bitmap b(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()));
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, Palette().at(rows[y][x]));
    }
    return b;
}

inline std::vector<std::string> ToArt(const Bitmap& b) {
    std::vector<std::string> rows;
    for (int y = 0; y < b.Height(); ++y) {
        std::string row;
        for (int x = 0; x < b.Width(); ++x) {
            char c = '?';
            for (const auto& [letter, colour] : Palette()) {
                if (colour == b.GetPixel(x, y))
                    c = letter;
            }
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

// A picture with many colours (a smooth two-way gradient with a few sharp
// blocks), the same on every run.
inline Bitmap Gradient(int width, int height) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t r = static_cast<uint32_t>(x * 255 / std::max(1, width - 1));
            const uint32_t g = static_cast<uint32_t>(y * 255 / std::max(1, height - 1));
            const uint32_t bl =
                static_cast<uint32_t>((x + y) * 255 / std::max(1, width + height - 2));
            b.SetPixel(x, y, r | (g << 8) | (bl << 16));
        }
    }
    return b;
}

// A picture of a few flat colours in blocks, like a symbol over a fill.
inline Bitmap Blocks(int width, int height) {
    static constexpr Colour kColours[] = {0x000000, 0xFFFFFF, 0x0000FF,
                                          0x00FF00, 0xFF0000, 0x808080};
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) b.SetPixel(x, y, kColours[((x / 3) * 7 + (y / 2) * 3) % 6]);
    }
    return b;
}

// Absolute differences of the colour channels (red, green, blue of every
// pixel) between two same-size bitmaps: the largest and their sum.
struct ChannelDifferences {
    int largest = 0;
    uint64_t sum = 0;
    size_t count = 0;
};

inline ChannelDifferences CompareChannels(const Bitmap& a, const Bitmap& b) {
    ChannelDifferences result;
    for (size_t k = 0; k < a.Pixels().size(); ++k) {
        for (int shift : {0, 8, 16}) {
            const int d = std::abs(static_cast<int>((a.Pixels()[k] >> shift) & 0xFF) -
                                   static_cast<int>((b.Pixels()[k] >> shift) & 0xFF));
            result.largest = std::max(result.largest, d);
            result.sum += static_cast<uint64_t>(d);
            ++result.count;
        }
    }
    return result;
}

// Largest difference of any colour channel between two same-size bitmaps.
inline int MaxChannelDifference(const Bitmap& a, const Bitmap& b) {
    return CompareChannels(a, b).largest;
}

// Mean absolute difference per colour channel, in 1/100 of a level.
inline int MeanChannelDifferenceCenti(const Bitmap& a, const Bitmap& b) {
    const ChannelDifferences d = CompareChannels(a, b);
    return d.count == 0 ? 0 : static_cast<int>(d.sum * 100 / d.count);
}

class TempDir : public clickvane::testsupport::ScratchDir {
  public:
    TempDir() : ScratchDir("gfx") {}
};

inline bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// Runs a shell command and returns its standard output, or nullopt when it
// exits with a failure.
inline std::optional<std::vector<uint8_t>> RunCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::vector<uint8_t> out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    const int status = pclose(pipe);
    if (status != 0)
        return std::nullopt;
    return out;
}

inline std::string Quote(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// ImageMagick is the independent reader and the maker of foreign variants on
// Linux. The Windows build's tests run under Wine, where it is out of reach:
// there our decoders are checked against our own encoders and the hostile
// files only.
#ifdef _WIN32
inline constexpr bool kForeignReader = false;
#else
inline constexpr bool kForeignReader = true;
#endif

inline bool HaveImageMagick() {
    return RunCommand("command -v identify && command -v convert").has_value();
}

// ImageMagick's view of a picture file: the pixels flattened over white, as
// a bitmap; the empty bitmap when it cannot read the file.
inline Bitmap ImageMagickPixels(const std::filesystem::path& file, int width, int height) {
    const auto raw = RunCommand("convert " + Quote(file.string() + "[0]") +
                                " -background white -alpha remove -alpha off -depth 8 rgb:-");
    if (!raw || raw->size() != static_cast<size_t>(width) * height * 3)
        return Bitmap();
    Bitmap b(width, height);
    for (size_t k = 0; k < b.Pixels().size(); ++k) {
        b.Pixels()[k] = (uint32_t{(*raw)[3 * k]} << 16) | (uint32_t{(*raw)[3 * k + 1]} << 8) |
                        (*raw)[3 * k + 2];
    }
    return b;
}

// "FORMAT WIDTH HEIGHT" as ImageMagick's identify reports the first image.
inline std::string Identify(const std::filesystem::path& file) {
    const auto out = RunCommand("identify -format '%m %w %h' " + Quote(file.string() + "[0]"));
    return out ? std::string(out->begin(), out->end()) : std::string();
}

}  // namespace clickvane::gfx_test
