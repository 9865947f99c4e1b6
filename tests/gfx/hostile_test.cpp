// Hostile and damaged picture files: every decoder must give a clean result
// (the empty bitmap, or a picture of the declared size) without crashing,
// reading outside the input or allocating for a size the input cannot back.
// The sanitizer builds run these too.
#include <zlib.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "gfx/bmp.h"
#include "gfx/codec/codec.h"
#include "gfx/picture.h"
#include "tests/gfx/test_util.h"

namespace clickvane {
namespace {

using gfx_test::FromArt;
using gfx_test::ToArt;
using Art = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Little-endian, as BMP and ICO store their numbers; bits above the lower 16 are dropped.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
// Set16 and the two setters below overwrite in place and never grow the buffer, so the whole field
// must already lie inside it.
void Set16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Set32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
// PNG stores the most significant byte first: k = 0 takes the bits from 24 up, so 2 becomes 0, 0,
// 0, 2.
void Set32BigEndian(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// ---------------------------------------------------------------- BMP

struct BmpFields {
    // The value 12 makes MakeBmp write the short core header; any other value gets the 40-byte
    // field list. The fields are written as they stand, so a case can declare things that
    // contradict each other.
    uint32_t headerSize = 40;
    int32_t width = 2;
    // Positive for rows stored bottom-up, negative for top-down.
    int32_t height = 2;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    // 0 declares the full table for the bit depth, which is 2 entries at 1 bit and 256 at 8 bits.
    uint32_t coloursUsed = 0;
    Bytes table;  // colour table or bit-field masks, as stored
    Bytes pixels;
    // Changes only the offset written in the file header; the pixels themselves stay right behind
    // the table.
    std::optional<uint32_t> pixelOffset;  // default: right after the table
};

// Writes file header, information header, table and pixels one after the other. The file header is
// 2 + 4 + 4 + 4 = 14 bytes, so the default fields with kPixels24 give a pixel offset of 14 + 40 =
// 54 and a file of 70 bytes.
Bytes MakeBmp(const BmpFields& s) {
    Bytes b = {'B', 'M'};
    const uint32_t offset =
        s.pixelOffset.value_or(14 + s.headerSize + static_cast<uint32_t>(s.table.size()));
    Put32(b, 14 + s.headerSize + static_cast<uint32_t>(s.table.size() + s.pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, s.headerSize);
    // The core header has 16-bit sizes and stops after the bit count: 4 + 2 + 2 + 2 + 2 = 12
    // bytes. It has no field for compression or colours used, so those two settings are ignored
    // here.
    if (s.headerSize == 12) {
        Put16(b, static_cast<uint16_t>(s.width));
        Put16(b, static_cast<uint16_t>(s.height));
        Put16(b, 1);
        Put16(b, s.bitCount);
    } else {
        // With the size field before it this list takes 40 bytes whatever headerSize says. A
        // larger header is filled up with zeros below; at 13 the fields run on past the end of the
        // declared header.
        Put32(b, static_cast<uint32_t>(s.width));
        Put32(b, static_cast<uint32_t>(s.height));
        Put16(b, 1);
        Put16(b, s.bitCount);
        Put32(b, s.compression);
        Put32(b, static_cast<uint32_t>(s.pixels.size()));
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, s.coloursUsed);
        Put32(b, 0);
        while (b.size() < 14 + s.headerSize) b.push_back(0);
    }
    b.insert(b.end(), s.table.begin(), s.table.end());
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

// Rows bottom-up: blue, green, red per pixel, padded to 4 bytes.
const Bytes kPixels24 = {0,   0, 255, 0,   255, 0,   0, 0, /* bottom: red, green */
                         255, 0, 0,   255, 255, 255, 0, 0 /* top: blue, white */};
// Colour table of two entries: white, red (blue, green, red, 0).
const Bytes kTwoColours = {255, 255, 255, 0, 0, 0, 255, 0};

// One hostile file and what its decoder must make of it.
struct FileCase {
    const char* name;
    Bytes file;
    // One string per row, top row first, and one letter per pixel; '.' is black.
    std::optional<Art> expected;  // nullopt: must fail
};

// The array comes in by reference so that N is deduced from it. Each test passes the decoder of
// its own format instead of DecodePicture, so the damage reaches that decoder without a detection
// step in between.
template <size_t N, typename Decoder>
void ExpectDecoded(const FileCase (&cases)[N], Decoder decode) {
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap b = decode(c.file);
        if (c.expected) {
            EXPECT_EQ(ToArt(b), *c.expected);
        } else {
            EXPECT_TRUE(b.IsEmpty());
        }
    }
}

struct BmpCase {
    const char* name;
    // Kept as fields so that a case can state just what it changes; MakeBmp turns them into bytes
    // right before decoding.
    BmpFields fields;
    std::optional<Art> expected;  // nullopt: must fail
};

// Each case bends one aspect of a small picture, so that the result can be put down to it. A wrong
// pixel offset or an index without a colour still has to give a picture; sizes, depths and data
// that do not fit together have to give the empty bitmap.
TEST(HostileInputTest, BmpHeadersAndPixelDataAreChecked) {
    // The pixels are filled in before the change runs, so a case may shorten, clear or replace
    // them.
    auto with = [](auto change) {
        BmpFields s;
        s.pixels = kPixels24;
        change(s);
        return s;
    };
    // 32-bit pixels with masks red, green, blue, alpha after the 40-byte
    // header (compression 6).
    auto alphaMasked = [](Bytes pixels) {
        // Pixels with alpha 0 come out white as soon as another pixel has some alpha. If all of
        // them have alpha 0, the channel counts as unused and the colours show: the first of the
        // two cases below expects red throughout, the second expects white where alpha is 0.
        BmpFields s;
        s.bitCount = 32;
        s.compression = 6;
        // One 32-bit little-endian mask per channel, which makes the stored order of a pixel blue,
        // green, red, alpha.
        s.table = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
        s.pixels = std::move(pixels);
        return s;
    };
    // kPixels24 stores red and green first, then blue and white. Read bottom-up that is "BW" over
    // "RG"; with height -2 the same bytes read top-down as "RG" over "BW".
    const BmpCase cases[] = {
        {"valid 24-bit", with([](BmpFields&) {}), Art{"BW", "RG"}},
        {"top-down", with([](BmpFields& s) { s.height = -2; }), Art{"RG", "BW"}},
        {"core header", with([](BmpFields& s) { s.headerSize = 12; }), Art{"BW", "RG"}},
        {"zero width", with([](BmpFields& s) { s.width = 0; }), std::nullopt},
        {"zero height", with([](BmpFields& s) { s.height = 0; }), std::nullopt},
        {"negative width", with([](BmpFields& s) { s.width = -2; }), std::nullopt},
        {"height INT_MIN", with([](BmpFields& s) { s.height = INT_MIN; }), std::nullopt},
        {"width beyond the side limit", with([](BmpFields& s) { s.width = 100000; }), std::nullopt},
        {"size beyond the pixel limit", with([](BmpFields& s) { s.width = s.height = 30000; }),
         std::nullopt},
        {"large size, few bytes", with([](BmpFields& s) {
             // At 24 bits this size needs 8192 * 3 * 4096 bytes, about 100 million, while the file
             // brings 16 bytes of pixels.
             s.width = 8192;
             s.height = 4096;
         }),
         std::nullopt},
        {"rows one byte short", with([](BmpFields& s) { s.pixels.pop_back(); }), std::nullopt},
        {"7 bits per pixel", with([](BmpFields& s) { s.bitCount = 7; }), std::nullopt},
        {"0 bits per pixel", with([](BmpFields& s) { s.bitCount = 0; }), std::nullopt},
        {"embedded JPEG", with([](BmpFields& s) { s.compression = 4; }), std::nullopt},
        {"unknown compression", with([](BmpFields& s) { s.compression = 99; }), std::nullopt},
        {"header size 13", with([](BmpFields& s) { s.headerSize = 13; }), std::nullopt},
        {"header size beyond the file", with([](BmpFields& s) {
             s.headerSize = 1000;
             s.pixels.clear();
         }),
         std::nullopt},
        {"pixel offset beyond the file", with([](BmpFields& s) { s.pixelOffset = 5000; }),
         Art{"BW", "RG"}},
        {"pixel offset inside the header", with([](BmpFields& s) { s.pixelOffset = 20; }),
         Art{"BW", "RG"}},
        {"index beyond the colour table", with([](BmpFields& s) {
             // Entry 0 is white and entry 1 red. The indices 2 and 255 have no entry and must come
             // out black, not as whatever lies behind the table.
             s.bitCount = 8;
             s.coloursUsed = 2;
             s.table = kTwoColours;
             s.pixels = {2, 255, 0, 0, 0, 1, 0, 0};  // bottom row: 2, 255; top row: 0, 1
         }),
         Art{"WR", ".."}},
        {"1 bit with two colours", with([](BmpFields& s) {
             // The highest bit is the leftmost pixel. 0x40 starts with the bits 0 and 1, giving
             // white and red in the bottom row; 0x80 starts with 1 and 0, giving red and white in
             // the top row.
             s.bitCount = 1;
             s.table = kTwoColours;
             s.pixels = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
         }),
         Art{"RW", "WR"}},
        {"colour table truncated", with([](BmpFields& s) {
             // 256 entries of 4 bytes would take 1024 bytes, but the file ends after 8.
             s.bitCount = 8;
             s.table = kTwoColours;  // 256 entries declared by coloursUsed 0
             s.pixels.clear();
         }),
         std::nullopt},
        {"1000 colours declared", with([](BmpFields& s) {
             // All 4000 bytes of the table are there and enough pixels follow, so the refusal is
             // for the count: an 8-bit index reaches no more than 256 entries.
             s.bitCount = 8;
             s.coloursUsed = 1000;
             s.table.assign(4000, 0);
         }),
         std::nullopt},
        {"bit fields with empty masks", with([](BmpFields& s) {
             // With compression 3 the table holds three masks of 4 bytes. A mask without bits
             // selects nothing, so its channel has to be 0 instead of leading to an endless search
             // for the lowest bit or a division by zero.
             s.bitCount = 32;
             s.compression = 3;
             s.table.assign(12, 0);
             s.pixels.assign(16, 0xFF);
         }),
         Art{"..", ".."}},
        {"bit fields with full masks", with([](BmpFields& s) {
             // The red mask covers all 32 bits, so 0xFFFFFFFF has to be scaled to 255 without
             // overflowing. Green and blue have no bits, which leaves pure red.
             s.bitCount = 32;
             s.compression = 3;
             s.table = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
             s.pixels.assign(16, 0xFF);
         }),
         Art{"RR", "RR"}},
        {"alpha mask with every alpha 0 is opaque",
         alphaMasked({0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0}),
         Art{"RR", "RR"}},
        {"alpha mask in use",
         alphaMasked({0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0}),
         Art{"BW", "WR"}},
        {"bit fields with 24 bits per pixel", with([](BmpFields& s) {
             // The bit count stays at its default of 24, while bit fields are defined for 16 and
             // 32 bits.
             s.compression = 3;
             s.table.assign(12, 0xFF);
         }),
         std::nullopt},
    };
    for (const BmpCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap b = DecodeBmp(MakeBmp(c.fields));
        if (c.expected) {
            EXPECT_EQ(ToArt(b), *c.expected);
        } else {
            EXPECT_TRUE(b.IsEmpty());
        }
    }
}

// A run-length BMP (RLE8, or RLE4 for 4 bits per pixel) over kTwoColours.
BmpFields RunLengthFields(int32_t width, int32_t height, Bytes data, uint16_t bits = 8) {
    BmpFields s;
    s.width = width;
    s.height = height;
    s.bitCount = bits;
    // 1 is RLE8 and 2 is RLE4, so any bit count other than 8 is declared as RLE4.
    s.compression = bits == 8 ? 1 : 2;
    // Only the indices 0 (white) and 1 (red) have a colour, although 4 or 8 bits could express
    // more.
    s.coloursUsed = 2;
    s.table = kTwoColours;
    s.pixels = std::move(data);
    return s;
}

// The data consists of byte pairs, a count and the index to repeat. A count of 0 starts a command:
// 0 ends the line, 1 ends the picture, 2 moves right and up by the next two bytes, and a larger
// number announces that many literal indices, padded to an even length.
TEST(HostileInputTest, BmpRunLengthDataStaysInsideThePicture) {
    auto rle = [](int32_t width, int32_t height, Bytes data, uint16_t bits = 8) {
        return MakeBmp(RunLengthFields(width, height, std::move(data), bits));
    };
    // A run of 200 in a row of 3 stops at the right edge and does not spill into the next row,
    // which keeps colour 0. Data that ends between two commands gives the picture so far; data
    // that ends inside a command is refused. In the 4-bit case 0x10 alternates the indices 1 and
    // 0, giving "RWRW".
    const FileCase cases[] = {
        // Bottom row: 3 x index 1; end of line; top row: absolute run 0 1 0 (padded).
        {"runs and absolute", rle(3, 2, {3, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1}), Art{"WRW", "RRR"}},
        {"run longer than the row", rle(3, 2, {200, 1, 0, 1}), Art{"WWW", "RRR"}},
        {"delta far outside", rle(3, 2, {0, 2, 250, 250, 5, 1, 0, 1}), Art{"WWW", "WWW"}},
        {"no end marker", rle(3, 2, {2, 1}), Art{"WWW", "RRW"}},
        {"absolute run past the data", rle(3, 2, {0, 40, 1, 1}), std::nullopt},
        {"delta cut short", rle(3, 2, {0, 2, 1}), std::nullopt},
        {"4-bit runs", rle(4, 1, {4, 0x10, 0, 1}, 4), Art{"RWRW"}},
        {"top-down run length",
         [&] {
             Bytes f = rle(3, 2, {3, 1, 0, 1});
             // The height field is at 14 + 4 + 4 = 22, behind the file header, the header size and
             // the width. Run-length data is defined for bottom-up pictures only, so a negative
             // height has to be refused.
             Set32(f, 22, static_cast<uint32_t>(-2));
             return f;
         }(),
         std::nullopt},
    };
    ExpectDecoded(cases, DecodeBmp);
}

TEST(HostileInputTest, RunLengthPictureLargerThanItsDataKeepsItsSize) {
    // From the fuzzer: a few hundred bytes declaring 4108 x 2177 with RLE4. The
    // picture is made at its declared size (within the limits); what the data
    // does not reach shows colour 0 of the table.
    BmpFields s = RunLengthFields(4108, 2177, {4, 0x11, 0, 0, 0, 2, 1, 3, 2, 0x01}, 4);
    // Red takes the place of entry 0, so that pixels the data does not reach show as red and stand
    // out from the white runs.
    s.table = {0, 0, 255, 0, 255, 255, 255, 0};  // red, white
    const Bitmap b = DecodeBmp(MakeBmp(s));
    ASSERT_EQ(b.Width(), 4108);
    ASSERT_EQ(b.Height(), 2177);
    // GetPixel counts rows from the top, so the bottom row is 2177 - 1 = 2176. The end of line
    // leads to row 1 from the bottom and the delta adds 3, which makes row 4, or 2176 - 4 = 2172
    // from the top.
    EXPECT_EQ(b.GetPixel(3, 2176), 0xFFFFFFu);  // the run of 4 in the bottom row
    EXPECT_EQ(b.GetPixel(4, 2176), 0x0000FFu);
    // After the delta (1, 3) from row 1: a run of 2 alternating indices 0 and 1.
    EXPECT_EQ(b.GetPixel(1, 2172), 0x0000FFu);
    // The run starts at x = 1 after the delta. The byte 0x01 gives index 0 there and index 1 here,
    // so this pixel is white, and the run ends before x = 3.
    EXPECT_EQ(b.GetPixel(2, 2172), 0xFFFFFFu);
    EXPECT_EQ(b.GetPixel(3, 2172), 0x0000FFu);
    EXPECT_EQ(b.GetPixel(0, 0), 0x0000FFu);
}

// ---------------------------------------------------------------- PNG

void FixPngCrc(Bytes& png, size_t chunkStart) {
    // Reads the length back from the chunk, so it must be in place before the call, along with the
    // data and four bytes of room for the checksum.
    const uint32_t length =
        static_cast<uint32_t>(png[chunkStart] << 24 | png[chunkStart + 1] << 16 |
                              png[chunkStart + 2] << 8 | png[chunkStart + 3]);
    // The checksum covers the type and the data but not the length field. It therefore starts 4
    // bytes into the chunk, spans 4 + length bytes and is stored behind them at 8 + length.
    const uLong crc = crc32(0, png.data() + chunkStart + 4, 4 + length);
    Set32BigEndian(png, chunkStart + 8 + length, static_cast<uint32_t>(crc));
}

// Writes length, type and data, then makes room for the checksum before FixPngCrc fills it in;
// that order is needed because FixPngCrc finds its place from the stored length. Empty data gives
// a chunk of 12 bytes, as for IEND.
void AppendChunk(Bytes& png, const char* type, const Bytes& data) {
    const size_t start = png.size();
    png.resize(start + 4);
    Set32BigEndian(png, start, static_cast<uint32_t>(data.size()));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    png.resize(png.size() + 4);
    FixPngCrc(png, start);
}

// A PNG made chunk by chunk: IHDR fields, a palette and raw (unfiltered) rows.
Bytes MakePng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
              const Bytes& palette, const Bytes& rows) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The last three of the 13 bytes stay 0, which selects the standard compression and filter
    // methods and no interlacing.
    Bytes ihdr(13, 0);
    Set32BigEndian(ihdr, 0, width);
    Set32BigEndian(ihdr, 4, height);
    ihdr[8] = depth;
    ihdr[9] = colourType;
    AppendChunk(png, "IHDR", ihdr);
    // An empty palette leaves the chunk out altogether, which the case "palette missing" relies
    // on.
    if (!palette.empty())
        AppendChunk(png, "PLTE", palette);
    // compressBound gives the largest size the result can have; compress then puts the real size
    // into the same variable, and the buffer is cut to it. The rows are not checked against the
    // declared height, so a case can supply too few. Each row starts with its filter byte: {0, 1,
    // 0} is filter 0 followed by the indices 1 and 0.
    uLongf size = compressBound(rows.size());
    Bytes idat(size);
    compress(idat.data(), &size, rows.data(), rows.size());
    idat.resize(size);
    AppendChunk(png, "IDAT", idat);
    AppendChunk(png, "IEND", {});
    return png;
}

TEST(HostileInputTest, PngHeadersAndChunksAreChecked) {
    const Bytes valid = EncodePng(FromArt({"RG", "BW"}));
    constexpr size_t kIhdr = 8;  // the IHDR chunk starts after the signature
    // field counts from the start of the IHDR data: 0 is the width, 4 the height, 8 the bit depth
    // and 9 the colour type. The checksum is renewed so that the decoder gets as far as the
    // changed value; with the old one it could refuse the file for the checksum alone, which just
    // one case wants.
    auto patched = [&](size_t field, Bytes value, bool fixCrc = true) {
        Bytes b = valid;
        std::copy(value.begin(), value.end(), b.begin() + kIhdr + 8 + field);
        if (fixCrc)
            FixPngCrc(b, kIhdr);
        return b;
    };
    const Bytes redWhite = {255, 0, 0, 255, 255, 255};
    // The bytes 0, 0x10, 0, 0 are a width of 1048576, and 0, 0, 0x75, 0x30 are 30000, so the pixel
    // limit meets 900 million pixels. Cutting 20 bytes off the end removes the 12 bytes of IEND
    // and reaches into the chunk before it. Filter 9 is unknown because PNG defines 0 to 4.
    const FileCase cases[] = {
        {"valid", valid, Art{"RG", "BW"}},
        {"zero width", patched(0, {0, 0, 0, 0}), std::nullopt},
        {"width beyond the side limit", patched(0, {0, 0x10, 0, 0}), std::nullopt},
        {"size beyond the pixel limit", patched(0, {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30}),
         std::nullopt},
        {"bit depth 3", patched(8, {3}), std::nullopt},
        {"colour type 5", patched(9, {5}), std::nullopt},
        {"header checksum wrong", patched(0, {0, 0, 0, 3}, false), std::nullopt},
        {"image data cut short", Bytes(valid.begin(), valid.end() - 20), std::nullopt},
        {"palette image", MakePng(2, 1, 8, 3, redWhite, {0, 1, 0}), Art{"WR"}},
        {"palette missing", MakePng(2, 1, 8, 3, {}, {0, 1, 0}), std::nullopt},
        // Indices 2 and 255 have no palette entry; libpng shows them black, the
        // Windows Imaging Component white (both a picture of the right size).
        {"index beyond the palette", MakePng(3, 1, 8, 3, redWhite, {0, 0, 2, 255}),
         Art{gfx_test::kForeignReader ? "R.." : "RWW"}},
        {"rows missing", MakePng(2, 2, 8, 3, redWhite, {0, 1, 0}), std::nullopt},
        {"unknown filter", MakePng(2, 1, 8, 3, redWhite, {9, 1, 0}), std::nullopt},
    };
    ExpectDecoded(cases, DecodePng);
}

// ---------------------------------------------------------------- GIF

TEST(HostileInputTest, GifFramesAndColourMapsAreChecked) {
    // The 2 x 2 picture "RG", "BW" as giflib writes it: a 4-entry global map,
    // then the frame. Fixed bytes, so that the cases below patch the same
    // layout whichever encoder the platform has (the encoders' own output is
    // read back in codec_test).
    const Bytes valid = {0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x02, 0x00, 0x02, 0x00, 0xF1,
                         0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF,
                         0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02,
                         0x00, 0x00, 0x02, 0x03, 0x44, 0x34, 0x05, 0x00, 0x3B};
    // Shows first that the platform's own encoder and decoder agree on this picture.
    ASSERT_EQ(DecodeGif(EncodeGif(FromArt({"RG", "BW"}))), FromArt({"RG", "BW"}));
    constexpr size_t kScreen = 6;
    // The signature takes 6 bytes, the screen descriptor 7 and the colour map 4 * 3, so the frame
    // starts at 25. From there the left edge is at + 1, the width at + 5, the height at + 7 and
    // the code size at + 10. The next line stops the test if the fixed bytes no longer match these
    // offsets.
    const size_t frame = 13 + 3 * 4;
    ASSERT_EQ(valid[frame], 0x2C);
    auto with = [&](auto change) {
        Bytes b = valid;
        change(b);
        return b;
    };
    // A screen of size 0 takes the size of the frame. What the frame does not cover is white:
    // moved right by 1, its left column of red and blue lands in the right column of the screen,
    // giving "WR" over "WB".
    const FileCase cases[] = {
        {"valid", valid, Art{"RG", "BW"}},
        {"screen size 0", with([&](Bytes& b) { Set32(b, kScreen, 0); }), Art{"RG", "BW"}},
        {"frame beyond the side limit", with([&](Bytes& b) { Set16(b, frame + 5, 40000); }),
         std::nullopt},
        {"frame beyond the pixel limit", with([&](Bytes& b) {
             // 64 million pixels in all, so this case is about the product, where the one before
             // it has a single side of 40000.
             Set16(b, frame + 5, 8000);
             Set16(b, frame + 7, 8000);
         }),
         std::nullopt},
        {"frame larger than its data", with([&](Bytes& b) { Set16(b, frame + 5, 4); }),
         std::nullopt},
        {"frame placed off the screen", with([&](Bytes& b) { Set16(b, frame + 1, 100); }),
         Art{"WW", "WW"}},
        {"frame half off the screen", with([&](Bytes& b) { Set16(b, frame + 1, 1); }),
         Art{"WR", "WB"}},
        {"no colour map", with([&](Bytes& b) {
             // Clears the bit that announces the global colour map and removes its 12 bytes, so
             // that the frame still follows directly. The frame has no map of its own, which
             // leaves its indices without any colours.
             b[kScreen + 4] &= 0x7F;
             b.erase(b.begin() + 13, b.begin() + 13 + 12);
         }),
         std::nullopt},
        // A two-entry map while the pixels use indices 0..3: 2 and 3 show black
        // (white through the Windows Imaging Component).
        {"indices beyond the colour map", with([&](Bytes& b) {
             // The low three bits give the map size as 2 to the power of n + 1, so 0 means two
             // entries. Red and green stay, and the last 6 bytes of the map go.
             b[kScreen + 4] = static_cast<uint8_t>(b[kScreen + 4] & 0xF8);
             b.erase(b.begin() + 13 + 6, b.begin() + 13 + 12);
         }),
         Art{"RG", gfx_test::kForeignReader ? ".." : "WW"}},
        {"code size 13", with([&](Bytes& b) { b[frame + 10] = 13; }), std::nullopt},
        {"cut inside the frame data",
         Bytes(valid.begin(), valid.begin() + static_cast<long>(frame) + 12), std::nullopt},
        {"no frame at all", with([&](Bytes& b) {
             // Cuts off everything from the frame on and puts the end mark 0x3B back, which leaves
             // a properly ended file with nothing to show.
             b.resize(frame);
             b.push_back(0x3B);
         }),
         std::nullopt},
        {"unknown record", with([&](Bytes& b) { b[frame] = 0x99; }), std::nullopt},
    };
    ExpectDecoded(cases, DecodeGif);
}

// ---------------------------------------------------------------- TIFF

// Rewrites the value of one tag of the first directory of a little-endian TIFF.
Bytes PatchTiffTag(Bytes tiff, uint16_t tag, uint32_t value) {
    // Bytes 4 to 7 of the header give the position of the directory. It starts with a 16-bit count
    // of entries, followed by 12 bytes per entry: tag, type, number of values, and the value at +
    // 8.
    const uint32_t ifd =
        static_cast<uint32_t>(tiff[4] | tiff[5] << 8 | tiff[6] << 16 | tiff[7] << 24);
    const uint16_t count = static_cast<uint16_t>(tiff[ifd] | tiff[ifd + 1] << 8);
    for (uint16_t k = 0; k < count; ++k) {
        const size_t entry = ifd + 2 + 12 * size_t{k};
        if ((tiff[entry] | tiff[entry + 1] << 8) != tag)
            continue;
        const uint16_t type = static_cast<uint16_t>(tiff[entry + 2] | tiff[entry + 3] << 8);
        // Type 3 is a 16-bit number, kept in the first two of the four value bytes. The other
        // types are written as 32 bits.
        if (type == 3) {
            Set16(tiff, entry + 8, value);
        } else {
            Set32(tiff, entry + 8, value);
        }
        return tiff;
    }
    // Marks the test as failed without ending it, so a missing tag is reported by number and the
    // other cases still run.
    ADD_FAILURE() << "tag " << tag << " not found";
    return tiff;
}

TEST(HostileInputTest, TiffDirectoriesAreChecked) {
    const Bytes valid = EncodeTiff(FromArt({"RG", "BW"}));
    // PatchTiffTag reads and writes its numbers little-endian, which holds only for a file that
    // starts with 'I'.
    ASSERT_EQ(valid[0], 'I');
    const FileCase cases[] = {
        {"valid", valid, Art{"RG", "BW"}},
        {"zero width", PatchTiffTag(valid, 256, 0), std::nullopt},
        {"size beyond the pixel limit", PatchTiffTag(PatchTiffTag(valid, 256, 70000), 257, 70000),
         std::nullopt},
        {"strip beyond the file", PatchTiffTag(valid, 273, 1u << 30), std::nullopt},
        {"3 bits per sample", PatchTiffTag(valid, 258, 3), std::nullopt},
        {"unknown compression", PatchTiffTag(valid, 259, 999), std::nullopt},
        {"unknown photometric", PatchTiffTag(valid, 262, 99), std::nullopt},
        {"directory beyond the file",
         [&] {
             Bytes b = valid;
             // Points the directory at byte 1073741824, far behind the end of this small file.
             Set32(b, 4, 1u << 30);
             return b;
         }(),
         std::nullopt},
        {"header only", Bytes(valid.begin(), valid.begin() + 8), std::nullopt},
    };
    ExpectDecoded(cases, DecodeTiff);
}

// ---------------------------------------------------------------- JPEG

TEST(HostileInputTest, JpegFrameHeadersAreChecked) {
    const Bytes valid = EncodeJpeg(gfx_test::Gradient(40, 24));
    // 0 can stand for "not found" because the search starts at 2, behind the start-of-image
    // marker.
    size_t sof = 0;
    for (size_t k = 2; k + 1 < valid.size(); ++k) {
        if (valid[k] == 0xFF && valid[k + 1] == 0xC0) {
            sof = k;
            break;
        }
    }
    ASSERT_NE(sof, 0u);
    // Behind the two marker bytes come the segment length (2 bytes) and the sample precision (1
    // byte), so the height is at + 5 and the width at + 7. JPEG stores both with the high byte
    // first, and the height before the width.
    auto sized = [&](uint16_t width, uint16_t height) {
        Bytes b = valid;
        b[sof + 5] = static_cast<uint8_t>(height >> 8);
        b[sof + 6] = static_cast<uint8_t>(height);
        b[sof + 7] = static_cast<uint8_t>(width >> 8);
        b[sof + 8] = static_cast<uint8_t>(width);
        return b;
    };
    EXPECT_EQ(DecodeJpeg(valid).Width(), 40);
    EXPECT_TRUE(DecodeJpeg(sized(0, 24)).IsEmpty());
    EXPECT_TRUE(DecodeJpeg(sized(40, 0)).IsEmpty());
    // Both sides fit the 16-bit fields, but together they make about 4.29 billion pixels, more
    // than a signed 32-bit number can count.
    EXPECT_TRUE(DecodeJpeg(sized(65500, 65500)).IsEmpty());
    // Ends right before the frame header, so the decoder never learns a size.
    EXPECT_TRUE(DecodeJpeg(Bytes(valid.begin(), valid.begin() + static_cast<long>(sof))).IsEmpty());
    // Cut inside the scan: libjpeg fills the rest and warns; the picture keeps
    // its size. The Windows Imaging Component may refuse the file instead.
    size_t sos = sof;
    while (sos + 1 < valid.size() && !(valid[sos] == 0xFF && valid[sos + 1] == 0xDA)) ++sos;
    // Makes sure that the cut lies inside the file. If no scan marker was found, the loop stopped
    // at the last byte and this check fails before the range below is built.
    ASSERT_LT(sos + 40, valid.size());
    const Bitmap cut =
        DecodeJpeg(Bytes(valid.begin(), valid.begin() + static_cast<long>(sos + 40)));
    if (gfx_test::kForeignReader || !cut.IsEmpty()) {
        EXPECT_EQ(cut.Width(), 40);
        EXPECT_EQ(cut.Height(), 24);
    }
}

// ---------------------------------------------------------------- ICO

// Every entry is listed as 2 x 2 unless sides says otherwise.
Bytes MakeIco(const std::vector<Bytes>& images, uint16_t declaredCount = 0,
              uint32_t offsetShift = 0, const std::vector<uint8_t>& sides = {}) {
    Bytes b;
    Put16(b, 0);
    Put16(b, 1);
    // 0 stands for the true number of images. Another value is written as it is, without entries
    // to back it, as in the case of 65535 entries.
    Put16(b, declaredCount != 0 ? declaredCount : static_cast<uint16_t>(images.size()));
    // Offsets count from the start of the file: 6 bytes of header and 16 per entry, so with two
    // images the first one starts at 38.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t k = 0; k < images.size(); ++k) {
        const Bytes& image = images[k];
        const uint8_t side = k < sides.size() ? sides[k] : 2;
        b.insert(b.end(), {side, side, 0, 0});
        Put16(b, 1);
        Put16(b, 32);
        Put32(b, static_cast<uint32_t>(image.size()));
        // The shift goes only into the directory; the image data stays where it would be without
        // it.
        Put32(b, offset + offsetShift);
        offset += static_cast<uint32_t>(image.size());
    }
    for (const Bytes& image : images) b.insert(b.end(), image.begin(), image.end());
    return b;
}

// A DIB as icons store it: 24 bits, the height doubled, an AND mask below.
Bytes IconDib(uint8_t maskRowTop, uint8_t maskRowBottom) {
    BmpFields s;
    // Declares 4 rows for a picture of 2: two rows of colour and two rows of mask.
    s.height = 4;
    s.pixels = kPixels24;
    // The mask has one bit per pixel, highest bit leftmost. Its rows are padded to 4 bytes and
    // stored bottom row first, like the colours.
    s.pixels.insert(s.pixels.end(), {maskRowBottom, 0, 0, 0, maskRowTop, 0, 0, 0});
    Bytes file = MakeBmp(s);
    // Icons store the bitmap without the 14 bytes of file header that MakeBmp puts in front.
    return Bytes(file.begin() + 14, file.end());
}

TEST(HostileInputTest, IconDirectoriesAreChecked) {
    // A set mask bit turns its pixel white. In the bottom row 0x80 covers the left pixel, so "RG"
    // becomes "WG"; in the top row 0x40 covers the right one, which is white already. 65535
    // entries would need more than a million bytes of directory, while that file has 6.
    const FileCase cases[] = {
        {"png entry", MakeIco({EncodePng(FromArt({"RG", "BW"}))}), Art{"RG", "BW"}},
        {"bitmap entry with mask", MakeIco({IconDib(0x40, 0x80)}), Art{"BW", "WG"}},
        {"the larger entry wins",
         MakeIco({IconDib(0, 0), EncodePng(FromArt({"RGB", "BWR"}))}, 0, 0, {2, 3}),
         Art{"RGB", "BWR"}},
        {"an unreadable entry is passed over",
         MakeIco({EncodePng(FromArt({"RG", "BW"})),
                  Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}}),
         Art{"RG", "BW"}},
        {"65535 entries declared", MakeIco({}, 65535), std::nullopt},
        {"no entries", MakeIco({}), std::nullopt},
        {"entry beyond the file", MakeIco({IconDib(0, 0)}, 0, 1000), std::nullopt},
        {"entry of 0 bytes", MakeIco({Bytes{}}), std::nullopt},
        {"entry with a bad header", MakeIco({Bytes(40, 0xEE)}), std::nullopt},
    };
    ExpectDecoded(cases, DecodeIco);
}

// ---------------------------------------------------------------- every format

std::vector<std::pair<const char*, Bytes>> ValidSamples() {
    // The files are small because the two tests below decode each of them many times over. The
    // icon carries a PNG and a bitmap entry, and the run-length BMP is added by hand because
    // EncodeBmp writes without compression.
    const Bitmap picture = gfx_test::Blocks(19, 11);
    const BmpFields rle = RunLengthFields(3, 2, {3, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1});
    return {
        {"bmp", EncodeBmp(picture)},   {"png", EncodePng(picture)},
        {"gif", EncodeGif(picture)},   {"tiff", EncodeTiff(picture)},
        {"jpeg", EncodeJpeg(picture)}, {"ico", MakeIco({EncodePng(picture), IconDib(0x40, 0x80)})},
        {"bmp rle", MakeBmp(rle)}};
}

// Compares the size but not the pixels, since a decoder may fill in what the cut took away.
TEST(HostileInputTest, EveryTruncationGivesNothingOrThePictureAtItsSize) {
    for (const auto& [name, bytes] : ValidSamples()) {
        SCOPED_TRACE(name);
        const Bitmap whole = DecodePicture(bytes);
        ASSERT_FALSE(whole.IsEmpty());
        // Tries each length up to 128, where much of the header data lies, and then every seventh
        // to keep the run short.
        for (size_t length = 0; length < bytes.size(); length += length < 128 ? 1 : 7) {
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
            const Bitmap b = DecodePicture(cut);
            if (!b.IsEmpty()) {
                EXPECT_EQ(b.Width(), whole.Width()) << "cut at " << length;
                EXPECT_EQ(b.Height(), whole.Height()) << "cut at " << length;
            }
        }
    }
}

TEST(HostileInputTest, DamagedBytesDecodeTheSameWayEveryTime) {
    // Each byte in turn replaced by a few values; any result must be repeatable
    // (no uninitialised memory shows through) and within the size limits.
    for (const auto& [name, bytes] : ValidSamples()) {
        SCOPED_TRACE(name);
        // Takes the first 64 bytes one by one and every eleventh after that.
        for (size_t at = 0; at < bytes.size(); at += at < 64 ? 1 : 11) {
            // Besides the two extremes, the XOR with 0x55 flips four bits, so this value differs
            // from the original even where the byte was already 0x00 or 0xFF.
            for (uint8_t value :
                 {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(bytes[at] ^ 0x55)}) {
                Bytes damaged = bytes;
                damaged[at] = value;
                const Bitmap first = DecodePicture(damaged);
                EXPECT_EQ(first, DecodePicture(damaged)) << "byte " << at << " = " << int{value};
                if (!first.IsEmpty()) {
                    // Damage to a size field can give another size that is valid, so the result is
                    // held to the general limits and not to the size of the sample.
                    EXPECT_TRUE(IsAcceptableBitmapSize(first.Width(), first.Height()));
                }
            }
        }
    }
}

TEST(HostileInputTest, ShortAndUnknownInputsAreRefusedEverywhere) {
    // Several inputs are little more than a signature, so the format may be recognised and the
    // decoder itself has to notice that nothing usable follows. The blocks of 1000 equal bytes are
    // long enough to fill header fields with extreme values.
    const std::vector<Bytes> inputs = {
        {},
        {0},
        {'B', 'M'},
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
        {0xFF, 0xD8, 0xFF},
        {'G', 'I', 'F', '8', '9', 'a'},
        {'I', 'I', '*', 0},
        {'M', 'M', 0, '*', 0, 0, 0, 8},
        {0, 0, 1, 0, 1, 0},
        Bytes(1000, 0),
        Bytes(1000, 0xFF),
    };
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(input.size());
        EXPECT_TRUE(DecodePicture(input).IsEmpty());
        EXPECT_TRUE(ConvertPicture(input, 5).empty());
        EXPECT_TRUE(PictureToBitmap(input, 0, 0).IsEmpty());
        // Calling each decoder directly confronts it with the signatures of the other formats, so
        // none may count on a check made before it. The list compiles only while all six have the
        // same signature.
        for (auto decode : {DecodeBmp, DecodePng, DecodeJpeg, DecodeGif, DecodeTiff, DecodeIco}) {
            EXPECT_TRUE(decode(input).IsEmpty());
        }
    }
}

}  // namespace
}  // namespace clickvane
