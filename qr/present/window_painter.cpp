/*
 * Paints a symbol with its optional background, fill, noise and logo into a bitmap of the client's
 * size. PaintSymbolWindow turns the placement into floating-point rectangles, which are truncated
 * only when handed to a drawing step. The layers go down in a fixed order of fill, noise, symbol
 * and logo, because the symbol is ORed onto what lies beneath it and the logo must cover the
 * symbol. PaintWindowNoise describes the tile grid by one GridAxis per direction and computes how
 * many bits the tiles outside the target would take, so the visible pattern does not depend on how
 * much is cut off.
 */
#include "qr/present/window_painter.h"

#include <algorithm>

#include "qr/present/qr_code.h"
#include "qr/present/symbol_picture.h"

namespace clickvane {

namespace {

// A rectangle in floating point, truncated only when drawn.
struct RealRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Origin and size are truncated separately, so the far edge can fall a pixel short of the
    // truncated real edge: x = 10.6 and width = 20.6 end at 10 + 20 = 30, not 31.
    TileArea Truncated() const {
        return TileArea{TruncToInt(x), TruncToInt(y), TruncToInt(width), TruncToInt(height)};
    }
};

// Stretches source (0, 0, sourceWidth, sourceHeight) onto the rectangle.
void DrawPicture(Bitmap& target, const Bitmap* source, int sourceWidth, int sourceHeight,
                 const RealRect& rect, RasterOp op) {
    if (source == nullptr || source->IsEmpty()) {
        return;
    }
    const TileArea r = rect.Truncated();
    // A side below one pixel truncates to 0 and a negative one may stay negative; neither is
    // passed on to the stretch.
    if (r.width <= 0 || r.height <= 0) {
        return;
    }
    StretchBlt(target, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
               static_cast<int>(r.height), *source, 0, 0, sourceWidth, sourceHeight, op);
}

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    // Integer division truncates toward zero, so a negative quotient with a remainder is lowered
    // by one: -7 / 4 is -1, but the floor is -2. Grid lines left of the symbol depend on this.
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b) {  // b > 0
    return -FloorDiv(-a, b);
}

// One axis of the tile grid: tiles start at first + k * step for k in [0, count).
struct GridAxis {
    int64_t first = 0;
    int64_t step = 1;
    int64_t count = 0;
    // Tiles k in [insideFrom, insideTo] lie in the symbol's band on this axis.
    int64_t insideFrom = 0;
    int64_t insideTo = -1;
    // Tiles k in [visibleFrom, visibleTo] overlap the target.
    int64_t visibleFrom = 0;
    int64_t visibleTo = -1;

    bool Inside(int64_t k) const { return k >= insideFrom && k <= insideTo; }
    // How many of the tiles [from, to) lie in the symbol's band.
    int64_t InsideCount(int64_t from, int64_t to) const {
        const int64_t lo = std::max(from, insideFrom);
        const int64_t hi = std::min(to, insideTo + 1);
        // Both ranges are cut to their overlap; disjoint ranges give a negative difference, which
        // counts as 0.
        return std::max<int64_t>(0, hi - lo);
    }
};

// fillStart/fillLength: the fill rectangle on this axis; symbolStart/Length
// the symbol rectangle; targetLength the bitmap's side.
GridAxis MakeAxis(int64_t fillStart, int64_t fillLength, int64_t symbolStart, int64_t symbolLength,
                  int64_t step, int64_t targetLength) {
    // With fill start 10 and length 100, symbol start 33 and length 50, step 5 and a target of
    // 120, first is 33 - 25 = 8 and count is 1 + 102 / 5 = 21. The inside tiles are k = 5 to 13,
    // starting at 33 to 73, so the symbol's last tile, at 78, still counts as outside. All 21
    // tiles are visible, as the limits are cut to 0 and count - 1.
    GridAxis a;
    a.step = step;
    // The grid line at or before the fill's edge.
    a.first = symbolStart + step * FloorDiv(fillStart - symbolStart, step);
    // The first tile is always visited; later ones while they start no further
    // than the fill's far edge.
    const int64_t last = fillStart + fillLength;
    a.count = 1 + (last >= a.first ? FloorDiv(last - a.first, step) : 0);
    // Inside: start + step > symbolStart and start < symbolStart + symbolLength - step.
    a.insideFrom = std::max<int64_t>(0, FloorDiv(symbolStart - step - a.first, step) + 1);
    a.insideTo =
        std::min(a.count - 1, CeilDiv(symbolStart + symbolLength - step - a.first, step) - 1);
    // Visible: start + step > 0 and start < targetLength.
    a.visibleFrom = std::max<int64_t>(0, FloorDiv(-step - a.first, step) + 1);
    a.visibleTo = std::min(a.count - 1, CeilDiv(targetLength - a.first, step) - 1);
    return a;
}

}  // namespace

void PaintWindowNoise(Bitmap& target, const TileArea& fillArea, const TileArea& symbolArea,
                      int32_t symbolWidth, int32_t symbolHeight, Colour colour,
                      std::span<const uint8_t> noiseBytes) {
    // Without bytes each noise bit would be 0 and nothing would be drawn, so leaving early gives
    // the same picture.
    if (symbolWidth <= 0 || symbolHeight <= 0 || noiseBytes.empty()) {
        return;
    }
    // Whole pixels per module, rounded down: 300 pixels over 33 modules give tiles of 9. The
    // minimum of 1 keeps the step usable as a divisor in MakeAxis.
    const int64_t tw = std::max<int64_t>(1, symbolArea.width / symbolWidth);
    const int64_t th = std::max<int64_t>(1, symbolArea.height / symbolHeight);
    const GridAxis cols =
        MakeAxis(fillArea.x, fillArea.width, symbolArea.x, symbolArea.width, tw, target.Width());
    GridAxis rows =
        MakeAxis(fillArea.y, fillArea.height, symbolArea.y, symbolArea.height, th, target.Height());
    // Rows continue while their top is not below the fill's bottom edge; unlike
    // columns, even the first row must pass that test.
    if (rows.first > fillArea.y + fillArea.height) {
        return;
    }

    NoiseBits bits(noiseBytes);
    // Tiles outside the symbol in rows [from, to).
    auto outsideInRows = [&](int64_t from, int64_t to) {
        if (to <= from) {
            return int64_t{0};
        }
        // Full grid minus the block where both axes are inside: 3 rows of 20 columns, with 2 rows
        // in the band and 10 inside columns, take 60 - 20 = 40 bits.
        return (to - from) * cols.count -
               rows.InsideCount(from, to) * cols.InsideCount(0, cols.count);
    };
    auto outsideInColumns = [&](int64_t from, int64_t to, bool rowInBand) {
        if (to <= from) {
            return int64_t{0};
        }
        return (to - from) - (rowInBand ? cols.InsideCount(from, to) : 0);
    };

    // Rows above the target still use up their bits, so the first visible row starts at the right
    // place in the sequence.
    bits.Skip(outsideInRows(0, rows.visibleFrom));
    for (int64_t j = rows.visibleFrom; j <= rows.visibleTo; ++j) {
        const int64_t y = rows.first + j * th;
        const bool rowInBand = rows.Inside(j);
        // When the whole grid lies left of the target, visibleFrom can exceed count; the cap keeps
        // the skip to tiles that exist.
        const int64_t visibleFrom = std::min(cols.visibleFrom, cols.count);
        bits.Skip(outsideInColumns(0, visibleFrom, rowInBand));
        for (int64_t k = cols.visibleFrom; k <= cols.visibleTo; ++k) {
            // Symbol tiles are passed over before Next is called, matching the counts used for
            // skipping.
            if (rowInBand && cols.Inside(k)) {
                continue;
            }
            if (bits.Next()) {
                const int64_t x = cols.first + k * tw;
                FillRect(target,
                         Rect{static_cast<int>(x), static_cast<int>(y),
                              static_cast<int>(std::min<int64_t>(x + tw, target.Width())),
                              static_cast<int>(std::min<int64_t>(y + th, target.Height()))},
                         colour);
            }
        }
        // Columns right of the target take their bits too, or the next row would start too early.
        // The max prevents counting twice when no column is visible, and keeps the start from
        // going negative when the grid lies wholly to the right.
        bits.Skip(
            outsideInColumns(std::max(cols.visibleTo + 1, visibleFrom), cols.count, rowInBand));
    }
}

void PaintSymbolWindow(Bitmap& target, const WindowPaintSettings& s) {
    const double cw = target.Width();
    const double ch = target.Height();
    if (target.IsEmpty()) {
        return;
    }
    if (s.background != kNoBackground) {
        FillRect(target, Rect{0, 0, target.Width(), target.Height()}, s.background);
    }

    // Under OR, black modules (0) let the fill show through and white ones stay white. With no
    // fill there is nothing to blend with, so the symbol replaces the pixels.
    const RasterOp symbolOp = s.hasFill ? RasterOp::Or : RasterOp::Copy;
    const double sw = s.symbolWidth;
    const double fw = s.fillWidth;
    const double fh = s.fillHeight;
    const double lw = s.logoWidth;
    const double lh = s.logoHeight;
    const double ox = s.xOffset;
    const double oy = s.yOffset;

    auto drawFill = [&](const RealRect& r) {
        DrawPicture(target, s.fill, s.fillWidth, s.fillHeight, r, RasterOp::Copy);
    };
    auto drawNoise = [&](const RealRect& fillRect, const RealRect& symbolRect) {
        if (s.hasFill && s.noise) {
            PaintWindowNoise(target, fillRect.Truncated(), symbolRect.Truncated(), s.symbolWidth,
                             s.symbolHeight, s.lightColour, s.noiseBytes);
        }
    };
    auto drawSymbol = [&](const RealRect& r) {
        DrawPicture(target, s.symbol, s.symbolWidth, s.symbolHeight, r, symbolOp);
    };
    auto drawLogo = [&](const RealRect& r) {
        DrawPicture(target, s.logo, s.logoWidth, s.logoHeight, r, RasterOp::Copy);
    };

    if (s.placement == 0) {
        if (s.hasFill) {
            const bool wide = cw > ch;
            // One scale serves fill, symbol, offsets and logo, taken from the shorter client side.
            // A 400 x 300 client with a 250 x 250 fill gives k = 1.2, a fill of 300 x 300 at x =
            // 50, and for size 200 a symbol of side 240 at (80, 30).
            const double k = wide ? ch / fh : cw / fw;
            const RealRect fillRect = wide ? RealRect{(cw - fw * k) / 2, 0, fw * k, ch}
                                           : RealRect{0, (ch - fh * k) / 2, cw, fh * k};
            const double side = s.size * k;
            const RealRect symbolRect{ox * k + (cw - side) / 2, oy * k + (ch - side) / 2, side,
                                      side};
            drawFill(fillRect);
            drawNoise(fillRect, symbolRect);
            drawSymbol(symbolRect);
            drawLogo(
                RealRect{ox * k + (cw - lw * k) / 2, oy * k + (ch - lh * k) / 2, lw * k, lh * k});
        } else {
            // Without a fill the largest centred square is used; size and offsets play no part,
            // and the logo keeps its own pixel size.
            const RealRect square =
                cw > ch ? RealRect{(cw - ch) / 2, 0, ch, ch} : RealRect{0, (ch - cw) / 2, cw, cw};
            drawSymbol(square);
            drawLogo(RealRect{square.x + (square.width - lw) / 2,
                              square.y + (square.height - lh) / 2, lw, lh});
        }
        return;
    }

    if (s.placement == 1) {
        if (s.hasFill) {
            // The axes scale independently, so the symbol may be distorted: a 500 x 250 client and
            // a 250 x 250 fill give factors 2 and 1, and size 200 becomes 400 x 200 at (50, 25).
            const double qx = cw / fw;
            const double qy = ch / fh;
            const RealRect fillRect{0, 0, cw, ch};
            const RealRect symbolRect{ox * qx + (fw - s.size) / 2 * qx,
                                      oy * qy + (fh - s.size) / 2 * qy, s.size * qx, s.size * qy};
            drawFill(fillRect);
            drawNoise(fillRect, symbolRect);
            drawSymbol(symbolRect);
            drawLogo(RealRect{ox * qx + (fw - lw) / 2 * qx, oy * qy + (fh - lh) / 2 * qy, lw * qx,
                              lh * qy});
        } else {
            drawSymbol(RealRect{0, 0, cw, ch});
            drawLogo(RealRect{(cw - lw) / 2, (ch - lh) / 2, lw, lh});
        }
        return;
    }

    // Anchored placements: horizontal and vertical part of each anchor,
    // 0 = left/top, 1 = centre, 2 = right/bottom; index placement - 2.
    static constexpr int kHorizontal[] = {1, 0, 1, 2, 2, 2, 1, 0, 0};
    static constexpr int kVertical[] = {1, 0, 0, 0, 1, 2, 2, 2, 1};
    // This check must precede the table lookups, whose nine entries serve placements 2 to 10.
    if (s.placement < 2 || s.placement > kMaxPlacement) {
        return;
    }
    // Placement 2 is the centre; 3 to 10 run clockwise from the top left corner to the middle of
    // the left side. Placement 6, for example, reads index 4: right and vertically centred.
    const int h = kHorizontal[s.placement - 2];
    const int v = kVertical[s.placement - 2];
    auto anchor = [](int part, double client, double length) {
        return part == 0 ? 0.0 : part == 1 ? (client - length) / 2 : client - length;
    };
    // A size of 0 falls back to the symbol bitmap's width, which draws it at one pixel per module.
    const double side = s.size == 0 ? sw : s.size;
    RealRect symbolRect;
    // With a fill, the fill is anchored and the symbol is centred in it plus the unscaled offsets.
    // Otherwise the symbol itself is anchored and the offsets are ignored.
    if (s.hasFill) {
        const RealRect fillRect{anchor(h, cw, fw), anchor(v, ch, fh), fw, fh};
        symbolRect = RealRect{fillRect.x + (fw - side) / 2 + ox, fillRect.y + (fh - side) / 2 + oy,
                              side, side};
        drawFill(fillRect);
        drawNoise(fillRect, symbolRect);
    } else {
        symbolRect = RealRect{anchor(h, cw, side), anchor(v, ch, side), side, side};
    }
    drawSymbol(symbolRect);
    drawLogo(RealRect{symbolRect.x + (side - lw) / 2, symbolRect.y + (side - lh) / 2, lw, lh});
}

}  // namespace clickvane
