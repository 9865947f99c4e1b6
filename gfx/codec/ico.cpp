// ICO containers, our own parsing: a directory of images, each a PNG file or a
// device-independent bitmap with an AND mask below its colour rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/bmp.h"
#include "gfx/codec/codec.h"

namespace clickvane {
namespace {

constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
// A directory may list thousands of entries pointing at the same costly data;
// real icons decode at the first or second try.
constexpr size_t kMaxAttempts = 4;

uint32_t Le16(std::span<const uint8_t> b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

struct Entry {
    uint32_t width;  // 0 in the file means 256
    uint32_t height;
    uint32_t bitCount;
    uint32_t size;
    uint32_t offset;
    size_t order;
};

}  // namespace

Bitmap DecodeIco(std::span<const uint8_t> bytes) {
    if (bytes.size() < kDirectorySize)
        return Bitmap();
    const uint32_t type = Le16(bytes, 2);
    const size_t count = Le16(bytes, 4);
    if (Le16(bytes, 0) != 0 || (type != 1 && type != 2) || count == 0)
        return Bitmap();
    if ((bytes.size() - kDirectorySize) / kEntrySize < count)
        return Bitmap();

    std::vector<Entry> entries;
    for (size_t k = 0; k < count; ++k) {
        const size_t at = kDirectorySize + k * kEntrySize;
        Entry e{bytes[at] == 0 ? 256u : bytes[at],
                bytes[at + 1] == 0 ? 256u : bytes[at + 1],
                type == 1 ? Le16(bytes, at + 6) : 0u,
                Le32(bytes, at + 8),
                Le32(bytes, at + 12),
                k};
        if (e.offset < bytes.size() && e.size <= bytes.size() - e.offset && e.size > 0)
            entries.push_back(e);
    }
    // The largest picture first, then the deepest, then directory order; the
    // first that decodes wins.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const uint64_t areaA = uint64_t{a.width} * a.height, areaB = uint64_t{b.width} * b.height;
        if (areaA != areaB)
            return areaA > areaB;
        return a.bitCount > b.bitCount;
    });
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (entries.size() > kMaxAttempts)
        entries.resize(kMaxAttempts);
    for (const Entry& e : entries) {
        const std::span<const uint8_t> image = bytes.subspan(e.offset, e.size);
        Bitmap bitmap = image.size() >= 8 && std::memcmp(image.data(), kPngSignature, 8) == 0
                            ? DecodePng(image)
                            : DecodeDib(image, true);
        if (!bitmap.IsEmpty())
            return bitmap;
    }
    return Bitmap();
}

}  // namespace clickvane
