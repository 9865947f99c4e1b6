// Helpers shared by the QR tests: PBM pictures of a symbol and a zbarimg run.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qr/encode/qr_encoder.h"

namespace clickvane::testing_support {

// Binary PBM of the last symbol: `quiet` light modules around it, each module
// `scale` pixels square.
inline bool WritePbm(const QrEncoder& e, const std::filesystem::path& path, int scale, int quiet) {
    const int modules = e.symbolSize() + 2 * quiet;
    const int pixels = modules * scale;
    std::string out = "P4\n" + std::to_string(pixels) + " " + std::to_string(pixels) + "\n";
    const int rowBytes = (pixels + 7) / 8;
    std::vector<unsigned char> row(rowBytes);
    for (int y = 0; y < pixels; ++y) {
        std::fill(row.begin(), row.end(), 0);
        const int r = y / scale - quiet;
        for (int x = 0; x < pixels; ++x) {
            const int c = x / scale - quiet;
            const bool dark = r >= 0 && c >= 0 && r < e.symbolSize() && c < e.symbolSize() &&
                              e.GetModule(r + 1, c + 1, true) == 1;
            if (dark) {
                row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
        out.append(row.begin(), row.end());
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// Every byte left in the stream.
inline std::string ReadStream(FILE* stream) {
    std::string data;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        data.append(buffer, n);
    }
    return data;
}

// Standard output of a command (its standard error is dropped).
inline std::string RunCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output = ReadStream(pipe);
    pclose(pipe);
    return output;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return {};
    }
    std::string data = ReadStream(f);
    std::fclose(f);
    return data;
}

// Scans each file with zbarimg, four at a time, and returns the exact payload
// bytes per file ("binary" turns off zbar's guessing of the text encoding,
// which otherwise re-encodes UTF-8 bytes as Shift JIS; it also drops the line
// feed after each payload, hence one run per file). Empty when nothing was read.
inline std::vector<std::string> ScanFiles(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> results;
    if (files.empty()) {
        return results;
    }
    const std::filesystem::path list = files.front().string() + ".list";
    {
        std::string names;
        for (const auto& f : files) {
            names += f.string();
            names.push_back('\0');
        }
        FILE* out = std::fopen(list.c_str(), "wb");
        if (out == nullptr) {
            return results;
        }
        std::fwrite(names.data(), 1, names.size(), out);
        std::fclose(out);
    }
    RunCommand(
        "xargs -0 -P4 -n1 sh -c "
        "'zbarimg --raw -q -Sbinary -Sdisable -Sqrcode.enable \"$0\" > \"$0.out\"' < '" +
        list.string() + "'");
    for (const auto& f : files) {
        results.push_back(ReadFile(f.string() + ".out"));
    }
    return results;
}

}  // namespace clickvane::testing_support
