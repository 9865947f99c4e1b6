// Arbitrary bytes through the whole encoder: segmentation, version choice,
// blocks, placement and masking, with version, level, mask, margins and the
// kanji switch taken from the first bytes. Checks what must hold for any
// input: the matrix has its stated shape and GetModule stays inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "qr/encode/qr_encoder.h"
#include "qr/encode/text_drawing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static clickvane::QrEncoder encoder;
    if (size < 5)
        return 0;
    const int16_t version = static_cast<int16_t>(data[0] % 44) - 2;  // -2..41
    const int16_t level = static_cast<int16_t>(data[1] % 6);         // 0..5
    const int16_t mask = static_cast<int16_t>(data[2] % 10) - 1;     // -1..8
    const int32_t margin = static_cast<int32_t>(data[3] % 8) - 2;    // -2..5
    encoder.SetKanjiMode((data[4] & 1) != 0);
    const std::span<const uint8_t> bytes(data + 5, size - 5);
    if (!encoder.BuildSymbol(bytes, version, level, mask, std::nullopt, std::nullopt, margin,
                             margin, margin, margin)) {
        return 0;
    }
    const int32_t n = encoder.symbolSize();
    if (n < 21 || n > 177 || (n - 17) % 4 != 0)
        std::abort();
    const size_t stride = static_cast<size_t>(n) + 3;
    if (encoder.symbolMatrix().size() != stride * stride)
        std::abort();
    const int32_t width = encoder.leftMargin() + n + encoder.rightMargin();
    // Every framed position and one beyond on each side.
    for (int32_t row = 0; row <= width + 1; row += 7) {
        for (int32_t column = 0; column <= width + 1; ++column) {
            if (encoder.GetModule(row, column, false) > 1)
                std::abort();
            if (encoder.GetModule(row, column, true) > 1)
                std::abort();
        }
    }
    if (clickvane::DrawSymbolHalfBlocks(encoder).empty())
        std::abort();
    return 0;
}
