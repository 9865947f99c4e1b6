/*
 * Fills, copies and stretches pixels between in-memory bitmaps using integer arithmetic. Both
 * stretching routines work the same way: the target rectangle is clipped to a run of visible
 * offsets per axis, the visible columns are mapped to source columns once, and the rows are then
 * walked with that map. BitBlt and ResizeBitmap are thin layers over StretchBlt. Row does no
 * bounds checking, so clipping has to come before a row pointer is taken.
 */
#include "gfx/bitmap.h"

#include <algorithm>

namespace clickvane {
namespace {

// The part of [start, start + length) that lies inside [0, limit), as offsets
// into the run: [first, last). Empty when first >= last.
struct Span1D {
    int64_t first = 0;
    int64_t last = 0;
};

// Works in 64 bits so that neither -start nor limit - start can overflow for int inputs. With
// start -3, length 10 and limit 5 the result is [3, 8): offsets 3 to 7 land on positions 0 to 4.
Span1D ClipRun(int64_t start, int64_t length, int64_t limit) {
    Span1D s;
    s.first = std::max<int64_t>(0, -start);
    s.last = std::min<int64_t>(length, limit - start);
    return s;
}

// Source coordinate under the centre of target position i of a run of
// targetLength mapped from a run of sourceLength starting at sourceStart.
int64_t SourceIndex(int64_t i, int64_t sourceStart, int64_t sourceLength, int64_t targetLength) {
    // Stretching 2 source pixels over 4 gives (2i + 1) * 2 / 8, that is 0, 0, 1, 1. Callers pass i
    // >= 0 and positive lengths, so the division rounds down and the divisor is not 0.
    return sourceStart + ((2 * i + 1) * sourceLength) / (2 * targetLength);
}

// For every visible target position, the source index (or -1 when it falls
// outside the source).
std::vector<int64_t> MapRun(const Span1D& visible, int64_t sourceStart, int64_t sourceLength,
                            int64_t targetLength, int64_t sourceLimit) {
    std::vector<int64_t> map;
    // The run must not be empty or reversed, since a negative difference would turn into a huge
    // size here. Both callers return before this when nothing is visible.
    map.reserve(static_cast<size_t>(visible.last - visible.first));
    for (int64_t i = visible.first; i < visible.last; ++i) {
        int64_t s = SourceIndex(i, sourceStart, sourceLength, targetLength);
        map.push_back(s >= 0 && s < sourceLimit ? s : -1);
    }
    return map;
}

// Clears the top byte in both modes. Bitmap equality compares whole pixel words, so a stray high
// byte would make equal colours differ.
inline void Combine(uint32_t& target, uint32_t source, RasterOp op) {
    if (op == RasterOp::Or) {
        target = (target | source) & 0x00FFFFFFu;
    } else {
        target = source & 0x00FFFFFFu;
    }
}

}  // namespace

bool IsAcceptableBitmapSize(int64_t width, int64_t height) {
    // The sides are tested first, so the product stays small. 32767 x 1024 is 33553408 pixels and
    // passes; 32767 x 1025 exceeds 2^25 and fails.
    return width >= 1 && height >= 1 && width <= kMaxBitmapSide && height <= kMaxBitmapSide &&
           width * height <= kMaxBitmapPixels;
}

Bitmap::Bitmap(int width, int height) : Bitmap(width, height, 0) {}

Bitmap::Bitmap(int width, int height, Colour fill) {
    // Returning here leaves both sides 0 and no pixels, which is the state IsEmpty reports.
    if (!IsAcceptableBitmapSize(width, height))
        return;
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height),
                   ColourToPixel(fill & 0x00FFFFFFu));
}

Colour Bitmap::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return kInvalidColour;
    return PixelToColour(Row(y)[x]);
}

bool Bitmap::SetPixel(int x, int y, Colour colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return false;
    Row(y)[x] = ColourToPixel(colour & 0x00FFFFFFu);
    return true;
}

bool FillRect(Bitmap& target, const Rect& rect, Colour colour) {
    if (target.IsEmpty())
        return false;
    int64_t left = std::max<int64_t>(rect.left, 0);
    int64_t top = std::max<int64_t>(rect.top, 0);
    int64_t right = std::min<int64_t>(rect.right, target.Width());
    int64_t bottom = std::min<int64_t>(rect.bottom, target.Height());
    // Also catches a rectangle whose edges are reversed, as clipping does not reorder them.
    if (left >= right || top >= bottom)
        return false;
    const uint32_t pixel = ColourToPixel(colour & 0x00FFFFFFu);
    for (int64_t y = top; y < bottom; ++y) {
        uint32_t* row = target.Row(static_cast<int>(y));
        std::fill(row + left, row + right, pixel);
    }
    return true;
}

bool StretchBlt(Bitmap& target, int dx, int dy, int dw, int dh, const Bitmap& source, int sx,
                int sy, int sw, int sh, RasterOp op) {
    if (target.IsEmpty() || source.IsEmpty() || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return false;
    const Span1D cols = ClipRun(dx, dw, target.Width());
    const Span1D rows = ClipRun(dy, dh, target.Height());
    // A fully clipped target counts as success, unlike in FillRect, which returns false when
    // nothing is drawn.
    if (cols.first >= cols.last || rows.first >= rows.last)
        return true;
    const std::vector<int64_t> colMap = MapRun(cols, sx, sw, dw, source.Width());
    for (int64_t i = rows.first; i < rows.last; ++i) {
        const int64_t srcRow = SourceIndex(i, sy, sh, dh);
        if (srcRow < 0 || srcRow >= source.Height())
            continue;
        const uint32_t* in = source.Row(static_cast<int>(srcRow));
        // Points at the first visible column, so out[c] and colMap[c] refer to the same target
        // pixel even when dx is negative.
        uint32_t* out = target.Row(static_cast<int>(dy + i)) + (dx + cols.first);
        for (size_t c = 0; c < colMap.size(); ++c) {
            if (colMap[c] >= 0)
                Combine(out[c], in[colMap[c]], op);
        }
    }
    return true;
}

bool BitBlt(Bitmap& target, int dx, int dy, int width, int height, const Bitmap& source, int sx,
            int sy, RasterOp op) {
    // With equal sizes the mapping reduces to floor(i + 1/2) = i, so pixels are copied one to one.
    return StretchBlt(target, dx, dy, width, height, source, sx, sy, width, height, op);
}

int64_t IndexedRowStride(int width) {
    if (width <= 0)
        return 0;
    return (static_cast<int64_t>(width) + 3) / 4 * 4;
}

bool StretchIndexedBits(Bitmap& target, int dx, int dy, int dw, int dh, const IndexedBits& source,
                        int sx, int sy, int sw, int sh, RasterOp op) {
    if (target.IsEmpty() || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return false;
    if (source.width <= 0 || source.height == 0)
        return false;
    // Widened before negating, because the lowest int has no positive counterpart in int.
    const int64_t rowsInSource =
        source.height < 0 ? -static_cast<int64_t>(source.height) : source.height;
    const int64_t stride = IndexedRowStride(source.width);
    if (static_cast<int64_t>(source.bits.size()) < stride * rowsInSource)
        return false;

    // The colour table as pixel words, every index defined (black beyond the table).
    uint32_t table[256] = {};
    for (size_t k = 0; k < source.colourTable.size() && k < 256; ++k) {
        table[k] = ColourToPixel(source.colourTable[k] & 0x00FFFFFFu);
    }

    const Span1D cols = ClipRun(dx, dw, target.Width());
    const Span1D rows = ClipRun(dy, dh, target.Height());
    if (cols.first >= cols.last || rows.first >= rows.last)
        return true;
    const std::vector<int64_t> colMap = MapRun(cols, sx, sw, dw, source.width);
    for (int64_t i = rows.first; i < rows.last; ++i) {
        const int64_t srcRow = SourceIndex(i, sy, sh, dh);
        if (srcRow < 0 || srcRow >= rowsInSource)
            continue;
        // Bottom-up storage puts the top row last: with 3 rows, source row 0 is stored row 2.
        const int64_t storedRow = source.height < 0 ? srcRow : rowsInSource - 1 - srcRow;
        const uint8_t* in = source.bits.data() + storedRow * stride;
        uint32_t* out = target.Row(static_cast<int>(dy + i)) + (dx + cols.first);
        for (size_t c = 0; c < colMap.size(); ++c) {
            if (colMap[c] >= 0)
                Combine(out[c], table[in[colMap[c]]], op);
        }
    }
    return true;
}

Bitmap ResizeBitmap(const Bitmap& source, int width, int height) {
    if (source.IsEmpty() || width < 0 || height < 0)
        return Bitmap();
    const int w = width == 0 ? source.Width() : width;
    const int h = height == 0 ? source.Height() : height;
    Bitmap result(w, h);
    if (result.IsEmpty())
        return result;
    StretchBlt(result, 0, 0, w, h, source, 0, 0, source.Width(), source.Height());
    return result;
}

}  // namespace clickvane
