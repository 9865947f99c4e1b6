/*
 * Builds the header text of the server's answers, and the body behind it where one is passed in,
 * as strings that the caller sends. The builders start with a status line, append complete lines
 * and close the block with an empty line; ResponseContext supplies the server name, the date
 * correction and the character set switch. ServerLine, DispositionLine and CookieLines bring their
 * own line breaks, while ContentTypeLine does not, so its callers add them. For partial files,
 * ComputeByteRange turns the two numbers of a range into positions that BuildRangeHeader writes
 * out.
 */
#include "net/http/response.h"

#include <limits>

#include "net/http/mime.h"

namespace clickvane {
namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kDownloadTypeLine = "Content-type: application/octet-stream\r\n";

std::string ServerLine(const ResponseContext& ctx) {
    return "Server: " + ctx.serverName + "\r\n";
}

std::string DispositionLine(std::string_view downloadName) {
    return "Content-Disposition: attachment; filename=" + std::string(downloadName) + ";\r\n";
}

}  // namespace

// Gives one complete line per cookie or nothing at all, so callers can append the result without a
// test. A cookie with text "a=1", no path and lifetime 0 becomes "Set-Cookie: a=1; path=/",
// without an expiry; a positive lifetime counts in minutes.
std::string CookieLines(const std::vector<CookieSpec>& cookies, int dateCorrection) {
    std::string out;
    for (const CookieSpec& c : cookies) {
        if (c.text.empty())
            continue;
        // The conditional yields a temporary string in both cases; binding it to a const reference
        // keeps it alive to the end of the loop body.
        const std::string& path = c.path.empty() ? std::string("/") : c.path;
        out += "Set-Cookie: " + c.text;
        if (c.lifetime > 0)
            out += "; expires=" + FormatCookieDate(dateCorrection, c.lifetime);
        out += "; path=" + path + "\r\n";
    }
    return out;
}

std::string BuildPageResponse(const ResponseContext& ctx, std::string_view body, std::string& type,
                              const PageOptions& options) {
    // Built in place, in one allocation for a plain page.
    std::string out;
    out.reserve(256 + ctx.serverName.size() + options.extraHeader.size() + body.size());
    out += "HTTP/1.1 200 OK\r\nDate: ";
    out += FormatHttpDate(ctx.dateCorrection, 0);
    out += "\r\n";
    // The extra header must come without a final line break: the one added here would then form an
    // empty line and end the header block early.
    if (!options.extraHeader.empty()) {
        out += options.extraHeader;
        out += "\r\n";
    }
    if (!options.cookies.empty())
        out += CookieLines(options.cookies, ctx.dateCorrection);
    if (options.cacheMinutes >= 1) {
        out += "Cache-Control: max-age=";
        // Minutes to seconds, 5 giving 300; widened first because a large int times 60 would
        // overflow.
        out += std::to_string(static_cast<std::int64_t>(options.cacheMinutes) * 60);
        out += "\r\n";
    }
    // The quotes are added here and taken off again by IfNoneMatchOf, so the tag the caller passes
    // and the one it reads back have the same bare form.
    if (!options.etag.empty()) {
        out += "ETag: \"";
        out += options.etag;
        out += "\"\r\nLast-Modified: ";
        out += FormatHttpDate(ctx.dateCorrection, 0);
        out += "\r\n";
    }
    out += "Content-Length: ";
    out += std::to_string(body.size());
    out += "\r\n";
    // The type is lower-cased for the caller even when a download name wins.
    const std::string typeLine = ContentTypeLine(type, ctx.htmlCharset);
    if (!options.downloadName.empty()) {
        out += kDownloadTypeLine;
        out += DispositionLine(options.downloadName);
    } else {
        out += typeLine;
        out += "\r\n";
    }
    out += "Server: ";
    out += ctx.serverName;
    out += "\r\n\r\n";
    out += body;
    return out;
}

std::string BuildHeadResponse(const ResponseContext& ctx, std::size_t bodyLength,
                              std::string& type) {
    std::string out = "HTTP/1.1 200 OK\r\n";
    out += ServerLine(ctx);
    out += "Content-Type: text/html\r\n";
    // Announces the length of the body without appending one, as an answer to HEAD requires.
    out += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
    out += ContentTypeLine(type, 0) + "\r\n\r\n";
    return out;
}

std::string BuildRedirect(const ResponseContext& ctx, int status, std::string_view location,
                          const std::vector<CookieSpec>& cookies) {
    std::string out;
    switch (status) {
        case 301:
            out = "HTTP/1.1 301 Moved Permanently\r\n";
            break;
        case 303:
            out = "HTTP/1.1 303 See Other\r\n";
            break;
        case 307:
            out = "HTTP/1.1 307 Temporary Redirect\r\n";
            break;
        // Any status not listed above, 302 included, is sent as 302.
        default:
            out = "HTTP/1.1 302 Object moved\r\n";
            break;
    }
    // Tells a client on a connection that stays open that no body follows.
    out += "Content-Length: 0\r\n";
    out += ServerLine(ctx);
    out += CookieLines(cookies, ctx.dateCorrection);
    out += "Location: " + std::string(location) + "\r\n";
    out += "Content-Type: text/html\r\n\r\n";
    return out;
}

std::string BuildContinue(const ResponseContext& ctx) {
    return "HTTP/1.1 100 Continue\r\nContent-Type: text/html\r\nContent-Length: 0\r\n" +
           ServerLine(ctx) + "\r\n";
}

std::string BuildServerError(const ResponseContext& ctx, std::string_view body) {
    std::string out = "HTTP/1.1 500 Internal Server Error\r\n" + ServerLine(ctx);
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Content-Type: text/html\r\n\r\n";
    out += body;
    return out;
}

std::string BuildNotModified(const ResponseContext& ctx, const std::vector<CookieSpec>& cookies) {
    std::string out = "HTTP/1.1 304 Not Modified\r\n" + ServerLine(ctx);
    out += "Content-Type: text/html\r\n";
    out += CookieLines(cookies, ctx.dateCorrection);
    out += "Content-Length: 0\r\n\r\n";
    return out;
}

std::string BuildNotFound(const ResponseContext& ctx, std::string_view body,
                          const std::vector<CookieSpec>& cookies) {
    std::string out = "HTTP/1.1 404 Not Found\r\n" + ServerLine(ctx);
    out += "Content-Type: text/html\r\n";
    out += CookieLines(cookies, ctx.dateCorrection);
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

// Announces the end of the connection; closing it is left to the caller.
std::string BuildClosingStatus(const ResponseContext& ctx, int status, std::string_view reason) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n" +
           ServerLine(ctx) + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

// Written out instead of using BuildClosingStatus, because the Allow line has to stand before the
// empty line. Its list must match the methods that ReceiveChunk accepts.
std::string BuildMethodNotAllowed(const ResponseContext& ctx) {
    return "HTTP/1.1 405 Method Not Allowed\r\n" + ServerLine(ctx) +
           "Allow: GET, HEAD, POST\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string BuildHeaderTooLarge(const ResponseContext& ctx) {
    return BuildClosingStatus(ctx, 431, "Request Header Fields Too Large");
}

// Gives the header alone; length is the size of the file content that the caller sends after it.
std::string BuildFileHeader(const ResponseContext& ctx, std::string_view path, std::int64_t length,
                            const std::vector<CookieSpec>& cookies, int acceptRanges,
                            std::string_view downloadName) {
    std::string out = "HTTP/1.1 200 OK\r\n" + ServerLine(ctx);
    out += CookieLines(cookies, ctx.dateCorrection);
    out += "Content-Length: " + std::to_string(length) + "\r\n";
    // Written with "=" on purpose: clients have always been given this line so.
    if (acceptRanges != 0)
        out += "Accept-Ranges=bytes\r\n";
    // Both branches end with one empty line: DispositionLine has already ended its own line and
    // needs one more break, the content type line needs two.
    if (!downloadName.empty()) {
        out += kDownloadTypeLine;
        out += DispositionLine(downloadName);
        out += kCrlf;
    } else {
        // A named variable is needed because ContentTypeLine rewrites its argument in lower case:
        // "HTM" becomes "htm".
        std::string ext = PathExtension(path);
        out += ContentTypeLine(ext, ctx.htmlCharset) + "\r\n\r\n";
    }
    return out;
}

std::int64_t LeadingDecimal64(std::string_view text) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // There is no wider type to test in, so the check comes before the multiplication. At
        // 922337203685477580 a further 7 still fits and gives the maximum exactly, while an 8
        // saturates.
        if (value > (kMax - digit) / 10)
            return kMax;
        value = value * 10 + digit;
    }
    return value;
}

// Reads three forms. For a length of 1000, "500" and "" give bytes 500 to 999, "0" and "499" give
// 0 to 499, and "" and "200" give the last 200, from 800 to 999. Results are clamped to the file,
// and a count of 0 means nothing can be sent.
ByteRange ComputeByteRange(std::int64_t length, std::string_view firstByte,
                           std::string_view lastByte) {
    if (length < 0)
        length = 0;
    ByteRange r;
    if (!firstByte.empty()) {
        r.first = LeadingDecimal64(firstByte);
        r.last = lastByte.empty() ? length - 1 : LeadingDecimal64(lastByte);
    } else {
        // A suffix longer than the file would start before byte 0; it asks for
        // the whole file instead.
        const std::int64_t suffix = LeadingDecimal64(lastByte);
        r.first = suffix >= length ? 0 : length - suffix;
        r.last = length - 1;
    }
    // Must come before the count: a saturated last position with first 0 would overflow when 1 is
    // added.
    if (r.last >= length)
        r.last = length - 1;
    r.count = r.last - r.first + 1;
    // A start behind the end, such as 2000 of 1000, leaves count 0 and first on the last byte,
    // 999. An empty file takes this way too and ends with all three values 0.
    if (r.first >= length) {
        r.count = 0;
        r.first = length > 0 ? length - 1 : 0;
    }
    // A reversed range gets here: 500 to 100 gives -399, which becomes 0.
    if (r.count < 0)
        r.count = 0;
    if (r.last < 0)
        r.last = 0;
    return r;
}

// length is the size of the whole file, not of the part: bytes 0 to 499 of 1000 give
// Content-Length 500 and "bytes 0-499/1000".
std::string BuildRangeHeader(const ResponseContext& ctx, const ByteRange& range,
                             std::int64_t length) {
    std::string out = "HTTP/1.1 206 Partial Content\r\n" + ServerLine(ctx);
    out += "Content-Length: " + std::to_string(range.count) + "\r\n";
    out += "Content-range: bytes " + std::to_string(range.first) + "-" +
           std::to_string(range.last) + "/" + std::to_string(length) + "\r\n\r\n";
    return out;
}

// Takes what follows the last dot, without the dot: "a.tar.gz" gives "gz". Without a dot the
// result is empty, and ContentTypeLine then falls back to its general type.
std::string PathExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return std::string(path.substr(dot + 1));
}

}  // namespace clickvane
