// Picture output types of clickvane-qr (png, bmp, jpeg, gif, tiff): the symbol
// made by QrCode, stretched, composed over a fill picture with optional noise
// and logo, and encoded in the chosen format.
#pragma once

#include <string>

#include "qr/encode/qr_encoder.h"
#include "tools/clickvane_qr/options.h"

namespace clickvane::qrtool {

// The symbol as a picture file of format (a PictureFormat number), with the
// logo and fill the options name; false with a reason in error.
bool RenderPicture(const QrEncoder& encoder, const Options& options, int format, std::string& out,
                   std::string& error);

}  // namespace clickvane::qrtool
