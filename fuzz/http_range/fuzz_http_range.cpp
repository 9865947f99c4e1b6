// Range texts as a client may send them, against files of any length: the
// computed range never starts before the file or ends past it, and the header
// block is always written.
//
// Input layout: 8 bytes of file length (little-endian, made non-negative), then
// the text after "Range: bytes=", split at its first "-" as the application
// does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "net/http/request.h"
#include "net/http/response.h"

namespace {
void Check(bool ok) {
    if (!ok)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace clickvane;
    if (size < 8)
        return 0;
    std::uint64_t raw = 0;
    std::memcpy(&raw, data, 8);
    // Keep lengths in the range of real files, small ones most often.
    const std::int64_t length =
        static_cast<std::int64_t>((raw & 0xFF) < 0xF0 ? (raw & 0xFFFF) : (raw >> 2));
    const std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);

    const std::string block = "GET /f HTTP/1.1\r\nRange: bytes=" + std::string(text);
    const std::string value = RangeOf(block);
    Check(value.size() <= text.size());
    const size_t dash = value.find('-');
    const std::string first = value.substr(0, dash);
    const std::string last = dash == std::string::npos ? std::string() : value.substr(dash + 1);

    const ByteRange r = ComputeByteRange(length, first, last);
    Check(r.first >= 0);
    Check(r.count >= 0);
    Check(r.count <= length);
    Check(r.first + r.count <= length);
    if (r.count > 0) {
        Check(r.last == r.first + r.count - 1);
        Check(r.last < length);
    }
    const std::string header = BuildRangeHeader(ResponseContext{}, r, length);
    Check(header.find("\r\n\r\n") == header.size() - 4);
    LeadingDecimal64(text);
    return 0;
}
