// Small pixel helpers shared by the codec files (not part of the public API).
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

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

// The exact palette of a picture with at most 256 colours: colours (0x00RRGGBB)
// in order of first appearance, so that the result depends only on the
// pixels, and each pixel's index into them. False when there are more
// colours; indices and colours are then incomplete.
inline bool ExactPalette(std::span<const uint32_t> pixels, std::vector<uint8_t>& indices,
                         std::vector<uint32_t>& colours) {
    indices.assign(pixels.size(), 0);
    colours.clear();
    std::unordered_map<uint32_t, uint8_t> seen;
    for (size_t k = 0; k < pixels.size(); ++k) {
        const uint32_t pixel = pixels[k] & 0x00FFFFFFu;
        auto found = seen.find(pixel);
        if (found == seen.end()) {
            if (seen.size() == 256)
                return false;
            found = seen.emplace(pixel, static_cast<uint8_t>(seen.size())).first;
            colours.push_back(pixel);
        }
        indices[k] = found->second;
    }
    return true;
}

}  // namespace clickvane::codec_detail
