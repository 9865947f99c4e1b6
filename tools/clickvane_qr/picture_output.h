// Picture output types of clickvane-qr (png, bmp, jpeg, gif, tiff): the symbol
// made by QrCode, stretched, composed over a fill picture with optional noise
// and logo, and encoded in the chosen format.
#pragma once

#include <string>

#include "qr/encode/qr_encoder.h"
#include "tools/clickvane_qr/options.h"

namespace clickvane::qrtool {

bool RenderBmp(const QrEncoder& encoder, const Options& options, std::string& out,
               std::string& error);
bool RenderJpeg(const QrEncoder& encoder, const Options& options, std::string& out,
                std::string& error);
bool RenderGif(const QrEncoder& encoder, const Options& options, std::string& out,
               std::string& error);
bool RenderTiff(const QrEncoder& encoder, const Options& options, std::string& out,
                std::string& error);
bool RenderPng(const QrEncoder& encoder, const Options& options, std::string& out,
               std::string& error);

}  // namespace clickvane::qrtool
