// Output types of clickvane-qr. All of them are rows of the one table in
// output.cpp; -t looks a type up there and --help lists them from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "qr/encode/qr_encoder.h"
#include "tools/clickvane_qr/options.h"

namespace clickvane::qrtool {

struct OutputType {
    std::string_view name;
    std::string_view help;
    // Renders the encoder's last symbol with the margins it was built with,
    // in the renderer's format number `format` (a family's renderers take it,
    // the others leave it). False, with a one-line reason in error, when
    // nothing can be produced.
    bool (*render)(const QrEncoder& encoder, const Options& options, int format, std::string& out,
                   std::string& error);
    int format = 0;
    // Binary output is not written to a terminal.
    bool binary = false;

    bool Render(const QrEncoder& encoder, const Options& options, std::string& out,
                std::string& error) const {
        return render(encoder, options, format, out, error);
    }
};

std::span<const OutputType> OutputTypes();
// nullptr for an unknown name.
const OutputType* FindOutputType(std::string_view name);

}  // namespace clickvane::qrtool
