// TIFF through libtiff, on memory instead of files. Diagnostics go to per-file
// handlers that swallow them; the process-wide handlers are silenced once as
// well, for the few messages libtiff raises before a file exists.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "gfx/codec/codec.h"
#include "gfx/codec/pixels.h"

namespace clickvane {
namespace {

constexpr tmsize_t kMaxTiffAllocation = 256 << 20;

struct MemoryFile {
    const uint8_t* readData = nullptr;          // reading
    std::vector<uint8_t>* writeData = nullptr;  // writing
    uint64_t size = 0;
    uint64_t pos = 0;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t count) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->readData == nullptr || count <= 0 || f->pos >= f->size)
        return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), f->size - f->pos);
    std::memcpy(buffer, f->readData + f->pos, n);
    f->pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t count) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->writeData == nullptr || count < 0)
        return -1;
    const uint64_t end = f->pos + static_cast<uint64_t>(count);
    if (end > f->writeData->size())
        f->writeData->resize(end);
    std::memcpy(f->writeData->data() + f->pos, buffer, static_cast<size_t>(count));
    f->pos = end;
    f->size = std::max(f->size, end);
    return count;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = f->pos;
    else if (whence == SEEK_END)
        base = f->size;
    const uint64_t target = base + offset;
    // Reading never goes beyond the data; writing may (the gap is zero-filled).
    if (target < base || (f->readData != nullptr && target > f->size) ||
        target > (uint64_t{1} << 32)) {
        return static_cast<toff_t>(-1);
    }
    f->pos = target;
    return target;
}

int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<MemoryFile*>(h)->size;
}
// Reading maps the bytes we already hold: libtiff is then lenient about strips
// and tiles stored with more bytes than they need, as it is for mapped files.
int MapProc(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->readData == nullptr)
        return 0;
    *base = const_cast<uint8_t*>(f->readData);  // libtiff only reads a mapping opened for reading
    *size = f->size;
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int Swallow(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

void SilenceGlobalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

TIFF* Open(MemoryFile* file, const char* mode) {
    SilenceGlobalHandlers();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Swallow, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Swallow, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
    TIFF* tif = TIFFClientOpenExt("memory", mode, file, ReadProc, WriteProc, SeekProc, CloseProc,
                                  SizeProc, MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

struct TiffCloser {
    TIFF* tif;
    ~TiffCloser() {
        if (tif != nullptr)
            TIFFClose(tif);
    }
};

}  // namespace

Bitmap DecodeTiff(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8)
        return Bitmap();
    MemoryFile file;
    file.readData = bytes.data();
    file.size = bytes.size();
    TiffCloser closer{Open(&file, "r")};
    TIFF* tif = closer.tif;
    if (tif == nullptr)
        return Bitmap();
    uint32_t width = 0, height = 0;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1) {
        return Bitmap();
    }
    if (!IsAcceptableBitmapSize(width, height))
        return Bitmap();
    char message[1024] = {};
    if (TIFFRGBAImageOK(tif, message) != 1)
        return Bitmap();
    Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
    if (bitmap.IsEmpty())
        return Bitmap();
    // libtiff fills 0xAABBGGRR words, top row first with this orientation.
    if (TIFFReadRGBAImageOriented(tif, width, height, bitmap.Pixels().data(), ORIENTATION_TOPLEFT,
                                  1) != 1) {
        return Bitmap();
    }
    // The RGBA interface hands out colours already multiplied by alpha (it
    // premultiplies unassociated alpha itself), so over white is colour + 255 - a.
    for (uint32_t& v : bitmap.Pixels()) {
        const uint32_t a = TIFFGetA(v);
        auto over = [a](uint32_t c) { return std::min<uint32_t>(255, c + 255 - a); };
        v = codec_detail::PixelWord(over(TIFFGetR(v)), over(TIFFGetG(v)), over(TIFFGetB(v)));
    }
    return bitmap;
}

std::vector<uint8_t> EncodeTiff(const Bitmap& bitmap) {
    if (bitmap.IsEmpty())
        return {};
    std::vector<uint8_t> out;
    MemoryFile file;
    file.writeData = &out;
    TiffCloser closer{Open(&file, "w")};
    TIFF* tif = closer.tif;
    if (tif == nullptr)
        return {};
    const uint32_t width = static_cast<uint32_t>(bitmap.Width());
    const uint32_t height = static_cast<uint32_t>(bitmap.Height());
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) == 1 &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) == 1 &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) == 1 &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1 &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0)) == 1;
    if (!ok)
        return {};
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* in = bitmap.Row(static_cast<int>(y));
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(in[x] >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(in[x]);
        }
        if (TIFFWriteScanline(tif, row.data(), y, 0) != 1)
            return {};
    }
    closer.tif = nullptr;
    // TIFFClose writes the directory; a failing flush shows as a missing one.
    if (TIFFFlush(tif) != 1) {
        TIFFClose(tif);
        return {};
    }
    TIFFClose(tif);
    return out;
}

}  // namespace clickvane
