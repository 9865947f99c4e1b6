// Text, vector and HTML output types of clickvane-qr (text, ps, eps, svg, wmf,
// emf, html): the encoder's symbol with its margins handed to the writers of
// qr/present/export.h, in the --foreground and --background colours.
#pragma once

#include <string>

#include "qr/encode/qr_encoder.h"
#include "tools/clickvane_qr/options.h"

namespace clickvane::qrtool {

bool RenderSymbolText(const QrEncoder& encoder, const Options& options, std::string& out,
                      std::string& error);
bool RenderPostScript(const QrEncoder& encoder, const Options& options, std::string& out,
                      std::string& error);
bool RenderEps(const QrEncoder& encoder, const Options& options, std::string& out,
               std::string& error);
bool RenderSvg(const QrEncoder& encoder, const Options& options, std::string& out,
               std::string& error);
bool RenderWmf(const QrEncoder& encoder, const Options& options, std::string& out,
               std::string& error);
bool RenderEmf(const QrEncoder& encoder, const Options& options, std::string& out,
               std::string& error);
bool RenderHtml(const QrEncoder& encoder, const Options& options, std::string& out,
                std::string& error);

}  // namespace clickvane::qrtool
