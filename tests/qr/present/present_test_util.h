// Small fixtures shared by the QrCode picture and window tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/codec/codec.h"
#include "qr/encode/qr_encoder.h"

namespace clickvane::testutil {

inline constexpr Colour kWhite = 0xFFFFFF;
inline constexpr Colour kBlack = 0x000000;

// A picture whose every pixel differs from its neighbours, dark enough that a
// symbol drawn through it still scans: red grows to the right, green
// downwards, blue stays low.
inline Bitmap Gradient(int width, int height) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour red = static_cast<Colour>(x * 127 / (width > 1 ? width - 1 : 1));
            const Colour green = static_cast<Colour>(y * 127 / (height > 1 ? height - 1 : 1));
            const Colour blue = static_cast<Colour>((x + y) % 64);
            b.SetPixel(x, y, red | (green << 8) | (blue << 16));
        }
    }
    return b;
}

inline std::vector<uint8_t> GradientPng(int width, int height) {
    return EncodePng(Gradient(width, height));
}

// Module (row, column) of the encoder's last symbol, margins not counted.
inline bool Dark(const QrEncoder& encoder, int row, int column) {
    return encoder.symbolMatrix()[static_cast<size_t>(row) * encoder.matrixStride() + column] == 1;
}

// Index into a run of sourceLength stretched over targetLength: the source
// pixel under the centre of target pixel i.
inline int Nearest(int i, int sourceLength, int targetLength) {
    return static_cast<int>((2 * int64_t{i} + 1) * sourceLength / (2 * int64_t{targetLength}));
}

// Runs a command and returns its standard output.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    pclose(pipe);
    return out;
}

// What zbarimg reads from a picture file: the decoded text, or empty.
inline std::string Scan(const std::string& path) {
    std::string out = RunCommand("zbarimg --raw -q '" + path + "' 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

}  // namespace clickvane::testutil
