// PNG through libpng. libpng reports errors by longjmp; each stage that can
// fail runs in its own small function holding the setjmp and no object with a
// destructor, so a jump never skips C++ clean-up.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "gfx/codec/codec.h"
#include "gfx/codec/pixels.h"

namespace clickvane {
namespace {

constexpr png_alloc_size_t kMaxAncillaryChunk = 8u << 20;
constexpr png_uint_32 kMaxAncillaryChunkCount = 1000;

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->pos) png_error(png, "truncated");
  std::memcpy(out, source->data + source->pos, count);
  source->pos += count;
}

bool ReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height, bool* hasAlpha) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  *hasAlpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Opaque pictures get a 0 fourth byte, which is already our pixel layout.
  png_set_filler(png, 0x00, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(*width) * 4) return false;
  return true;
}

bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

void PngWrite(png_structp png, png_bytep data, size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}
void PngFlush(png_structp) {}

// The picture's colours in order of first appearance, when there are at
// most 256 of them (empty otherwise). Rows are mapped to indices as they are
// written, so the picture is never held twice.
std::vector<uint32_t> FindPalette(const Bitmap& bitmap) {
  std::vector<uint32_t> colours;
  uint32_t last = 0;
  bool any = false;
  for (const uint32_t pixel : bitmap.Pixels()) {
    const uint32_t colour = pixel & 0x00FFFFFFu;
    if (any && colour == last) continue;
    any = true;
    last = colour;
    if (std::find(colours.begin(), colours.end(), colour) != colours.end()) continue;
    if (colours.size() == 256) return {};
    colours.push_back(colour);
  }
  return colours;
}

// Bits per index for a palette of count colours: 1, 2, 4 or 8.
int IndexDepth(size_t count) {
  if (count <= 2) return 1;
  if (count <= 4) return 2;
  if (count <= 16) return 4;
  return 8;
}

bool WriteRgb(png_structp png, png_infop info, const Bitmap& bitmap, uint8_t* rowBuffer) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.Width()), static_cast<png_uint_32>(bitmap.Height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint32_t* row = bitmap.Row(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      rowBuffer[3 * x] = static_cast<uint8_t>(row[x] >> 16);
      rowBuffer[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
      rowBuffer[3 * x + 2] = static_cast<uint8_t>(row[x]);
    }
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, info);
  return true;
}

// Indices packed most significant first, depth bits each, rows padded to
// whole bytes.
bool WriteIndexed(png_structp png, png_infop info, const Bitmap& bitmap, const std::vector<uint32_t>& palette,
                  const png_color* colours, uint8_t* rowBuffer) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int depth = IndexDepth(palette.size());
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.Width()), static_cast<png_uint_32>(bitmap.Height()),
               depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, static_cast<int>(palette.size()));
  png_write_info(png, info);
  const int width = bitmap.Width();
  const int perByte = 8 / depth;
  const size_t rowBytes = (static_cast<size_t>(width) * depth + 7) / 8;
  uint32_t last = palette[0];
  uint32_t lastIndex = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint32_t* row = bitmap.Row(y);
    std::memset(rowBuffer, 0, rowBytes);
    for (int x = 0; x < width; ++x) {
      const uint32_t colour = row[x] & 0x00FFFFFFu;
      if (colour != last) {
        // Every colour is in the palette: FindPalette saw them all.
        last = colour;
        lastIndex = static_cast<uint32_t>(std::find(palette.begin(), palette.end(), colour) - palette.begin());
      }
      const int shift = 8 - depth * (x % perByte + 1);
      rowBuffer[x / perByte] = static_cast<uint8_t>(rowBuffer[x / perByte] | lastIndex << shift);
    }
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

Bitmap DecodePng(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return Bitmap();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return Bitmap();
  png_infop info = png_create_info_struct(png);
  struct Guard {
    png_structp* png;
    png_infop* info;
    ~Guard() { png_destroy_read_struct(png, info, nullptr); }
  } guard{&png, &info};
  if (info == nullptr) return Bitmap();

  PngSource source{bytes.data(), bytes.size(), 0};
  png_set_read_fn(png, &source, PngRead);
  png_set_user_limits(png, kMaxBitmapSide, kMaxBitmapSide);
  png_set_chunk_malloc_max(png, kMaxAncillaryChunk);
  png_set_chunk_cache_max(png, kMaxAncillaryChunkCount);

  png_uint_32 width = 0, height = 0;
  bool hasAlpha = false;
  if (!ReadHeader(png, info, &width, &height, &hasAlpha)) return Bitmap();
  if (!IsAcceptableBitmapSize(width, height)) return Bitmap();
  Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
  if (bitmap.IsEmpty()) return Bitmap();
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(bitmap.Row(static_cast<int>(y)));
  if (!ReadRows(png, rows.data())) return Bitmap();
  if (hasAlpha) {
    for (uint32_t& pixel : bitmap.Pixels()) pixel = codec_detail::FlattenBgra(pixel);
  }
  return bitmap;
}

std::vector<uint8_t> EncodePng(const Bitmap& bitmap) {
  if (bitmap.IsEmpty()) return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  struct Guard {
    png_structp* png;
    png_infop* info;
    ~Guard() { png_destroy_write_struct(png, info); }
  } guard{&png, &info};
  if (info == nullptr) return {};

  std::vector<uint8_t> out;
  std::vector<uint8_t> rowBuffer(static_cast<size_t>(bitmap.Width()) * 3);
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  // A picture of few colours (a symbol, or one with a logo or fill of few
  // colours) is written with a palette: the same pixels in far fewer bytes.
  const std::vector<uint32_t> palette = FindPalette(bitmap);
  if (palette.empty()) {
    if (!WriteRgb(png, info, bitmap, rowBuffer.data())) return {};
    return out;
  }
  std::vector<png_color> colours(palette.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    const uint32_t c = palette[i];
    colours[i] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
  }
  if (!WriteIndexed(png, info, bitmap, palette, colours.data(), rowBuffer.data())) return {};
  return out;
}

}  // namespace clickvane
