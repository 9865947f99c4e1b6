// Small pixel helpers shared by the codec files (not part of the public API).
#pragma once

#include <cstdint>

namespace clickvane::codec_detail {

// c over white with opacity a (0..255), rounded.
inline uint8_t OverWhite(uint32_t c, uint32_t a) {
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// 0x00RRGGBB from components.
inline uint32_t PixelWord(uint32_t r, uint32_t g, uint32_t b) {
    return (r << 16) | (g << 8) | b;
}

// A 0xAARRGGBB word (B, G, R, A in memory) composited over white, alpha cleared.
inline uint32_t FlattenBgra(uint32_t v) {
    const uint32_t a = v >> 24;
    if (a == 255)
        return v & 0x00FFFFFFu;
    return PixelWord(OverWhite((v >> 16) & 0xFF, a), OverWhite((v >> 8) & 0xFF, a),
                     OverWhite(v & 0xFF, a));
}

}  // namespace clickvane::codec_detail
