// Command line of clickvane-qr: the options record and its parser. Every
// option is one row of the table in options.cpp, which also produces --help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace clickvane::qrtool {

struct Options {
    int16_t version = 0;  // 0: smallest that fits
    int16_t level = 2;    // 1..4 = L, M, Q, H
    int16_t mask = -1;    // -1 selects pattern 0
    int32_t leftMargin = 1;
    int32_t topMargin = 1;
    int32_t rightMargin = 1;
    int32_t bottomMargin = 1;
    bool localCodepage = false;
    std::string type = "utf8";
    std::optional<std::string> outputFile;
    bool info = false;
    bool help = false;
    bool showVersion = false;
    // Absent or "-": standard input.
    std::optional<std::string> text;

    // Picture types (png, bmp, jpeg, gif, tiff). Colours are 0x00BBGGRR.
    std::optional<int32_t> size;  // square side in pixels; absent: one pixel per module
    std::optional<std::string> fillFile;
    std::optional<int32_t> fillWidth;
    std::optional<int32_t> fillHeight;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    bool noise = false;
    std::optional<std::string> logoFile;
    uint32_t foreground = 0x000000;
    uint32_t background = 0xFFFFFF;

    // Vector and text types: --width/--height size SVG and HTML (SVG default:
    // one unit per module; HTML: 10 pixels per module); --blocks draws the
    // text type's dark modules as blocks instead of circles.
    std::optional<int32_t> width;
    std::optional<int32_t> height;
    bool textBlocks = false;

    // Set by the program before rendering: the bytes that were encoded.
    std::string data;
};

struct ParseResult {
    bool ok = false;
    std::string error;  // one line, for a usage error
    Options options;
};

// args excludes the program name.
ParseResult ParseOptions(const std::vector<std::string>& args);
std::string HelpText();

}  // namespace clickvane::qrtool
