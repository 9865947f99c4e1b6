// PNG, JPEG, GIF and TIFF through the Windows Imaging Component.
//
// Each call makes its own imaging factory on the calling thread (joining COM
// for the call when the thread has not), so the functions keep the codec
// interface's promise of no state and any thread. Decoding reads the declared
// size from the file's own header first and refuses one beyond our bitmap
// limits before the component sees the bytes, asks for the named container
// format only, reads the first frame, and flattens transparency over white; encoding hands our BGRX
// rows to the encoder and lets it convert.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "gfx/codec/codec.h"
#include "gfx/codec/pixels.h"

namespace clickvane {
namespace {

// Owns one COM interface pointer.
template <typename T>
class Com {
  public:
    Com() = default;
    ~Com() { Reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* operator->() const { return pointer_; }
    T* Get() const { return pointer_; }
    T** Out() {
        Reset();
        return &pointer_;
    }
    explicit operator bool() const { return pointer_ != nullptr; }

  private:
    void Reset() {
        if (pointer_ != nullptr)
            pointer_->Release();
        pointer_ = nullptr;
    }
    T* pointer_ = nullptr;
};

// COM for the length of one call, unless the thread already has it (in either
// model: a thread in another model still may use the free-threaded factory).
class ComScope {
  public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

  private:
    HRESULT result_;
};

bool MakeFactory(Com<IWICImagingFactory>& factory) {
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(factory.Out())));
}

// Reads one unsigned number of the metadata tree, or fallback.
UINT ReadMetadataNumber(IWICMetadataQueryReader* reader, const wchar_t* name, UINT fallback) {
    if (reader == nullptr)
        return fallback;
    PROPVARIANT value;
    PropVariantInit(&value);
    UINT result = fallback;
    if (SUCCEEDED(reader->GetMetadataByName(name, &value))) {
        if (value.vt == VT_UI2)
            result = value.uiVal;
        if (value.vt == VT_UI1)
            result = value.bVal;
        if (value.vt == VT_UI4)
            result = value.ulVal;
    }
    PropVariantClear(&value);
    return result;
}

std::uint32_t Big16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t Little16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8);
}

// The sizes a file declares, read before the imaging component sees it: some
// of its decoders allocate and decode the whole picture as they open it, so a
// header with huge dimensions must never reach them. False when the header is
// missing, cut short or declares a size beyond our bitmap limits.
bool PngHeaderAcceptable(std::span<const uint8_t> b) {
    // Signature, then the IHDR chunk: length, type, width, height.
    if (b.size() < 8 + 8 + 8 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        return false;
    const std::uint64_t width = std::uint64_t{Big16(b, 16)} << 16 | Big16(b, 18);
    const std::uint64_t height = std::uint64_t{Big16(b, 20)} << 16 | Big16(b, 22);
    return IsAcceptableBitmapSize(static_cast<int64_t>(width), static_cast<int64_t>(height));
}

bool JpegHeaderAcceptable(std::span<const uint8_t> b) {
    // Walks the marker segments up to the first frame header (SOF0..SOF15
    // except DHT 0xC4, JPG 0xC8 and DAC 0xCC).
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF)
            return false;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return false;  // no frame before the scan
        const std::size_t length = Big16(b, at + 2);
        if (length < 2)
            return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            if (at + 9 > b.size())
                return false;
            return IsAcceptableBitmapSize(Big16(b, at + 7), Big16(b, at + 5));
        }
        at += 2 + length;
    }
    return false;
}

bool GifHeaderAcceptable(std::span<const uint8_t> b) {
    if (b.size() < 13)
        return false;
    const std::uint32_t screenWidth = Little16(b, 6);
    const std::uint32_t screenHeight = Little16(b, 8);
    if ((screenWidth != 0 || screenHeight != 0) &&
        !IsAcceptableBitmapSize(screenWidth, screenHeight)) {
        return false;
    }
    // Past the global colour map and any extensions to the first frame's
    // descriptor: its size must be acceptable too.
    // A frame without any colour map has no colours to show (and one of the
    // component's decoders stumbles over it).
    const bool globalMap = (b[10] & 0x80) != 0;
    std::size_t at = 13;
    if (globalMap)
        at += 3 * (std::size_t{2} << (b[10] & 7));
    while (at < b.size()) {
        if (b[at] == 0x2C) {
            if (at + 10 > b.size())
                return false;
            const bool localMap = (b[at + 9] & 0x80) != 0;
            return (globalMap || localMap) &&
                   IsAcceptableBitmapSize(Little16(b, at + 5), Little16(b, at + 7));
        }
        if (b[at] != 0x21 || at + 2 > b.size())
            return false;
        at += 2;  // introducer and label, then sub-blocks up to an empty one
        while (at < b.size() && b[at] != 0) at += 1 + std::size_t{b[at]};
        ++at;
    }
    return false;
}

// The first frame as 0x00RRGGBB pixels over white. GIF frames are placed on a
// canvas of the logical screen's size at their own offset, as the file says.
Bitmap Decode(std::span<const uint8_t> bytes, const GUID& container) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<DWORD>::max())
        return Bitmap();
    ComScope com;
    if (!com.Usable())
        return Bitmap();
    Com<IWICImagingFactory> factory;
    if (!MakeFactory(factory))
        return Bitmap();
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
    // The stream only reads from the memory it is given.
    if (FAILED(factory->CreateStream(stream.Out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                            static_cast<DWORD>(bytes.size()))) ||
        FAILED(factory->CreateDecoder(container, nullptr, decoder.Out())) ||
        FAILED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand)) ||
        FAILED(decoder->GetFrame(0, frame.Out()))) {
        return Bitmap();
    }
    UINT width = 0, height = 0;
    if (FAILED(frame->GetSize(&width, &height)) || !IsAcceptableBitmapSize(width, height)) {
        return Bitmap();
    }
    Com<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.Out())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
        return Bitmap();
    }
    Bitmap picture(static_cast<int>(width), static_cast<int>(height));
    if (picture.IsEmpty())
        return Bitmap();
    const UINT stride = width * 4;
    const UINT size = stride * height;
    if (FAILED(converter->CopyPixels(nullptr, stride, size,
                                     reinterpret_cast<BYTE*>(picture.Pixels().data())))) {
        return Bitmap();
    }
    for (uint32_t& pixel : picture.Pixels()) pixel = codec_detail::FlattenBgra(pixel);

    if (container != GUID_ContainerFormatGif)
        return picture;
    Com<IWICMetadataQueryReader> screen;
    Com<IWICMetadataQueryReader> descriptor;
    if (FAILED(decoder->GetMetadataQueryReader(screen.Out())))
        return picture;
    const UINT screenWidth = ReadMetadataNumber(screen.Get(), L"/logscrdesc/Width", 0);
    const UINT screenHeight = ReadMetadataNumber(screen.Get(), L"/logscrdesc/Height", 0);
    if (screenWidth == 0 || screenHeight == 0)
        return picture;
    if (FAILED(frame->GetMetadataQueryReader(descriptor.Out())))
        return picture;
    const UINT left = ReadMetadataNumber(descriptor.Get(), L"/imgdesc/Left", 0);
    const UINT top = ReadMetadataNumber(descriptor.Get(), L"/imgdesc/Top", 0);
    if (left == 0 && top == 0 && screenWidth == width && screenHeight == height)
        return picture;
    Bitmap canvas(static_cast<int>(screenWidth), static_cast<int>(screenHeight), 0xFFFFFF);
    if (canvas.IsEmpty())
        return Bitmap();
    for (UINT y = 0; y < height && top + y < screenHeight; ++y) {
        const uint32_t* from = picture.Row(static_cast<int>(y));
        uint32_t* to = canvas.Row(static_cast<int>(top + y));
        for (UINT x = 0; x < width && left + x < screenWidth; ++x) to[left + x] = from[x];
    }
    return canvas;
}

// One encoder option; options an encoder does not know are left at its default.
void WriteOption(IPropertyBag2* options, const wchar_t* name, VARIANT value) {
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(name);
    options->Write(1, &option, &value);
}

// Indices and a palette for GIF: the exact colours when there are at most 256
// (in order of first appearance), otherwise the imaging component's median-cut
// palette with every pixel mapped to its nearest entry, without dithering.
bool MakeIndexedPicture(IWICImagingFactory* factory, IWICBitmapSource* source, const Bitmap& bitmap,
                        std::vector<BYTE>& indices, std::vector<WICColor>& colours) {
    const size_t count = bitmap.Pixels().size();
    std::vector<uint32_t> exactColours;
    const bool exact = codec_detail::ExactPalette(bitmap.Pixels(), indices, exactColours);
    colours.clear();
    for (const uint32_t colour : exactColours) colours.push_back(0xFF000000u | colour);
    if (exact)
        return true;

    Com<IWICPalette> palette;
    UINT made = 0;
    colours.assign(256, 0);
    if (FAILED(factory->CreatePalette(palette.Out())) ||
        FAILED(palette->InitializeFromBitmap(source, 256, FALSE)) ||
        FAILED(palette->GetColors(256, colours.data(), &made)) || made == 0) {
        return false;
    }
    colours.resize(made);
    std::unordered_map<uint32_t, BYTE> nearest;
    for (size_t k = 0; k < count; ++k) {
        const uint32_t pixel = bitmap.Pixels()[k] & 0x00FFFFFFu;
        auto found = nearest.find(pixel);
        if (found == nearest.end()) {
            int best = 0;
            int bestDistance = std::numeric_limits<int>::max();
            for (size_t c = 0; c < colours.size(); ++c) {
                int distance = 0;
                for (int shift : {0, 8, 16}) {
                    const int d = static_cast<int>((pixel >> shift) & 0xFF) -
                                  static_cast<int>((colours[c] >> shift) & 0xFF);
                    distance += d * d;
                }
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = static_cast<int>(c);
                }
            }
            found = nearest.emplace(pixel, static_cast<BYTE>(best)).first;
        }
        indices[k] = found->second;
    }
    return true;
}

// The bytes an HGLOBAL stream holds.
std::vector<uint8_t> StreamBytes(IStream* stream) {
    HGLOBAL memory = nullptr;
    if (FAILED(GetHGlobalFromStream(stream, &memory)))
        return {};
    STATSTG status{};
    if (FAILED(stream->Stat(&status, STATFLAG_NONAME)))
        return {};
    const SIZE_T size = static_cast<SIZE_T>(status.cbSize.QuadPart);
    const auto* data = static_cast<const uint8_t*>(GlobalLock(memory));
    if (data == nullptr)
        return {};
    std::vector<uint8_t> bytes(data, data + size);
    GlobalUnlock(memory);
    return bytes;
}

std::vector<uint8_t> Encode(const Bitmap& bitmap, const GUID& container, int jpegQuality = 0) {
    if (bitmap.IsEmpty())
        return {};
    ComScope com;
    if (!com.Usable())
        return {};
    Com<IWICImagingFactory> factory;
    if (!MakeFactory(factory))
        return {};
    const UINT width = static_cast<UINT>(bitmap.Width());
    const UINT height = static_cast<UINT>(bitmap.Height());
    Com<IWICBitmap> source;
    // Our rows are exactly the imaging component's 32-bit BGR layout.
    if (FAILED(factory->CreateBitmapFromMemory(
            width, height, GUID_WICPixelFormat32bppBGR, width * 4,
            static_cast<UINT>(bitmap.Pixels().size() * 4),
            reinterpret_cast<BYTE*>(const_cast<uint32_t*>(bitmap.Pixels().data())),
            source.Out()))) {
        return {};
    }
    Com<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out())))
        return {};
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    if (FAILED(factory->CreateEncoder(container, nullptr, encoder.Out())) ||
        FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(frame.Out(), options.Out()))) {
        return {};
    }
    if (options && container == GUID_ContainerFormatJpeg) {
        VARIANT quality;
        VariantInit(&quality);
        quality.vt = VT_R4;
        quality.fltVal = static_cast<float>(jpegQuality) / 100.0f;
        WriteOption(options.Get(), L"ImageQuality", quality);
        VARIANT subsampling;
        VariantInit(&subsampling);
        subsampling.vt = VT_UI1;
        subsampling.bVal = WICJpegYCrCbSubsampling420;
        WriteOption(options.Get(), L"JpegYCrCbSubsampling", subsampling);
    }
    if (options && container == GUID_ContainerFormatTiff) {
        VARIANT compression;
        VariantInit(&compression);
        compression.vt = VT_UI1;
        compression.bVal = WICTiffCompressionLZW;
        WriteOption(options.Get(), L"TiffCompressionMethod", compression);
    }
    if (FAILED(frame->Initialize(options.Get())) || FAILED(frame->SetSize(width, height)))
        return {};

    if (container == GUID_ContainerFormatGif) {
        std::vector<BYTE> indices;
        std::vector<WICColor> colours;
        Com<IWICPalette> palette;
        WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
        if (!MakeIndexedPicture(factory.Get(), source.Get(), bitmap, indices, colours) ||
            FAILED(factory->CreatePalette(palette.Out())) ||
            FAILED(palette->InitializeCustom(colours.data(), static_cast<UINT>(colours.size()))) ||
            FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat8bppIndexed ||
            FAILED(frame->SetPalette(palette.Get())) ||
            FAILED(frame->WritePixels(height, width, static_cast<UINT>(indices.size()),
                                      indices.data()))) {
            return {};
        }
    } else {
        WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
        if (FAILED(frame->SetPixelFormat(&format)) ||
            FAILED(frame->WriteSource(source.Get(), nullptr))) {
            return {};
        }
    }
    if (FAILED(frame->Commit()) || FAILED(encoder->Commit()))
        return {};
    return StreamBytes(stream.Get());
}

}  // namespace

Bitmap DecodePng(std::span<const uint8_t> bytes) {
    if (!PngHeaderAcceptable(bytes))
        return Bitmap();
    return Decode(bytes, GUID_ContainerFormatPng);
}

Bitmap DecodeJpeg(std::span<const uint8_t> bytes) {
    if (!JpegHeaderAcceptable(bytes))
        return Bitmap();
    return Decode(bytes, GUID_ContainerFormatJpeg);
}

Bitmap DecodeGif(std::span<const uint8_t> bytes) {
    if (!GifHeaderAcceptable(bytes))
        return Bitmap();
    return Decode(bytes, GUID_ContainerFormatGif);
}
Bitmap DecodeTiff(std::span<const uint8_t> bytes) {
    return Decode(bytes, GUID_ContainerFormatTiff);
}

std::vector<uint8_t> EncodePng(const Bitmap& bitmap) {
    return Encode(bitmap, GUID_ContainerFormatPng);
}

std::vector<uint8_t> EncodePngStretched(const Bitmap& source, int width, int height) {
    if (source.IsEmpty() || !IsAcceptableBitmapSize(width, height))
        return {};
    return EncodePng(ResizeBitmap(source, width, height));
}

bool PictureCodecsAvailable(std::string* why) {
    if (why != nullptr)
        why->clear();
    return true;
}

std::vector<uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality) {
    if (quality < 1 || quality > 100)
        return {};
    return Encode(bitmap, GUID_ContainerFormatJpeg, quality);
}

std::vector<uint8_t> EncodeGif(const Bitmap& bitmap) {
    return Encode(bitmap, GUID_ContainerFormatGif);
}

std::vector<uint8_t> EncodeTiff(const Bitmap& bitmap) {
    return Encode(bitmap, GUID_ContainerFormatTiff);
}

}  // namespace clickvane
