// Any bytes through the picture readers: the format dispatch, the bare
// device-independent bitmap reader that icons use, and PictureToBitmap with a
// size. Whatever decodes must survive a BMP round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gfx/bmp.h"
#include "gfx/codec/codec.h"
#include "gfx/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace clickvane;
    const std::span<const uint8_t> input(data, size);

    const Bitmap picture = DecodePicture(input);
    if (!picture.IsEmpty()) {
        if (!IsAcceptableBitmapSize(picture.Width(), picture.Height()))
            __builtin_trap();
        if (DecodeBmp(EncodeBmp(picture)) != picture)
            __builtin_trap();
    }

    const Bitmap dib = DecodeDib(input, size > 0 && (data[0] & 1) != 0);
    if (!dib.IsEmpty() && !IsAcceptableBitmapSize(dib.Width(), dib.Height()))
        __builtin_trap();

    const Bitmap sized = PictureToBitmap(input, 7, 5);
    if (!sized.IsEmpty() && (sized.Width() != 7 || sized.Height() != 5))
        __builtin_trap();
    if (sized.IsEmpty() != picture.IsEmpty())
        __builtin_trap();
    return 0;
}
