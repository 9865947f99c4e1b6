// PNG reading through libpng (the writer is our own, png_write.cpp). libpng
// reports errors by longjmp; each stage that can fail runs in its own small
// function holding the setjmp and no object with a destructor, so a jump never
// skips C++ clean-up.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "gfx/codec/codec.h"
#include "gfx/codec/pixels.h"

namespace clickvane {
namespace {

// Turns a PNG held in memory into a bitmap of 0x00RRGGBB pixels, with transparency flattened over
// white. DecodePng creates the libpng objects and sets the source and limits, then runs
// ReadHeader, which fixes the output layout and dimensions, and ReadRows, which fills the bitmap.
// Either stage returns false when libpng jumps out of it, and DecodePng then gives an empty
// bitmap.
constexpr png_alloc_size_t kMaxAncillaryChunk = 8u << 20;
constexpr png_uint_32 kMaxAncillaryChunkCount = 1000;

// A read position over the caller's bytes, which are not copied; pos never exceeds size.
struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// libpng requires that an error handler does not return; the jump lands in the setjmp of the stage
// that is running.
[[noreturn]] void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Subtracting keeps the test free of overflow: with size 100 and pos 90, a request for 16
    // exceeds the 10 left and png_error leaves the function.
    if (count > source->size - source->pos)
        png_error(png, "truncated");
    std::memcpy(out, source->data + source->pos, count);
    source->pos += count;
}

bool ReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height,
                bool* hasAlpha) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    *hasAlpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // These calls bring the various colour types and depths to four bytes a pixel in B, G, R
    // order; expanding also turns tRNS into real alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Opaque pictures get a 0 fourth byte, which is already our pixel layout.
    png_set_filler(png, 0x00, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Must follow the transformations, because the row size checked below is that of the
    // transformed output.
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    // Rows are decoded straight into the bitmap, so a width of 100 must mean exactly 400 bytes a
    // row.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(*width) * 4)
        return false;
    return true;
}

bool ReadRows(png_structp png, png_bytepp rows) {
    // Set anew here, as the jump target from ReadHeader died when that function returned.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

}  // namespace

Bitmap DecodePng(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        return Bitmap();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr)
        return Bitmap();
    png_infop info = png_create_info_struct(png);
    // Frees both libpng objects on each return from here on, including the one for a null info.
    struct Guard {
        png_structp* png;
        png_infop* info;
        ~Guard() { png_destroy_read_struct(png, info, nullptr); }
    } guard{&png, &info};
    if (info == nullptr)
        return Bitmap();

    PngSource source{bytes.data(), bytes.size(), 0};
    png_set_read_fn(png, &source, PngRead);
    png_set_user_limits(png, kMaxBitmapSide, kMaxBitmapSide);
    png_set_chunk_malloc_max(png, kMaxAncillaryChunk);
    png_set_chunk_cache_max(png, kMaxAncillaryChunkCount);

    png_uint_32 width = 0, height = 0;
    bool hasAlpha = false;
    if (!ReadHeader(png, info, &width, &height, &hasAlpha))
        return Bitmap();
    if (!IsAcceptableBitmapSize(width, height))
        return Bitmap();
    Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
    if (bitmap.IsEmpty())
        return Bitmap();
    std::vector<png_bytep> rows(height);
    // All row pointers are needed at once because an interlaced picture is filled in several
    // passes.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(bitmap.Row(static_cast<int>(y)));
    if (!ReadRows(png, rows.data()))
        return Bitmap();
    // Half-transparent black, 0x80000000, becomes 0x007F7F7F: each channel is (0 * 128 + 255 * 127
    // + 127) / 255 = 127.
    if (hasAlpha) {
        for (uint32_t& pixel : bitmap.Pixels()) pixel = codec_detail::FlattenBgra(pixel);
    }
    return bitmap;
}

}  // namespace clickvane
