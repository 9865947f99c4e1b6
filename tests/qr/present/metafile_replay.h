// A strict little player for the WMF and EMF record subsets the exporter
// writes: it checks every size and count field against the bytes, keeps an
// object table, and paints pattern blits onto a canvas so tests can compare
// the picture with the symbol.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace clickvane::testing_metafile {

// Both players fill this in as they go and do not clear it, so use a fresh one for each replay: a
// leftover maxObjects, width or height would upset the closing checks.
struct Replay {
    int width = 0;  // canvas size, grown by the painted rectangles
    int height = 0;
    int fills = 0;
    int maxObjects = 0;
    std::string description;  // EMF description, UTF-16 narrowed, NULs removed
    std::string error;
    std::map<std::pair<int, int>, std::uint32_t> pixels;

    // Unpainted pixels read as 0xFFFFFFFF and not 0, because 0 is a real brush colour, black.
    std::uint32_t At(int x, int y) const {
        auto it = pixels.find({x, y});
        return it == pixels.end() ? 0xFFFFFFFFu : it->second;
    }
    // A later rectangle overwrites an earlier one where they overlap. The canvas grows to the
    // furthest right and bottom edges: left 2 with w 3 paints columns 2 to 4 and makes width at
    // least 5.
    void Paint(std::uint32_t colour, int left, int top, int w, int h) {
        for (int y = top; y < top + h; ++y) {
            for (int x = left; x < left + w; ++x) pixels[{x, y}] = colour;
        }
        if (left + w > width)
            width = left + w;
        if (top + h > height)
            height = top + h;
        ++fills;
    }
};

// Little-endian view of the bytes. It keeps a reference, so the vector must outlive it, and the
// accessors do no bounds check: call Has for the range first.
class Reader {
  public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    // Subtracts only once offset is known to be inside, so huge values cannot wrap round. With 20
    // bytes, offset 18 and n 6 compare 6 with 2 and fail.
    bool Has(size_t offset, size_t n) const {
        return offset <= bytes_.size() && n <= bytes_.size() - offset;
    }
    std::uint32_t U16(size_t offset) const { return bytes_[offset] | (bytes_[offset + 1] << 8); }
    std::uint32_t U32(size_t offset) const { return U16(offset) | (U16(offset + 2) << 16); }
    // The cast to 16 bits comes first so that the sign extends: 0xFFFF becomes -1, not 65535.
    std::int32_t I16(size_t offset) const { return static_cast<std::int16_t>(U16(offset)); }
    std::int32_t I32(size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
    size_t Size() const { return bytes_.size(); }

  private:
    const std::vector<std::uint8_t>& bytes_;
};

inline bool Fail(Replay& replay, std::string message) {
    replay.error = std::move(message);
    return false;
}

// Record sizes are counted in 16-bit words. The declared record maximum and object count can be
// compared only after the loop, once the EOF record is reached.
inline bool ReplayWmf(const std::vector<std::uint8_t>& bytes, Replay& replay) {
    Reader in(bytes);
    if (!in.Has(0, 18))
        return Fail(replay, "short header");
    if (in.U16(0) != 1 || in.U16(2) != 9 || in.U16(4) != 0x0300)
        return Fail(replay, "header fields");
    if (in.U32(6) * 2 != bytes.size())
        return Fail(replay, "mtSize does not match the bytes");
    const int declaredObjects = static_cast<int>(in.U16(10));
    const std::uint32_t declaredMaxRecord = in.U32(12);
    std::map<int, std::uint32_t> objects;  // slot -> brush colour
    std::optional<std::uint32_t> selected;
    std::uint32_t maxRecord = 0;
    size_t offset = 18;
    for (;;) {
        if (!in.Has(offset, 6))
            return Fail(replay, "record header past the end");
        const std::uint32_t words = in.U32(offset);
        const std::uint32_t function = in.U16(offset + 4);
        // Three words is the record header itself; a count of 0 would never move the loop on. The
        // 2ull widens the product so that a large count cannot wrap into range.
        if (words < 3 || !in.Has(offset, words * 2ull))
            return Fail(replay, "bad record size");
        if (words > maxRecord)
            maxRecord = words;
        const size_t p = offset + 6;
        // Handled before the switch, because a break inside the switch would not leave the loop.
        if (function == 0x0000) {
            if (words != 3 || offset + 6 != bytes.size())
                return Fail(replay, "EOF not last");
            break;
        }
        switch (function) {
            case 0x02FC: {  // create brush: lowest free slot
                if (words != 7 || in.U16(p) != 0)
                    return Fail(replay, "brush record");
                // The record carries no index, so brushes must be numbered as later selects and
                // deletes expect: with slots 0, 1 and 2 in use and 1 deleted, the next brush gets
                // 1.
                int slot = 0;
                while (objects.count(slot)) ++slot;
                objects[slot] = in.U32(p + 2);
                if (static_cast<int>(objects.size()) > replay.maxObjects)
                    replay.maxObjects = static_cast<int>(objects.size());
                break;
            }
            case 0x012D: {
                auto it = objects.find(static_cast<int>(in.U16(p)));
                if (words != 4 || it == objects.end())
                    return Fail(replay, "select of a missing object");
                selected = it->second;
                break;
            }
            case 0x01F0:
                if (words != 4 || objects.erase(static_cast<int>(in.U16(p))) != 1)
                    return Fail(replay, "delete of a missing object");
                break;
            case 0x061D: {
                if (words != 9 || in.U32(p) != 0x00F00021)
                    return Fail(replay, "patblt record");
                if (!selected)
                    return Fail(replay, "patblt without a brush");
                // The record stores height, width, top, left in that order, the reverse of what
                // Paint takes, hence the falling offsets.
                replay.Paint(*selected, in.I16(p + 10), in.I16(p + 8), in.I16(p + 6),
                             in.I16(p + 4));
                break;
            }
            default:
                return Fail(replay, "unexpected record " + std::to_string(function));
        }
        offset += words * 2ull;
    }
    if (declaredMaxRecord != maxRecord)
        return Fail(replay, "mtMaxRecord wrong");
    if (declaredObjects != replay.maxObjects)
        return Fail(replay, "mtNoObjects wrong");
    if (!objects.empty())
        return Fail(replay, "objects left alive");
    return true;
}

// Unlike in WMF, sizes are in bytes, brushes carry their own handles, and the header is itself the
// first record, which is why records starts at 1.
inline bool ReplayEmf(const std::vector<std::uint8_t>& bytes, Replay& replay) {
    Reader in(bytes);
    if (!in.Has(0, 108))
        return Fail(replay, "short header");
    const std::uint32_t headerSize = in.U32(4);
    if (in.U32(0) != 1 || in.U32(40) != 0x464D4520 || in.U32(44) != 0x10000)
        return Fail(replay, "header fields");
    if (in.U32(48) != bytes.size())
        return Fail(replay, "nBytes does not match");
    const std::uint32_t declaredRecords = in.U32(52);
    const std::uint32_t handles = in.U16(56);
    const std::uint32_t descriptionChars = in.U32(60);
    const std::uint32_t descriptionOffset = in.U32(64);
    if (!in.Has(descriptionOffset, descriptionChars * 2ull) ||
        descriptionOffset + descriptionChars * 2ull > headerSize) {
        return Fail(replay, "description outside the header");
    }
    // The length test comes first so that the two subtractions cannot wrap below zero.
    if (descriptionChars < 2 || in.U16(descriptionOffset + 2 * (descriptionChars - 1)) != 0 ||
        in.U16(descriptionOffset + 2 * (descriptionChars - 2)) != 0) {
        return Fail(replay, "description not ended by two NULs");
    }
    // Drops just the two closing NULs; a NUL inside the text is kept. The cast keeps the low byte
    // of each character.
    for (std::uint32_t i = 0; i + 2 < descriptionChars; ++i) {
        replay.description += static_cast<char>(in.U16(descriptionOffset + 2 * i));
    }
    const int boundsRight = in.I32(16), boundsBottom = in.I32(20);
    std::map<std::uint32_t, std::uint32_t> objects;
    std::optional<std::uint32_t> selected;
    std::uint32_t records = 1;
    size_t offset = headerSize;
    if (headerSize % 4 != 0)
        return Fail(replay, "header not aligned");
    for (;;) {
        if (!in.Has(offset, 8))
            return Fail(replay, "record header past the end");
        const std::uint32_t type = in.U32(offset);
        const std::uint32_t size = in.U32(offset + 4);
        if (size < 8 || size % 4 != 0 || !in.Has(offset, size))
            return Fail(replay, "bad record size");
        ++records;
        const size_t p = offset + 8;
        if (type == 14) {
            // The last word of the record repeats its size, 20.
            if (size != 20 || offset + size != bytes.size() || in.U32(p + 8) != 20)
                return Fail(replay, "EOF record");
            break;
        }
        switch (type) {
            case 39:
                if (size != 24 || in.U32(p + 4) != 0)
                    return Fail(replay, "brush record");
                // Handle 0 stands for the metafile itself, so with handles at 3 the usable ones
                // are 1 and 2. A handle that is still alive may not be created again.
                if (in.U32(p) == 0 || in.U32(p) >= handles || objects.count(in.U32(p)))
                    return Fail(replay, "brush handle");
                objects[in.U32(p)] = in.U32(p + 8);
                break;
            case 37: {
                auto it = objects.find(in.U32(p));
                if (size != 12 || it == objects.end())
                    return Fail(replay, "select of a missing object");
                selected = it->second;
                break;
            }
            case 40:
                if (size != 12 || objects.erase(in.U32(p)) != 1)
                    return Fail(replay, "delete of a missing object");
                break;
            case 76: {
                if (size != 100 || in.U32(p + 32) != 0x00F00021)
                    return Fail(replay, "bitblt record");
                // These four fields give the offsets and sizes of a source bitmap, which a pure
                // pattern fill does not have.
                for (size_t q = p + 76; q < p + 92; q += 4) {
                    if (in.U32(q) != 0)
                        return Fail(replay, "pattern blit with a source");
                }
                if (!selected)
                    return Fail(replay, "bitblt without a brush");
                const int x = in.I32(p + 16), y = in.I32(p + 20), w = in.I32(p + 24),
                          h = in.I32(p + 28);
                // Record bounds include their last pixel: x 4 and w 3 cover 4 to 6, hence the - 1.
                if (in.I32(p) != x || in.I32(p + 4) != y || in.I32(p + 8) != x + w - 1 ||
                    in.I32(p + 12) != y + h - 1) {
                    return Fail(replay, "record bounds differ from the blit");
                }
                replay.Paint(*selected, x, y, w, h);
                break;
            }
            default:
                return Fail(replay, "unexpected record " + std::to_string(type));
        }
        offset += size;
    }
    if (records != declaredRecords)
        return Fail(replay, "nRecords wrong");
    if (!objects.empty())
        return Fail(replay, "objects left alive");
    // Also inclusive, and measured on the rectangles painted: a width of 10 needs a right bound of
    // 9.
    if (boundsRight != replay.width - 1 || boundsBottom != replay.height - 1)
        return Fail(replay, "header bounds");
    return true;
}

}  // namespace clickvane::testing_metafile
