// Text, vector and HTML output types of clickvane-qr (text, ps, eps, svg, wmf,
// emf, html): the encoder's symbol with its margins handed to the writers of
// qr/present/export.h, in the --foreground and --background colours.
#pragma once

#include <string>

#include "qr/encode/qr_encoder.h"
#include "tools/clickvane_qr/options.h"

namespace clickvane::qrtool {

// Text, vector and HTML forms of the symbol, in the colours the options give.
// RenderVector writes the vector format `format` (PostScript, EPS, WMF or
// EMF, numbered as in qr/present/export.h); the others have one form each and
// leave format alone.
bool RenderSymbolText(const QrEncoder& encoder, const Options& options, int format,
                      std::string& out, std::string& error);
bool RenderVector(const QrEncoder& encoder, const Options& options, int format, std::string& out,
                  std::string& error);
bool RenderSvg(const QrEncoder& encoder, const Options& options, int format, std::string& out,
               std::string& error);
bool RenderHtml(const QrEncoder& encoder, const Options& options, int format, std::string& out,
                std::string& error);

}  // namespace clickvane::qrtool
