/*
 * Turns BMP files and bare device-independent bitmaps into Bitmap objects, and writes a Bitmap as
 * an uncompressed 32-bit BMP file. Both decoding entry points lead to DecodeDibImpl, which has
 * ReadHeader validate and normalise the header, loads the colour table, checks the pixel data, and
 * then either runs DecodeRle or unpacks rows directly. The little-endian readers do not check
 * bounds, so a size test has to precede the reads. A header, table or uncompressed pixel area that
 * does not fit the input gives the empty bitmap.
 */
#include "gfx/bmp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

namespace clickvane {
namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

constexpr size_t kCoreHeaderSize = 12;

// The caller must make sure that at + 1 lies inside b; Le32 likewise needs at + 3.
uint16_t Le16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// One channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    // The mask moved down to bit 0, which is the largest value the channel can hold. Mask 0x03E0
    // gives shift 5 and max 31.
    uint32_t max = 0;

    explicit Channel(uint32_t m = 0) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    uint8_t Get(uint32_t value) const {
        // A channel without a mask reads as 0, and the division below is kept from dividing by
        // zero.
        if (max == 0)
            return 0;
        // 64 bits are needed because a wide mask times 255 would overflow 32 bits. Adding max / 2
        // rounds to nearest: with max 31, the value 16 gives (4080 + 15) / 31 = 132, and 31 gives
        // 255.
        const uint64_t v = (value & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

uint8_t OverWhite(uint8_t c, uint8_t a) {
    // Blends c with white by alpha a, rounding to nearest. Alpha 255 returns c unchanged and alpha
    // 0 returns 255; black at alpha 128 gives (0 + 32385 + 127) / 255 = 127.
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

uint32_t PixelWord(uint8_t r, uint8_t g, uint8_t b) {
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

struct DibHeader {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // rows of the picture (icon mask rows excluded)
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = kBiRgb;
    uint32_t coloursUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool hasMasks = false;
    size_t masksAfterHeader = 0;  // bytes of masks stored after a 40-byte header
};

std::optional<DibHeader> ReadHeader(std::span<const uint8_t> dib, bool iconMask) {
    if (dib.size() < 4)
        return std::nullopt;
    DibHeader h;
    h.headerSize = Le32(dib, 0);
    // The 12-byte header holds unsigned 16-bit sizes and has no compression field, so such a
    // picture is bottom-up and keeps the default kBiRgb.
    if (h.headerSize == kCoreHeaderSize) {
        if (dib.size() < kCoreHeaderSize)
            return std::nullopt;
        h.width = Le16(dib, 4);
        h.height = Le16(dib, 6);
        h.bitCount = Le16(dib, 10);
    } else if (h.headerSize >= kBmpInfoHeaderSize && h.headerSize <= 1024) {
        // From here on, fields below offset 40 can be read without further checks.
        if (dib.size() < h.headerSize)
            return std::nullopt;
        // The cast to a signed type lets a negative height, which marks top-down rows, come
        // through. Holding it in 64 bits means that negating even the lowest 32-bit value below
        // does not overflow.
        h.width = static_cast<int32_t>(Le32(dib, 4));
        h.height = static_cast<int32_t>(Le32(dib, 8));
        h.bitCount = Le16(dib, 14);
        h.compression = Le32(dib, 16);
        h.coloursUsed = Le32(dib, 32);
        if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
            h.hasMasks = true;
            // Headers of 52 bytes or more contain the colour masks at offset 40, and from 56 bytes
            // the alpha mask at 52. Shorter ones are followed by the masks, 12 or 16 bytes that
            // also push back the colour table.
            if (h.headerSize >= 52) {
                for (int k = 0; k < 3; ++k) h.masks[k] = Le32(dib, 40 + 4 * k);
                if (h.headerSize >= 56)
                    h.masks[3] = Le32(dib, 52);
            } else {
                const int count = h.compression == kBiAlphaBitfields ? 4 : 3;
                h.masksAfterHeader = 4 * static_cast<size_t>(count);
                if (dib.size() < h.headerSize + h.masksAfterHeader)
                    return std::nullopt;
                for (int k = 0; k < count; ++k) h.masks[k] = Le32(dib, h.headerSize + 4 * k);
            }
        } else if (h.headerSize >= 56 && h.compression == kBiRgb && h.bitCount == 32) {
            // A V4/V5 header may carry an alpha mask even without bit fields.
            h.masks[3] = Le32(dib, 52);
        }
    } else {
        return std::nullopt;
    }
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    // An icon's height counts the colour rows and the mask rows together, so 64 stands for a
    // picture of 32. Halving comes before the size check, which must see the real height.
    if (iconMask)
        h.height /= 2;
    // Rejects zero and negative sizes as well, so the later conversions to size_t and int keep
    // their values.
    if (!IsAcceptableBitmapSize(h.width, h.height))
        return std::nullopt;
    // The pixel loop in DecodeDibImpl has no default case, so a depth let through here must have a
    // branch there.
    switch (h.bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return std::nullopt;
    }
    switch (h.compression) {
        case kBiRgb:
            break;
        case kBiRle8:
            // DecodeRle counts rows from the bottom, so top-down run-length data is refused here.
            if (h.bitCount != 8 || h.topDown)
                return std::nullopt;
            break;
        case kBiRle4:
            if (h.bitCount != 4 || h.topDown)
                return std::nullopt;
            break;
        case kBiBitfields:
        case kBiAlphaBitfields:
            if (h.bitCount != 16 && h.bitCount != 32)
                return std::nullopt;
            break;
        default:
            return std::nullopt;
    }
    return h;
}

// Draws RLE8 / RLE4 data straight into the bitmap (rows counted bottom-up as
// stored). Positions the data skips keep colour 0 of the table, which the
// caller has filled in. False when an escape is cut short.
bool DecodeRle(std::span<const uint8_t> data, const DibHeader& h, const uint32_t* table,
               Bitmap& bitmap) {
    const size_t width = static_cast<size_t>(h.width);
    const size_t height = static_cast<size_t>(h.height);
    const bool four = h.compression == kBiRle4;
    size_t x = 0, y = 0, p = 0;
    uint32_t* row = bitmap.Row(static_cast<int>(height - 1));
    // The row pointer moves only while y is inside the picture. Once y reaches height the main
    // loop ends, so the old pointer is not written through again.
    auto nextRow = [&](size_t rows) {
        y += rows;
        if (y < height)
            row = bitmap.Row(static_cast<int>(height - 1 - y));
    };
    // x keeps advancing beyond the right edge while the pixels there are dropped, so an overlong
    // run cannot spill into the neighbouring row.
    auto put = [&](uint8_t index) {
        if (x < width)
            row[x] = table[index];
        ++x;
    };
    while (p + 2 <= data.size() && y < height) {
        const uint8_t count = data[p];
        const uint8_t value = data[p + 1];
        p += 2;
        if (count > 0) {
            // In the 4-bit form the two halves of the value alternate, high half first: count 5
            // with value 0x12 draws indices 1, 2, 1, 2, 1.
            for (int k = 0; k < count && x < width; ++k) {
                put(four ? static_cast<uint8_t>((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            nextRow(1);
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (p + 2 > data.size())
                return false;
            // The jump may carry x past the width; put then discards pixels until an end of line
            // sets x back to 0.
            x += data[p];
            nextRow(data[p + 1]);
            p += 2;
        } else {  // absolute run of `value` pixels, padded to 16 bits
            const size_t n = value;
            // Five 4-bit pixels take 3 bytes, and p then advances by 4 to stay on a 16-bit
            // boundary. The size test counts the unpadded bytes, so a missing final padding byte
            // is accepted; p may then pass the end, which stops the loop.
            const size_t bytes = four ? (n + 1) / 2 : n;
            if (p + bytes > data.size())
                return false;
            for (size_t k = 0; k < n; ++k) {
                const uint8_t b = data[p + (four ? k / 2 : k)];
                put(four ? static_cast<uint8_t>((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            p += (bytes + 1) & ~size_t{1};
        }
    }
    // Data ending without an end-of-bitmap marker: keep what was drawn.
    return true;
}

// dib: from the information header on; pixelOffset: where the pixels start
// within dib (nullopt: right after masks and colour table).
Bitmap DecodeDibImpl(std::span<const uint8_t> dib, std::optional<size_t> pixelOffset,
                     bool iconMask) {
    const std::optional<DibHeader> parsed = ReadHeader(dib, iconMask);
    if (!parsed)
        return Bitmap();
    const DibHeader& h = *parsed;

    // Colour table.
    uint32_t table[256] = {};
    size_t tableEntries = 0;
    const size_t entrySize = h.headerSize == kCoreHeaderSize ? 3 : 4;
    size_t afterTable = h.headerSize + h.masksAfterHeader;
    if (h.bitCount <= 8) {
        const size_t maxEntries = size_t{1} << h.bitCount;
        // A zero count means a full table for the depth, such as 16 entries at 4 bits. A stored
        // count may exceed that, and the extra entries are still stepped over so that the pixels
        // are found behind them.
        tableEntries = h.coloursUsed == 0 ? maxEntries : std::min<size_t>(h.coloursUsed, 256);
        if (h.coloursUsed > 256)
            return Bitmap();
        if (afterTable + tableEntries * entrySize > dib.size())
            return Bitmap();
        for (size_t k = 0; k < tableEntries; ++k) {
            const size_t at = afterTable + k * entrySize;
            // Entries are stored blue, green, red; a fourth byte, where present, is skipped.
            table[k] = PixelWord(dib[at + 2], dib[at + 1], dib[at]);
        }
        afterTable += tableEntries * entrySize;
    }
    const size_t start = pixelOffset.value_or(afterTable);
    if (start > dib.size())
        return Bitmap();
    std::span<const uint8_t> data = dib.subspan(start);

    const size_t width = static_cast<size_t>(h.width);
    const size_t height = static_cast<size_t>(h.height);
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    // Uncompressed rows must all be present; checked before anything is
    // allocated, so a small file cannot claim a large picture.
    const size_t stride = (width * static_cast<size_t>(h.bitCount) + 31) / 32 * 4;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits fill 15 bytes and take 16. Run-length data
    // is exempt, because its length says nothing about the number of rows; the size limits in
    // ReadHeader bound the allocation there.
    if (!rle && (stride == 0 || data.size() / stride < height))
        return Bitmap();
    Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
    if (bitmap.IsEmpty())
        return Bitmap();
    // Converts a stored row number to a picture row, so the loops below can read the data in file
    // order for both orientations.
    auto targetRow = [&](size_t storedRow) {
        return bitmap.Row(static_cast<int>(h.topDown ? storedRow : height - 1 - storedRow));
    };

    // Filling must come before decoding, which leaves skipped pixels untouched. A new bitmap is
    // already black, so a table starting with black needs no fill.
    if (rle) {
        if (table[0] != 0)
            std::fill(bitmap.Pixels().begin(), bitmap.Pixels().end(), table[0]);
        if (!DecodeRle(data, h, table, bitmap))
            return Bitmap();
        return bitmap;
    }

    const bool fields = h.hasMasks;
    uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    if (!fields && h.bitCount == 16) {
        // Without masks, 16-bit pixels hold 5 bits per channel and the top bit is ignored.
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (!fields && h.bitCount == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    // 32-bit icons keep alpha in the fourth byte without saying so. Many writers
    // declare an alpha mask yet leave every alpha value 0; such a picture is
    // meant opaque, so alpha only counts when some pixel has a non-zero value.
    if (iconMask && h.bitCount == 32 && !fields && masks[3] == 0)
        masks[3] = 0xFF000000u;
    bool useAlpha = false;
    if (masks[3] != 0) {
        // An alpha mask is set only for 16-bit and 32-bit pictures, so this is 2 or 4.
        const size_t bytesPerPixel = static_cast<size_t>(h.bitCount) / 8;
        // This pass over the pixels has to finish before conversion starts, since a single
        // non-zero alpha anywhere changes how all pixels are treated. It stops at the first one
        // found.
        for (size_t r = 0; r < height && !useAlpha; ++r) {
            const uint8_t* in = data.data() + r * stride;
            for (size_t c = 0; c < width; ++c) {
                uint32_t v = 0;
                for (size_t k = 0; k < bytesPerPixel; ++k)
                    v |= static_cast<uint32_t>(in[c * bytesPerPixel + k]) << (8 * k);
                if ((v & masks[3]) != 0) {
                    useAlpha = true;
                    break;
                }
            }
        }
    }
    const Channel alpha(masks[3]);

    for (size_t r = 0; r < height; ++r) {
        const uint8_t* in = data.data() + r * stride;
        uint32_t* out = targetRow(r);
        for (size_t c = 0; c < width; ++c) {
            switch (h.bitCount) {
                case 1:
                    // The leftmost pixel sits in the highest bit: column 10 is bit 5 of byte 1.
                    out[c] = table[(in[c / 8] >> (7 - c % 8)) & 1];
                    break;
                case 4:
                    out[c] = table[(in[c / 2] >> ((c & 1) ? 0 : 4)) & 0x0F];
                    break;
                case 8:
                    // The table has 256 entries whatever the file declares, so an index beyond the
                    // stored colours stays in bounds and gives black.
                    out[c] = table[in[c]];
                    break;
                case 24:
                    out[c] = PixelWord(in[c * 3 + 2], in[c * 3 + 1], in[c * 3]);
                    break;
                case 16:
                case 32: {
                    const uint32_t v = h.bitCount == 16
                                           ? static_cast<uint32_t>(in[c * 2] | (in[c * 2 + 1] << 8))
                                           : Le32(std::span<const uint8_t>(in + c * 4, 4), 0);
                    uint8_t R = red.Get(v), G = green.Get(v), B = blue.Get(v);
                    if (useAlpha) {
                        const uint8_t a = alpha.Get(v);
                        R = OverWhite(R, a);
                        G = OverWhite(G, a);
                        B = OverWhite(B, a);
                    }
                    out[c] = PixelWord(R, G, B);
                    break;
                }
            }
        }
    }

    // When real alpha was found, the blending above has already dealt with transparency and the
    // mask is not applied.
    if (iconMask && !useAlpha) {
        // The AND mask follows the colour rows: 1 = transparent (shown white here).
        const size_t maskStride = (width + 31) / 32 * 4;
        const size_t maskStart = stride * height;
        // The mask is optional: if its rows are not all present the picture stays opaque. The
        // first comparison keeps the subtraction from wrapping below zero.
        if (data.size() >= maskStart && (data.size() - maskStart) / maskStride >= height) {
            for (size_t r = 0; r < height; ++r) {
                const uint8_t* in = data.data() + maskStart + r * maskStride;
                // Mask rows are stored in the same order as the colour rows, so they go through
                // the same row conversion.
                uint32_t* out = targetRow(r);
                for (size_t c = 0; c < width; ++c) {
                    if ((in[c / 8] >> (7 - c % 8)) & 1)
                        out[c] = 0x00FFFFFFu;
                }
            }
        }
    }
    return bitmap;
}

}  // namespace

std::vector<uint8_t> EncodeBmp(const Bitmap& bitmap) {
    if (bitmap.IsEmpty())
        return {};
    // A 2 by 2 bitmap has 16 bytes of pixels and makes a file of 14 + 40 + 16 = 70 bytes.
    const uint64_t imageSize = static_cast<uint64_t>(bitmap.Width()) * bitmap.Height() * 4;
    const uint64_t fileSize = kBmpFileHeaderSize + kBmpInfoHeaderSize + imageSize;
    if (fileSize > std::numeric_limits<uint32_t>::max())
        return {};
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(fileSize));
    // File header.
    out.push_back('B');
    out.push_back('M');
    PutLe32(out, static_cast<uint32_t>(fileSize));
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe32(out, kBmpFileHeaderSize + kBmpInfoHeaderSize);
    // Information header.
    PutLe32(out, kBmpInfoHeaderSize);
    PutLe32(out, static_cast<uint32_t>(bitmap.Width()));
    // A positive height declares bottom-up rows and must agree with the descending loop below, or
    // the picture would read back upside down.
    PutLe32(out, static_cast<uint32_t>(bitmap.Height()));
    PutLe16(out, 1);   // planes
    PutLe16(out, 32);  // bits per pixel
    PutLe32(out, kBiRgb);
    PutLe32(out, static_cast<uint32_t>(imageSize));
    PutLe32(out, 0);  // pixels per metre, x and y: unknown
    PutLe32(out, 0);
    PutLe32(out, 0);  // colours used
    PutLe32(out, 0);  // colours important
    // Pixels, bottom row first; the fourth byte of each pixel is 0.
    for (int y = bitmap.Height() - 1; y >= 0; --y) {
        const uint32_t* row = bitmap.Row(y);
        // Four bytes per pixel keep rows on a 4-byte boundary, so no padding is written.
        for (int x = 0; x < bitmap.Width(); ++x) PutLe32(out, row[x] & 0x00FFFFFFu);
    }
    return out;
}

Bitmap DecodeBmp(std::span<const uint8_t> bytes) {
    // This minimum covers the reads of the pixel offset at byte 10 and of the header size just
    // after the file header.
    if (bytes.size() < kBmpFileHeaderSize + kCoreHeaderSize)
        return Bitmap();
    if (bytes[0] != 'B' || bytes[1] != 'M')
        return Bitmap();
    const std::span<const uint8_t> dib = bytes.subspan(kBmpFileHeaderSize);
    const uint32_t offBits = Le32(bytes, 10);
    std::optional<size_t> pixelOffset;
    // Trust the stored pixel offset when it points past the headers and inside
    // the file; writers that leave it 0 or wrong get the pixels right after the
    // colour table.
    if (offBits > kBmpFileHeaderSize + 4 && offBits < bytes.size() &&
        offBits - kBmpFileHeaderSize >= Le32(dib, 0)) {
        // The stored offset counts from the start of the file, while DecodeDibImpl counts from the
        // information header: 54 becomes 40.
        pixelOffset = offBits - kBmpFileHeaderSize;
    }
    return DecodeDibImpl(dib, pixelOffset, false);
}

Bitmap DecodeDib(std::span<const uint8_t> dib, bool iconMask) {
    // Without a file header there is no stored offset, so the pixels are taken to follow the masks
    // and colour table.
    return DecodeDibImpl(dib, std::nullopt, iconMask);
}

}  // namespace clickvane
