/*
 * Turns an address into a QR code made of text lines and prints it. PrintAddressWithCode asks
 * whether the stream takes colour, and AddressQrForTerminal encodes the text and picks the plain
 * or coloured drawing. Both drawings share the same half blocks; colour only wraps each line.
 */
#include "app/front/terminal/terminal_qr.h"

#include <span>
#include <string_view>

#include "app/front/window_texts.h"

#include "qr/encode/text_drawing.h"

namespace clickvane {

std::string DrawSymbolForTerminal(const QrEncoder& encoder, int quietZone) {
    return DrawSymbolHalfBlocks(encoder, quietZone);
}

std::string DrawSymbolInColour(const QrEncoder& encoder, int quietZone) {
    static constexpr std::string_view kWhiteOnBlack = "\x1b[38;5;231;48;5;16m";
    static constexpr std::string_view kReset = "\x1b[0m";
    std::string plain = DrawSymbolHalfBlocks(encoder, quietZone);
    std::string out;
    // Each line gains 23 bytes (19 + 4); 32 are allowed per 64 drawn, and a low guess only costs a
    // reallocation.
    out.reserve(plain.size() + (plain.size() / 64 + 1) * 32);
    std::size_t start = 0;
    for (std::size_t end; (end = plain.find('\n', start)) != std::string::npos; start = end + 1) {
        out += kWhiteOnBlack;
        out.append(plain, start, end - start);
        // Reset before the line feed, so the black background does not spill past the line.
        out += kReset;
        out += '\n';
    }
    return out;
}

std::string AddressQrForTerminal(const std::string& text, bool colour) {
    QrEncoder encoder;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!encoder.BuildSymbol(bytes, int16_t{5}, int16_t{kEccLevelQ}, int16_t{-1}, std::nullopt,
                             std::nullopt, 0, 0, 0, 0)) {
        return {};
    }
    return colour ? DrawSymbolInColour(encoder) : DrawSymbolForTerminal(encoder);
}

void PrintAddressWithCode(std::FILE* out, const std::string& address) {
    // When encoding fails, the address and the hint are still printed.
    std::string text = address + "\n" + AddressQrForTerminal(address, TerminalTakesColour(out)) +
                       std::string(Texts().scanOrOpenLine) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

}  // namespace clickvane
