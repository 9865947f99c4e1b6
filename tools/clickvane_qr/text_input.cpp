/*
 * Gathers a stream into a string in chunks, up to a limit.
 */
#include "tools/clickvane_qr/text_input.h"

namespace clickvane::qrtool {

ReadResult ReadAll(std::FILE* stream, std::string& out, std::size_t limit) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        out.append(buffer, n);
        // Tested after the append, so out keeps the excess; earlier content counts too.
        if (out.size() > limit)
            return ReadResult::kTooLong;
    }
    return std::ferror(stream) == 0 ? ReadResult::kOk : ReadResult::kError;
}

}  // namespace clickvane::qrtool
