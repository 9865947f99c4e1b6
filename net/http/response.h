// Byte layouts of every response the HTTP server writes, as pure builders, and
// the arithmetic of one byte range. The server queues what these return; the
// builders know nothing of connections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clickvane {

struct CookieSpec {
    std::string text;  // an element with an empty text is skipped
    int lifetime = 0;  // minutes until expiry; 0 (or negative) writes no expiry
    std::string path;  // empty means "/"
};

// What every response of one server instance shares.
struct ResponseContext {
    int dateCorrection = 0;                // hours added to the clock's UTC reading in dates
    int htmlCharset = 1;                   // not 0: HTML pages say charset=gb2312
    std::string serverName = "ZOLT/1.00";  // the Server header
};

struct PageOptions {
    int cacheMinutes = 0;
    std::string etag;
    std::vector<CookieSpec> cookies;
    std::string downloadName;
    std::string extraHeader;
};

std::string CookieLines(const std::vector<CookieSpec>& cookies, int dateCorrection);

// 200 with Date, options, Content-Length, content type and Server, then body.
// type is lower-cased in place.
std::string BuildPageResponse(const ResponseContext& ctx, std::string_view body, std::string& type,
                              const PageOptions& options);
// The header block alone that a HEAD request gets: the fixed text/html line
// first, then the type's own line without a character set.
std::string BuildHeadResponse(const ResponseContext& ctx, std::size_t bodyLength,
                              std::string& type);
// status is 301, 302, 303 or 307; anything else is written as 302.
std::string BuildRedirect(const ResponseContext& ctx, int status, std::string_view location,
                          const std::vector<CookieSpec>& cookies);
std::string BuildContinue(const ResponseContext& ctx);
std::string BuildServerError(const ResponseContext& ctx, std::string_view body);
std::string BuildNotModified(const ResponseContext& ctx, const std::vector<CookieSpec>& cookies);
std::string BuildNotFound(const ResponseContext& ctx, std::string_view body,
                          const std::vector<CookieSpec>& cookies);
// A status without a body that tells the client the connection ends with it.
std::string BuildClosingStatus(const ResponseContext& ctx, int status, std::string_view reason);
// 405 with the methods this server serves, closing the connection.
std::string BuildMethodNotAllowed(const ResponseContext& ctx);
// 431: the request's header block was too long to be read.
std::string BuildHeaderTooLarge(const ResponseContext& ctx);
// Header block of a whole file (no Date line). The content type comes from the
// text after the path's last ".".
std::string BuildFileHeader(const ResponseContext& ctx, std::string_view path, std::int64_t length,
                            const std::vector<CookieSpec>& cookies, int acceptRanges,
                            std::string_view downloadName);

// One byte range of a file of `length` bytes, from the two texts of a
// "Range: bytes=first-last" value; either may be empty.
struct ByteRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t count = 0;  // 0 when nothing is to be sent
};
// Never gives a first byte before the file's start: a suffix longer than the
// file asks for the whole file.
ByteRange ComputeByteRange(std::int64_t length, std::string_view firstByte,
                           std::string_view lastByte);
// Decimal number at the start of text (blanks skipped), saturating; 0 without one.
std::int64_t LeadingDecimal64(std::string_view text);
std::string BuildRangeHeader(const ResponseContext& ctx, const ByteRange& range,
                             std::int64_t length);

// The text after the last "." of a path, empty when there is none.
std::string PathExtension(std::string_view path);

}  // namespace clickvane
