/*
 * Turns encoded picture bytes into a Bitmap, then re-encodes or stretches it. An empty bitmap or
 * empty byte vector is how a failed step reports itself to the next.
 */
#include "gfx/picture.h"

#include "gfx/bmp.h"

namespace clickvane {

std::vector<uint8_t> BitmapToBmp(const Bitmap& bitmap) {
    return EncodeBmp(bitmap);
}

std::vector<uint8_t> ConvertPicture(std::span<const uint8_t> picture, int format) {
    // Checked before the cast, so 0 or 6 never becomes a PictureFormat.
    if (format < static_cast<int>(PictureFormat::Bmp) ||
        format > static_cast<int>(PictureFormat::Png))
        return {};
    return ConvertPicture(picture, static_cast<PictureFormat>(format));
}

std::vector<uint8_t> ConvertPicture(std::span<const uint8_t> picture, PictureFormat format) {
    const Bitmap bitmap = DecodePicture(picture);
    if (bitmap.IsEmpty())
        return {};
    return EncodePicture(bitmap, format);
}

Bitmap PictureToBitmap(std::span<const uint8_t> picture, int width, int height) {
    if (picture.empty() || width < 0 || height < 0)
        return Bitmap();
    Bitmap bitmap = DecodePicture(picture);
    if (bitmap.IsEmpty())
        return Bitmap();
    // For a 40 x 30 picture, a request of 0 x 30 returns here without resampling.
    if ((width == 0 || width == bitmap.Width()) && (height == 0 || height == bitmap.Height()))
        return bitmap;
    return ResizeBitmap(bitmap, width, height);
}

}  // namespace clickvane
