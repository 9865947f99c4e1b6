// GIF through giflib. giflib reports errors by return codes and never prints.
// Decoding walks the records itself instead of DGifSlurp, so that a frame
// header with huge dimensions is refused before anything is allocated for it.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/codec/codec.h"
#include "gfx/codec/pixels.h"

namespace clickvane {
namespace {

// Cursor over bytes it does not own. pos never exceeds size, which keeps the subtraction in
// ReadGif from wrapping around.
struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int ReadGif(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (count <= 0)
        return 0;
    // Near the end this hands over fewer bytes than asked, and 0 once all are used; giflib takes
    // the short count as a read error, which is how truncated files are noticed.
    const size_t n = std::min(static_cast<size_t>(count), source->size - source->pos);
    std::memcpy(out, source->data + source->pos, n);
    source->pos += n;
    return static_cast<int>(n);
}

// UserData is a byte vector here, not the GifSource that ReadGif expects, so each callback must
// stay paired with its own open call.
int WriteGif(GifFileType* gif, const GifByteType* data, int count) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + count);
    return count;
}

// Closes the handle on every return path. The decoder flag must match how the handle was opened,
// since giflib has separate close functions; a null gif means there is nothing to close.
struct GifCloser {
    GifFileType* gif;
    bool decoder;
    ~GifCloser() {
        int error = 0;
        if (gif != nullptr) {
            if (decoder)
                DGifCloseFile(gif, &error);
            else
                EGifCloseFile(gif, &error);
        }
    }
};

// Row of the picture that the k-th decoded line of an interlaced frame fills.
int InterlacedRow(int k, int height) {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        // Rounded-up count of the rows in this pass. For height 10 the passes hold 2, 1, 2 and 5
        // rows; line k = 3 skips the first two passes (3 - 2 - 1 = 0) and lands on row 2. The
        // height test gives 0 for frames too short to reach the pass's first row.
        const int rows =
            height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (k < rows)
            return kStart[pass] + k * kStep[pass];
        k -= rows;
    }
    return -1;
}

// Draws the first frame onto a canvas of the logical screen's size (of the
// frame's own size, at the origin, when the screen size is 0); returns the
// empty bitmap on any read error or when there is no frame.
Bitmap DecodeFirstFrame(GifFileType* gif) {
    // Lives outside the loop because the graphics control extension is a record of its own, read
    // before the image it applies to. The initial value is negative, so it fails the range test
    // further down.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return Bitmap();
        if (type == TERMINATE_RECORD_TYPE)
            return Bitmap();
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return Bitmap();
            // block[0] is the length of the sub-block and its data starts at block + 1.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks have to be read up to the null one, or the next record type
            // would be taken from the middle of this extension.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return Bitmap();
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return Bitmap();
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return Bitmap();
        const GifImageDesc desc = gif->Image;
        if (!IsAcceptableBitmapSize(desc.Width, desc.Height))
            return Bitmap();
        // The frame's own colour map wins over the screen's. Both belong to gif and are released
        // when it is closed.
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (map == nullptr || map->Colors == nullptr)
            return Bitmap();

        const bool hasScreen = gif->SWidth > 0 && gif->SHeight > 0;
        Bitmap canvas(hasScreen ? gif->SWidth : desc.Width, hasScreen ? gif->SHeight : desc.Height,
                      0xFFFFFF);
        // The screen size is a separate pair of numbers from the file, not covered by the check of
        // the frame size above.
        if (canvas.IsEmpty())
            return Bitmap();
        const int left = hasScreen ? desc.Left : 0;
        const int top = hasScreen ? desc.Top : 0;

        // Indices beyond the colour map show black; the transparent index shows
        // what is under it (white).
        uint32_t table[256] = {};
        // Both tables have 256 entries because a GifPixelType is one byte, so whatever line[x]
        // holds is a valid index.
        bool seeThrough[256] = {};
        for (int k = 0; k < map->ColorCount && k < 256; ++k) {
            table[k] = codec_detail::PixelWord(map->Colors[k].Red, map->Colors[k].Green,
                                               map->Colors[k].Blue);
        }
        if (transparent >= 0 && transparent < 256)
            seeThrough[transparent] = true;

        std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
        for (int k = 0; k < desc.Height; ++k) {
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
                return Bitmap();
            const int row = desc.Interlace ? InterlacedRow(k, desc.Height) : k;
            const int y = top + row;
            if (row < 0 || y >= canvas.Height())
                continue;
            uint32_t* out = canvas.Row(y);
            for (int x = 0; x < desc.Width; ++x) {
                const int cx = left + x;
                // The format stores frame offsets as unsigned 16-bit numbers, so only the right
                // edge needs a test, and once past it the rest of the line is too.
                if (cx >= canvas.Width())
                    break;
                if (!seeThrough[line[x]])
                    out[cx] = table[line[x]];
            }
        }
        return canvas;
    }
}

}  // namespace

Bitmap DecodeGif(std::span<const uint8_t> bytes) {
    if (bytes.size() < 6 || std::memcmp(bytes.data(), "GIF", 3) != 0)
        return Bitmap();
    GifSource source{bytes.data(), bytes.size(), 0};
    int error = 0;
    // closer is declared after source, so it is destroyed first and giflib never holds a pointer
    // to a dead source.
    GifCloser closer{DGifOpen(&source, ReadGif, &error), true};
    if (closer.gif == nullptr)
        return Bitmap();
    return DecodeFirstFrame(closer.gif);
}

std::vector<uint8_t> EncodeGif(const Bitmap& bitmap) {
    if (bitmap.IsEmpty())
        return {};
    const size_t count = bitmap.Pixels().size();
    std::vector<GifPixelType> indices;
    std::vector<GifColorType> palette;
    // The exact palette when there are at most 256 colours, otherwise giflib's
    // quantiser below.
    std::vector<uint32_t> colours;
    // indices must have room for count entries even when this returns false, because the quantiser
    // writes through indices.data() and nothing resizes it in between.
    const bool exact = codec_detail::ExactPalette(bitmap.Pixels(), indices, colours);
    for (const uint32_t colour : colours) {
        palette.push_back(GifColorType{static_cast<GifByteType>(colour >> 16),
                                       static_cast<GifByteType>(colour >> 8),
                                       static_cast<GifByteType>(colour)});
    }
    if (!exact) {
        // GifQuantizeBuffer takes each colour channel as a separate plane, so the packed pixels
        // are split first.
        std::vector<GifByteType> red(count), green(count), blue(count);
        for (size_t k = 0; k < count; ++k) {
            const uint32_t pixel = bitmap.Pixels()[k];
            red[k] = static_cast<GifByteType>(pixel >> 16);
            green[k] = static_cast<GifByteType>(pixel >> 8);
            blue[k] = static_cast<GifByteType>(pixel);
        }
        int size = 256;
        palette.assign(256, GifColorType{0, 0, 0});
        if (GifQuantizeBuffer(static_cast<unsigned>(bitmap.Width()),
                              static_cast<unsigned>(bitmap.Height()), &size, red.data(),
                              green.data(), blue.data(), indices.data(),
                              palette.data()) == GIF_ERROR) {
            return {};
        }
    }
    // giflib wants a power-of-two colour map of at least two entries.
    size_t mapSize = 2;
    while (mapSize < palette.size()) mapSize *= 2;
    // Five colours give a map of 8 with three black entries at the end, and a single colour a map
    // of 2. No index refers to the padding.
    palette.resize(mapSize, GifColorType{0, 0, 0});

    std::vector<uint8_t> out;
    int error = 0;
    // out is declared before closer because closing the encoder may still write through WriteGif,
    // also on the early returns.
    GifCloser closer{EGifOpen(&out, WriteGif, &error), false};
    GifFileType* gif = closer.gif;
    if (gif == nullptr)
        return {};
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(mapSize), palette.data());
    if (map == nullptr)
        return {};
    // giflib copies the map when the screen descriptor is written, so this one stays ours to free
    // on every path.
    struct MapFree {
        ColorMapObject* map;
        ~MapFree() { GifFreeMapObject(map); }
    } mapFree{map};
    if (EGifPutScreenDesc(gif, bitmap.Width(), bitmap.Height(), 8, 0, map) == GIF_ERROR)
        return {};
    // The null map makes the image use the screen's map, so the screen descriptor has to be
    // written first.
    if (EGifPutImageDesc(gif, 0, 0, bitmap.Width(), bitmap.Height(), false, nullptr) == GIF_ERROR)
        return {};
    for (int y = 0; y < bitmap.Height(); ++y) {
        // The cast comes before the multiplication so that the offset is computed in size_t and
        // not in int.
        if (EGifPutLine(gif, indices.data() + static_cast<size_t>(y) * bitmap.Width(),
                        bitmap.Width()) == GIF_ERROR) {
            return {};
        }
    }
    // Closed by hand because this step finishes the file and its failure must give an empty
    // result, which the destructor could not report. Clearing closer.gif first prevents a second
    // close of the same handle.
    closer.gif = nullptr;
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        return {};
    return out;
}

}  // namespace clickvane
