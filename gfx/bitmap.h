// gfx: raster bitmaps in memory and the drawing calls the QR presentation needs.
//
// A Bitmap is a 32-bit BGRX picture (one uint32_t per pixel holding 0x00RRGGBB,
// so the bytes in memory are blue, green, red, 0), the layout of a true-colour
// screen-compatible bitmap. A new bitmap is black, as a freshly created one is.
// Drawing is exact and deterministic: integer arithmetic only, nearest-neighbour
// stretching, no smoothing, the same pixels on every machine.
//
// What this layer does: solid fills, stretching with plain copy and bitwise OR,
// clipping of targets that lie partly or wholly outside the bitmap, and drawing
// 8-bit indexed bits with a colour table (the way a symbol matrix becomes a
// bitmap). Conversion to and from BMP file bytes is in gfx/bmp.h; the other
// picture formats are in gfx/codec/.
// What it does not: no alpha, no anti-aliasing, no text, no palettes in the
// bitmaps themselves, no windows or devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace clickvane {

// A colour as the callers speak of it: 0x00BBGGRR (red in the low byte).
using Colour = uint32_t;

// Largest bitmap we agree to make. Sizes are read as 16-bit signed numbers in
// places, hence the side limit; the pixel limit bounds memory (128 MiB) so that
// a hostile picture header cannot make us allocate without end.
inline constexpr int kMaxBitmapSide = 32767;
inline constexpr int64_t kMaxBitmapPixels = int64_t{1} << 25;

// 0x00BBGGRR colour to the 0x00RRGGBB pixel word and back.
constexpr uint32_t ColourToPixel(Colour colour) {
    return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}
constexpr Colour PixelToColour(uint32_t pixel) {
    return ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
}

// True when a bitmap of width x height may be made (both >= 1, within limits).
bool IsAcceptableBitmapSize(int64_t width, int64_t height);

class Bitmap {
  public:
    // The empty bitmap: "no bitmap". Every operation on it fails or draws nothing.
    Bitmap() = default;
    // A black width x height bitmap, or the empty bitmap when the size is not
    // acceptable (zero, negative or beyond the limits above).
    Bitmap(int width, int height);
    // Same, filled with a colour (0x00BBGGRR).
    Bitmap(int width, int height, Colour fill);

    bool IsEmpty() const { return pixels_.empty(); }
    explicit operator bool() const { return !pixels_.empty(); }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Colour (0x00BBGGRR) at (x, y); kInvalidColour outside the bitmap.
    static constexpr Colour kInvalidColour = 0xFFFFFFFFu;
    Colour GetPixel(int x, int y) const;
    // Sets one pixel; false (and nothing changes) outside the bitmap.
    bool SetPixel(int x, int y, Colour colour);

    // Raw pixel words (0x00RRGGBB), row 0 at the top, Width() words per row.
    uint32_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
    const uint32_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
    std::span<uint32_t> Pixels() { return pixels_; }
    std::span<const uint32_t> Pixels() const { return pixels_; }

    friend bool operator==(const Bitmap&, const Bitmap&) = default;

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
};

// A rectangle the way fills take it: left and top inclusive, right and bottom
// exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// How source pixels combine with the target.
enum class RasterOp {
    Copy,  // target = source
    Or,    // target = target | source (white stays white, black lets the target show)
};

// Fills the part of rect that lies inside the bitmap. Returns false when nothing
// was drawn (empty bitmap, empty or fully clipped rectangle).
bool FillRect(Bitmap& target, const Rect& rect, Colour colour);

// Stretches source (sx, sy, sw, sh) onto target (dx, dy, dw, dh) by nearest
// neighbour: target column i (0-based inside the target rectangle) takes source
// column sx + floor((2i + 1) * sw / (2 * dw)), rows likewise, i.e. the source
// pixel under the centre of the target pixel. Integer scale-ups therefore repeat
// each source pixel exactly k times. Target pixels outside the target bitmap are
// clipped; target pixels whose source lies outside the source bitmap are left
// unchanged. A width or height of 0 or less on either side draws nothing and
// returns false; so do empty bitmaps. Source and target may be the same object
// only if the rectangles do not overlap.
bool StretchBlt(Bitmap& target, int dx, int dy, int dw, int dh, const Bitmap& source, int sx,
                int sy, int sw, int sh, RasterOp op = RasterOp::Copy);

// Unscaled copy: StretchBlt with the same size on both sides.
bool BitBlt(Bitmap& target, int dx, int dy, int width, int height, const Bitmap& source, int sx,
            int sy, RasterOp op = RasterOp::Copy);

// 8 bits per pixel with a colour table, described like a device-independent
// bitmap: rows are padded to a multiple of 4 bytes; a negative height means the
// rows are stored top-down (row 0 first), a positive one bottom-up.
struct IndexedBits {
    int width = 0;
    int height = 0;
    std::span<const uint8_t> bits;
    // Colours (0x00BBGGRR) for the indices; an index beyond the table is black.
    std::span<const Colour> colourTable;
};

// Row length in bytes of an 8-bit row of the given width (padded to 4 bytes).
int64_t IndexedRowStride(int width);

// Draws source (sx, sy, sw, sh) of the indexed bits, in top-down coordinates,
// stretched onto target (dx, dy, dw, dh), same mapping and clipping as
// StretchBlt. Returns false and draws nothing when the description is
// inconsistent (width 0, bits shorter than the rows it declares) or a size is
// 0 or less.
bool StretchIndexedBits(Bitmap& target, int dx, int dy, int dw, int dh, const IndexedBits& source,
                        int sx, int sy, int sw, int sh, RasterOp op = RasterOp::Copy);

// A new bitmap with the picture stretched to width x height (0 keeps that
// dimension of the source). Empty when the source is empty, a size is negative
// or too large.
Bitmap ResizeBitmap(const Bitmap& source, int width, int height);

}  // namespace clickvane
