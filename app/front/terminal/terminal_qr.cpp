#include "app/front/terminal/terminal_qr.h"

#include <span>

#include "qr/encode/text_drawing.h"

namespace clickvane {

std::string DrawSymbolForTerminal(const QrEncoder& encoder, int quietZone) {
    return DrawSymbolHalfBlocks(encoder, quietZone);
}

std::string AddressQrForTerminal(const std::string& text) {
    QrEncoder encoder;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!encoder.BuildSymbol(bytes, int16_t{5}, int16_t{kEccLevelQ}, int16_t{-1}, std::nullopt,
                             std::nullopt, 0, 0, 0, 0)) {
        return {};
    }
    return DrawSymbolForTerminal(encoder);
}

}  // namespace clickvane
