// JPEG through libjpeg-turbo. Errors arrive by longjmp from our error_exit;
// every stage that can fail runs in a small function holding the setjmp and no
// object with a destructor. Messages and warnings are swallowed.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "gfx/codec/codec.h"
#include "gfx/codec/pixels.h"

namespace clickvane {
namespace {

// Progressive files can hold thousands of tiny scans that each cost a pass over
// the whole coefficient buffer; real encoders write around ten.
constexpr int kMaxScans = 500;
constexpr long kMaxJpegMemory = 512L << 20;

struct JpegErrors {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void SetUpErrors(JpegErrors& errors) {
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ErrorExit;
    errors.pub.emit_message = EmitMessage;
    errors.pub.output_message = OutputMessage;
}

void CheckProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans)
        cinfo->err->error_exit(cinfo);
}

// One libjpeg object (decompress or compress) with our error handler, destroyed
// with all libjpeg allocated for it once the stage functions are done.
template <typename Struct>
struct Job {
    Struct cinfo{};
    JpegErrors errors{};
    bool created = false;

    Job() {
        SetUpErrors(errors);
        cinfo.err = &errors.pub;
    }
    ~Job() {
        if (created)
            jpeg_destroy(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
};

struct Decoder : Job<jpeg_decompress_struct> {
    jpeg_progress_mgr progress{};
    bool cmyk = false;
};

bool StartDecoding(Decoder* d, const uint8_t* data, size_t size) {
    if (setjmp(d->errors.jump))
        return false;
    jpeg_create_decompress(&d->cinfo);
    d->created = true;
    d->cinfo.mem->max_memory_to_use = kMaxJpegMemory;
    d->progress.progress_monitor = CheckProgress;
    d->cinfo.progress = &d->progress;
    jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    if (!IsAcceptableBitmapSize(d->cinfo.image_width, d->cinfo.image_height))
        return false;
    d->cmyk = d->cinfo.jpeg_color_space == JCS_CMYK || d->cinfo.jpeg_color_space == JCS_YCCK;
    d->cinfo.out_color_space = d->cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&d->cinfo);
    return d->cinfo.output_width == d->cinfo.image_width &&
           d->cinfo.output_height == d->cinfo.image_height && d->cinfo.output_components == 4;
}

// rows: one pointer per output row; for CMYK each points to a 4-byte-per-pixel
// scratch row that ConvertCmykRow turns into pixels afterwards.
bool ReadScanlines(Decoder* d, Bitmap* bitmap, uint8_t* cmykRow) {
    if (setjmp(d->errors.jump))
        return false;
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        const int y = static_cast<int>(d->cinfo.output_scanline);
        JSAMPROW row = d->cmyk ? cmykRow : reinterpret_cast<JSAMPROW>(bitmap->Row(y));
        if (jpeg_read_scanlines(&d->cinfo, &row, 1) != 1)
            return false;
        if (d->cmyk) {
            // Adobe writes CMYK inverted (0 = full ink); others store it plainly.
            const bool inverted = d->cinfo.saw_Adobe_marker;
            uint32_t* out = bitmap->Row(y);
            for (int x = 0; x < bitmap->Width(); ++x) {
                uint32_t c = cmykRow[4 * x], m = cmykRow[4 * x + 1], yel = cmykRow[4 * x + 2],
                         k = cmykRow[4 * x + 3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yel = 255 - yel;
                    k = 255 - k;
                }
                out[x] = codec_detail::PixelWord(c * k / 255, m * k / 255, yel * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&d->cinfo);
    return true;
}

struct Encoder : Job<jpeg_compress_struct> {
    unsigned char* buffer = nullptr;  // from jpeg_mem_dest, ours to free
    unsigned long size = 0;

    Encoder() = default;
    ~Encoder() { std::free(buffer); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

bool Compress(Encoder* e, const Bitmap& bitmap, int quality) {
    if (setjmp(e->errors.jump))
        return false;
    jpeg_create_compress(&e->cinfo);
    e->created = true;
    jpeg_mem_dest(&e->cinfo, &e->buffer, &e->size);
    e->cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
    e->cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
    e->cinfo.input_components = 4;
    e->cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&e->cinfo);
    jpeg_set_quality(&e->cinfo, quality, TRUE);
    jpeg_start_compress(&e->cinfo, TRUE);
    while (e->cinfo.next_scanline < e->cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            const_cast<uint32_t*>(bitmap.Row(static_cast<int>(e->cinfo.next_scanline))));
        jpeg_write_scanlines(&e->cinfo, &row, 1);
    }
    jpeg_finish_compress(&e->cinfo);
    return true;
}

}  // namespace

Bitmap DecodeJpeg(std::span<const uint8_t> bytes) {
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return Bitmap();
    Decoder d;
    if (!StartDecoding(&d, bytes.data(), bytes.size()))
        return Bitmap();
    Bitmap bitmap(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height));
    if (bitmap.IsEmpty())
        return Bitmap();
    std::vector<uint8_t> cmykRow(d.cmyk ? static_cast<size_t>(bitmap.Width()) * 4 : 0);
    if (!ReadScanlines(&d, &bitmap, cmykRow.data()))
        return Bitmap();
    if (!d.cmyk) {
        for (uint32_t& pixel : bitmap.Pixels()) pixel &= 0x00FFFFFFu;  // the filler byte is 0xFF
    }
    return bitmap;
}

std::vector<uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality) {
    if (bitmap.IsEmpty() || quality < 1 || quality > 100)
        return {};
    Encoder e;
    if (!Compress(&e, bitmap, quality))
        return {};
    return std::vector<uint8_t>(e.buffer, e.buffer + e.size);
}

}  // namespace clickvane
