// The drawing that a window taken over by QrCode::ShowOnWindow gets on every
// paint, separated from the window plumbing so that it can be run on any
// bitmap: background, fill picture, noise tiles, symbol and logo for each of
// the placements 0..10. Positions and sizes are computed in floating point
// and truncated toward zero where a drawing call takes them.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/bitmap.h"

namespace clickvane {

// Everything a paint reads from the window's settings. The pointers are not
// owned; a null or empty bitmap draws nothing.
struct WindowPaintSettings {
    const Bitmap* symbol = nullptr;
    int32_t symbolWidth = 0;   // SW, pixels of the symbol bitmap (modules + margins)
    int32_t symbolHeight = 0;  // SH
    int32_t placement = 0;     // 0 fit, 1 stretch, 2..10 anchored
    const Bitmap* logo = nullptr;
    int32_t logoWidth = 0;
    int32_t logoHeight = 0;
    Colour lightColour = 0xFFFFFF;  // colour of the noise tiles
    Colour background = 0xFFFFFF;   // kNoBackground (0xFFFFFFFF): leave as it is
    int32_t size = 0;               // S, side of the symbol square
    // The fill, when hasFill: drawn from (0, 0, fillWidth, fillHeight) of fill.
    bool hasFill = false;
    const Bitmap* fill = nullptr;
    int32_t fillWidth = 0;
    int32_t fillHeight = 0;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    bool noise = false;
    std::span<const uint8_t> noiseBytes;
};

// Paints into target, whose size is the client area.
void PaintSymbolWindow(Bitmap& target, const WindowPaintSettings& settings);

// Integer rectangle by origin and size, as the drawing calls take it.
struct TileArea {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
};

// The window's noise tiles: a grid of tiles one symbol module in size, aligned
// with the symbol's corner, over the fill rectangle; every tile not inside
// the symbol takes the next noise bit and is filled with colour when it is 1.
// Tiles wholly outside target are counted, not visited, so a huge fill
// rectangle costs no more than the visible part.
void PaintWindowNoise(Bitmap& target, const TileArea& fillArea, const TileArea& symbolArea,
                      int32_t symbolWidth, int32_t symbolHeight, Colour colour,
                      std::span<const uint8_t> noiseBytes);

}  // namespace clickvane
