// PNG writing of our own on zlib (the reading stays with libpng, in the codec
// module): a signature, IHDR, PLTE for an indexed picture, one IDAT holding the
// zlib stream of the rows (filter type 0 on every row), IEND. zlib is loaded
// on the first picture written, so that a program writing no PNG never loads
// it; the chunk checksums are computed here.
#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gfx/codec/codec.h"

namespace clickvane {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kColourTypeRgb = 2;
constexpr uint8_t kColourTypePalette = 3;
constexpr size_t kMaxPaletteSize = 256;

// The three zlib calls the writer makes, from the system's shared zlib.
struct Zlib {
    decltype(&deflateInit2_) init = nullptr;
    decltype(&deflate) run = nullptr;
    decltype(&deflateEnd) end = nullptr;
};

// Null when zlib cannot be loaded.
const Zlib* LoadZlib() {
    static const Zlib* const loaded = []() -> const Zlib* {
        void* library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        static Zlib zlib;
        zlib.init = reinterpret_cast<decltype(&deflateInit2_)>(dlsym(library, "deflateInit2_"));
        zlib.run = reinterpret_cast<decltype(&deflate)>(dlsym(library, "deflate"));
        zlib.end = reinterpret_cast<decltype(&deflateEnd)>(dlsym(library, "deflateEnd"));
        return zlib.init && zlib.run && zlib.end ? &zlib : nullptr;
    }();
    return loaded;
}

// CRC-32 as PNG chunks carry it (the polynomial of ISO 3309, reflected).
constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}();

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
    PutBig32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) {
        out.insert(out.end(), data, data + size);
    }
    PutBig32(out, Crc32(out.data() + start, out.size() - start));
}

// Bits per index for a palette of count colours: 1, 2, 4 or 8.
int IndexDepth(size_t count) {
    if (count <= 2) {
        return 1;
    }
    if (count <= 4) {
        return 2;
    }
    return count <= 16 ? 4 : 8;
}

// The colours in order of first appearance, up to kMaxPaletteSize; the
// pixel-to-index look-up remembers the last colour, as neighbours mostly agree.
class Palette {
  public:
    // False when the colour would be one too many.
    bool Add(uint32_t colour) {
        colour &= 0x00FFFFFFu;
        if (any_ && colour == last_) {
            return true;
        }
        any_ = true;
        last_ = colour;
        lastIndex_ = Find(colour);
        if (lastIndex_ < colours_.size()) {
            return true;
        }
        if (colours_.size() == kMaxPaletteSize) {
            return false;
        }
        colours_.push_back(colour);
        return true;
    }
    // The index of a colour already added.
    uint32_t IndexOf(uint32_t colour) {
        colour &= 0x00FFFFFFu;
        if (!any_ || colour != last_) {
            any_ = true;
            last_ = colour;
            lastIndex_ = Find(colour);
        }
        return static_cast<uint32_t>(lastIndex_);
    }
    const std::vector<uint32_t>& Colours() const { return colours_; }

  private:
    size_t Find(uint32_t colour) const {
        return static_cast<size_t>(std::find(colours_.begin(), colours_.end(), colour) -
                                   colours_.begin());
    }

    std::vector<uint32_t> colours_;
    uint32_t last_ = 0;
    size_t lastIndex_ = 0;
    bool any_ = false;
};

// One zlib stream from rows handed in one by one, at zlib's usual level
// (its best one takes many times as long on the long runs of a symbol's rows
// and gains a few bytes). Memory is kept small: a window of at most 8 KiB
// and a hash table to match, as a picture of a symbol repeats itself within
// a few rows; the whole state fits in a few pages, and a symbol's file comes
// out no larger than with zlib's defaults.
class RowDeflater {
  public:
    explicit RowDeflater(uint64_t totalBytes) : zlib_(LoadZlib()) {
        if (zlib_ == nullptr) {
            return;
        }
        int windowBits = 9;
        while (windowBits < 13 && (uint64_t{1} << windowBits) < totalBytes) {
            ++windowBits;
        }
        const int memLevel = windowBits - 7;
        ok_ = zlib_->init(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, memLevel,
                          Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                          static_cast<int>(sizeof(z_stream))) == Z_OK;
    }
    ~RowDeflater() {
        if (ok_) {
            zlib_->end(&stream_);
        }
    }
    RowDeflater(const RowDeflater&) = delete;
    RowDeflater& operator=(const RowDeflater&) = delete;

    bool Add(const uint8_t* data, size_t size) { return Run(data, size, Z_NO_FLUSH); }
    bool Finish() { return Run(nullptr, 0, Z_FINISH); }
    const std::vector<uint8_t>& Bytes() const { return out_; }

  private:
    bool Run(const uint8_t* data, size_t size, int flush) {
        if (!ok_) {
            return false;
        }
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        std::array<uint8_t, 4096> chunk;
        int rc = Z_OK;
        do {
            stream_.next_out = chunk.data();
            stream_.avail_out = static_cast<uInt>(chunk.size());
            rc = zlib_->run(&stream_, flush);
            if (rc == Z_STREAM_ERROR) {
                ok_ = false;
                return false;
            }
            out_.insert(out_.end(), chunk.data(),
                        chunk.data() + (chunk.size() - stream_.avail_out));
        } while (stream_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        return true;
    }

    const Zlib* zlib_;
    z_stream stream_{};
    std::vector<uint8_t> out_;
    bool ok_ = false;
};

// The whole file around rows that fillRow(y, row) writes after the filter
// byte; rowBytes excludes that byte.
template <typename FillRow>
std::vector<uint8_t> WriteFile(int width, int height, int depth, uint8_t colourType,
                               const std::vector<uint32_t>& palette, size_t rowBytes,
                               FillRow fillRow) {
    std::vector<uint8_t> row(rowBytes + 1, 0);
    RowDeflater deflater(static_cast<uint64_t>(row.size()) * static_cast<uint64_t>(height));
    for (int y = 0; y < height; ++y) {
        row[0] = 0;
        fillRow(y, row.data() + 1);
        if (!deflater.Add(row.data(), row.size())) {
            return {};
        }
    }
    if (!deflater.Finish()) {
        return {};
    }
    std::vector<uint8_t> out(kSignature, kSignature + sizeof kSignature);
    std::vector<uint8_t> header;
    PutBig32(header, static_cast<uint32_t>(width));
    PutBig32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {static_cast<uint8_t>(depth), colourType, 0, 0, 0});
    PutChunk(out, "IHDR", header.data(), header.size());
    if (colourType == kColourTypePalette) {
        std::vector<uint8_t> entries;
        for (const uint32_t c : palette) {
            entries.insert(entries.end(), {static_cast<uint8_t>(c >> 16),
                                           static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
        }
        PutChunk(out, "PLTE", entries.data(), entries.size());
    }
    PutChunk(out, "IDAT", deflater.Bytes().data(), deflater.Bytes().size());
    PutChunk(out, "IEND", nullptr, 0);
    return out;
}

// Source index of target position i for a nearest-neighbour stretch of
// sourceLength onto targetLength (the mapping of StretchBlt).
int64_t SourceIndex(int64_t i, int64_t sourceLength, int64_t targetLength) {
    return ((2 * i + 1) * sourceLength) / (2 * targetLength);
}

// The picture that source stretched to width x height would be, written row
// by row: each target row is made from its source row when that changes, so
// the stretched picture is never held.
std::vector<uint8_t> WriteStretched(const Bitmap& source, int width, int height) {
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        columns[static_cast<size_t>(x)] = static_cast<int>(SourceIndex(x, source.Width(), width));
    }
    auto sourceRow = [&](int y) {
        return static_cast<int>(SourceIndex(y, source.Height(), height));
    };
    Palette palette;
    bool indexed = true;
    for (int y = 0, last = -1; y < height && indexed; ++y) {
        const int sy = sourceRow(y);
        if (sy == last) {
            continue;
        }
        last = sy;
        const uint32_t* in = source.Row(sy);
        for (const int sx : columns) {
            if (!palette.Add(in[sx])) {
                indexed = false;
                break;
            }
        }
    }

    if (!indexed) {
        return WriteFile(width, height, 8, kColourTypeRgb, {}, static_cast<size_t>(width) * 3,
                         [&](int y, uint8_t* out) {
                             const uint32_t* in = source.Row(sourceRow(y));
                             for (const int sx : columns) {
                                 const uint32_t p = in[sx];
                                 *out++ = static_cast<uint8_t>(p >> 16);
                                 *out++ = static_cast<uint8_t>(p >> 8);
                                 *out++ = static_cast<uint8_t>(p);
                             }
                         });
    }
    const int depth = IndexDepth(palette.Colours().size());
    const int perByte = 8 / depth;
    const size_t rowBytes = (static_cast<size_t>(width) * depth + 7) / 8;
    // Consecutive target rows from one source row are the same bytes.
    std::vector<uint8_t> packed(rowBytes);
    int packedRow = -1;
    return WriteFile(width, height, depth, kColourTypePalette, palette.Colours(), rowBytes,
                     [&](int y, uint8_t* out) {
                         const int sy = sourceRow(y);
                         if (sy != packedRow) {
                             packedRow = sy;
                             std::fill(packed.begin(), packed.end(), 0);
                             const uint32_t* in = source.Row(sy);
                             for (int x = 0; x < width; ++x) {
                                 const uint32_t index = palette.IndexOf(in[columns[x]]);
                                 const int shift = 8 - depth * (x % perByte + 1);
                                 packed[x / perByte] |= static_cast<uint8_t>(index << shift);
                             }
                         }
                         std::memcpy(out, packed.data(), rowBytes);
                     });
}

}  // namespace

std::vector<uint8_t> EncodePng(const Bitmap& bitmap) {
    if (bitmap.IsEmpty()) {
        return {};
    }
    return WriteStretched(bitmap, bitmap.Width(), bitmap.Height());
}

std::vector<uint8_t> EncodePngStretched(const Bitmap& source, int width, int height) {
    if (source.IsEmpty() || !IsAcceptableBitmapSize(width, height)) {
        return {};
    }
    return WriteStretched(source, width, height);
}

}  // namespace clickvane
