// Windows metafile and enhanced metafile writers. Both draw the way a GDI
// recording of FillRect does: create a solid brush, select it, pattern-copy
// the rectangle, delete the brush. One logical unit is one module.
#include <array>
#include <cstring>

#include "qr/present/export.h"

namespace clickvane::exporter {

namespace {

// Little-endian byte sink for the record layouts.
class RecordWriter {
  public:
    void U16(std::uint32_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    void U32(std::uint32_t value) {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void I16(int value) { U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))); }
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    void F32(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        U32(bits);
    }
    void PatchU32(size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    size_t Size() const { return bytes_.size(); }
    void Reserve(size_t n) { bytes_.reserve(n); }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Raster operation that paints the selected brush over the destination.
constexpr std::uint32_t kPatCopy = 0x00F00021;
constexpr std::uint32_t kSolidBrush = 0;  // BS_SOLID
// Largest side either format can address (WMF coordinates are 16-bit); it
// also keeps the record counts far from 32-bit overflow.
constexpr int kMaxGridSide = 32767;

// ---- WMF (record sizes in 16-bit words) ----
constexpr std::uint16_t kWmfMemoryMetafile = 1;
constexpr std::uint16_t kWmfHeaderWords = 9;
constexpr std::uint16_t kWmfVersion = 0x0300;
constexpr std::uint16_t kMetaEof = 0x0000;
constexpr std::uint16_t kMetaSelectObject = 0x012D;
constexpr std::uint16_t kMetaDeleteObject = 0x01F0;
constexpr std::uint16_t kMetaCreateBrushIndirect = 0x02FC;
constexpr std::uint16_t kMetaPatBlt = 0x061D;
constexpr std::uint32_t kWmfBrushWords = 7;
constexpr std::uint32_t kWmfObjectWords = 4;
constexpr std::uint32_t kWmfPatBltWords = 9;
constexpr std::uint32_t kWmfEofWords = 3;
constexpr std::uint32_t kWmfFillWords = kWmfBrushWords + 2 * kWmfObjectWords + kWmfPatBltWords;

void WmfFill(RecordWriter& out, std::uint32_t colour, int left, int top, int right, int bottom) {
    out.U32(kWmfBrushWords);
    out.U16(kMetaCreateBrushIndirect);
    out.U16(kSolidBrush);
    out.U32(colour & 0x00FFFFFF);
    out.U16(0);
    // The brush takes the lowest free slot of the object table, which is
    // always 0 because every brush is deleted right after use.
    out.U32(kWmfObjectWords);
    out.U16(kMetaSelectObject);
    out.U16(0);
    out.U32(kWmfPatBltWords);
    out.U16(kMetaPatBlt);
    out.U32(kPatCopy);
    out.I16(bottom - top);
    out.I16(right - left);
    out.I16(top);
    out.I16(left);
    out.U32(kWmfObjectWords);
    out.U16(kMetaDeleteObject);
    out.U16(0);
}

// ---- EMF (record sizes in bytes) ----
constexpr std::uint32_t kEmrHeader = 1;
constexpr std::uint32_t kEmrEof = 14;
constexpr std::uint32_t kEmrSelectObject = 37;
constexpr std::uint32_t kEmrCreateBrushIndirect = 39;
constexpr std::uint32_t kEmrDeleteObject = 40;
constexpr std::uint32_t kEmrBitBlt = 76;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kEmfVersion = 0x00010000;
constexpr std::uint32_t kEmfHeaderBytes = 108;  // with both header extensions
constexpr std::uint32_t kEmfBrushBytes = 24;
constexpr std::uint32_t kEmfObjectBytes = 12;
constexpr std::uint32_t kEmfBitBltBytes = 100;
constexpr std::uint32_t kEmfEofBytes = 20;
constexpr std::uint32_t kEmfFillRecords = 4;
constexpr std::uint32_t kEmfFillBytes = kEmfBrushBytes + 2 * kEmfObjectBytes + kEmfBitBltBytes;
// Handle 1: slot 0 of an EMF handle table stands for the metafile itself.
constexpr std::uint32_t kEmfBrushHandle = 1;
// The reference device: a 1920 × 1080 screen at 96 pixels per inch.
constexpr std::int32_t kRefPixelsX = 1920;
constexpr std::int32_t kRefPixelsY = 1080;
constexpr std::int32_t kRefMillimetresX = 508;
constexpr std::int32_t kRefMillimetresY = 286;

void EmfRect(RecordWriter& out, std::int32_t left, std::int32_t top, std::int32_t right,
             std::int32_t bottom) {
    out.I32(left);
    out.I32(top);
    out.I32(right);
    out.I32(bottom);
}

void EmfFill(RecordWriter& out, std::uint32_t colour, int left, int top, int right, int bottom) {
    out.U32(kEmrCreateBrushIndirect);
    out.U32(kEmfBrushBytes);
    out.U32(kEmfBrushHandle);
    out.U32(kSolidBrush);
    out.U32(colour & 0x00FFFFFF);
    out.U32(0);
    out.U32(kEmrSelectObject);
    out.U32(kEmfObjectBytes);
    out.U32(kEmfBrushHandle);
    // A pattern blit has no source: the source fields stay zero.
    out.U32(kEmrBitBlt);
    out.U32(kEmfBitBltBytes);
    EmfRect(out, left, top, right - 1, bottom - 1);  // bounds are inclusive
    out.I32(left);
    out.I32(top);
    out.I32(right - left);
    out.I32(bottom - top);
    out.U32(kPatCopy);
    out.I32(0);
    out.I32(0);
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) out.F32(f);  // identity transform
    out.U32(0);                              // background colour of the source
    out.U32(0);                              // DIB_RGB_COLORS
    for (int i = 0; i < 4; ++i) out.U32(0);  // no bitmap info, no bits
    out.U32(kEmrDeleteObject);
    out.U32(kEmfObjectBytes);
    out.U32(kEmfBrushHandle);
}

// Pixels of the reference device to hundredths of a millimetre.
std::int32_t ToFrame(std::int32_t pixels, std::int32_t millimetres, std::int32_t devicePixels) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(pixels) * millimetres * 100 /
                                     devicePixels);
}

std::vector<std::uint16_t> EmfDescriptionUnits() {
    // Application name, a line feed, the picture's id, then the two
    // terminating NULs that readers look for.
    std::string text(kEmfDescription);
    text += '\n';
    text += MakeTimestampId("QR", "EMFC");
    std::vector<std::uint16_t> units(text.begin(), text.end());
    units.push_back(0);
    units.push_back(0);
    return units;
}

}  // namespace

std::vector<std::uint8_t> WriteWmf(const ModuleGrid& grid) {
    if (grid.Empty() || grid.width > kMaxGridSide || grid.height > kMaxGridSide)
        return {};
    const std::uint32_t modules = static_cast<std::uint32_t>(grid.width) * grid.height;
    const std::uint32_t totalWords = kWmfHeaderWords + (modules + 1) * kWmfFillWords + kWmfEofWords;
    RecordWriter out;
    out.Reserve(static_cast<size_t>(totalWords) * 2);
    out.U16(kWmfMemoryMetafile);
    out.U16(kWmfHeaderWords);
    out.U16(kWmfVersion);
    out.U32(totalWords);
    out.U16(1);  // at most one object alive at a time
    out.U32(kWmfPatBltWords);
    out.U16(0);
    WmfFill(out, grid.lightColour, 0, 0, grid.width, grid.height);
    for (int r = 1; r <= grid.height; ++r) {
        for (int c = 1; c <= grid.width; ++c) WmfFill(out, grid.ColourAt(r, c), c - 1, r - 1, c, r);
    }
    out.U32(kWmfEofWords);
    out.U16(kMetaEof);
    return out.Take();
}

std::vector<std::uint8_t> WriteEmf(const ModuleGrid& grid) {
    if (grid.Empty() || grid.width > kMaxGridSide || grid.height > kMaxGridSide)
        return {};
    const std::vector<std::uint16_t> description = EmfDescriptionUnits();
    const std::uint32_t descriptionBytes = static_cast<std::uint32_t>(description.size() * 2);
    const std::uint32_t headerBytes = kEmfHeaderBytes + ((descriptionBytes + 3) & ~3u);
    const std::uint32_t modules = static_cast<std::uint32_t>(grid.width) * grid.height;
    const std::uint32_t records = 1 + (modules + 1) * kEmfFillRecords + 1;
    const std::uint32_t totalBytes = headerBytes + (modules + 1) * kEmfFillBytes + kEmfEofBytes;
    // The light fill reaches one unit past the symbol, so the drawn area is
    // (0, 0)..(SW, SH) inclusive.
    const std::int32_t right = grid.width;
    const std::int32_t bottom = grid.height;

    RecordWriter out;
    out.Reserve(totalBytes);
    out.U32(kEmrHeader);
    out.U32(headerBytes);
    EmfRect(out, 0, 0, right, bottom);
    EmfRect(out, 0, 0, ToFrame(right + 1, kRefMillimetresX, kRefPixelsX) - 1,
            ToFrame(bottom + 1, kRefMillimetresY, kRefPixelsY) - 1);
    out.U32(kEmfSignature);
    out.U32(kEmfVersion);
    out.U32(totalBytes);
    out.U32(records);
    out.U16(2);  // handle table: the metafile itself and one brush
    out.U16(0);
    out.U32(static_cast<std::uint32_t>(description.size()));
    out.U32(kEmfHeaderBytes);
    out.U32(0);  // no palette
    out.I32(kRefPixelsX);
    out.I32(kRefPixelsY);
    out.I32(kRefMillimetresX);
    out.I32(kRefMillimetresY);
    out.U32(0);  // no pixel format
    out.U32(0);
    out.U32(0);  // not OpenGL
    out.I32(kRefMillimetresX * 1000);
    out.I32(kRefMillimetresY * 1000);
    for (std::uint16_t unit : description) out.U16(unit);
    while (out.Size() % 4 != 0) out.U16(0);

    EmfFill(out, grid.lightColour, 0, 0, right + 1, bottom + 1);
    for (int r = 1; r <= grid.height; ++r) {
        for (int c = 1; c <= grid.width; ++c) EmfFill(out, grid.ColourAt(r, c), c - 1, r - 1, c, r);
    }
    out.U32(kEmrEof);
    out.U32(kEmfEofBytes);
    out.U32(0);             // no palette entries
    out.U32(16);            // where they would start
    out.U32(kEmfEofBytes);  // size of this record, repeated at its end
    return out.Take();
}

}  // namespace clickvane::exporter
