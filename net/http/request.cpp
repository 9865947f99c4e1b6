/*
 * Turns the bytes received on one connection into events and stores what their handlers read.
 * ReceiveChunk is the way in: from the mode and state left by earlier chunks it picks raw
 * delivery, a running POST body or a new request, and joins split header blocks.
 * StoreRequestHeader, StartPost, ContinuePost and DeliverRaw then fill the HttpConnection before
 * they call the sink, because the sink itself gets no more than an event and a phase. The
 * functions from LeadingDecimal on work on text alone and pick values out of the stored blocks.
 */
#include "net/http/request.h"

#include <algorithm>
#include <climits>

namespace clickvane {
namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// Only this exact text, two blanks before Close, turns keepAlive on.
constexpr std::string_view kKeepAliveMarker = "Connection: keep-alive  Close";
constexpr std::string_view kRangeMarker = "Range: bytes=";
// The blank is part of the key, so the digits are expected right behind it.
constexpr std::string_view kContentLength = "Content-Length: ";

std::vector<std::uint8_t> ToBytes(std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The value that starts `skip` characters after the start of the first `key`
// and ends before the next "\r\n" searched from the key (or at the block's
// end); `trimEnd` more characters are dropped at its end. Positions that fall
// outside the block give an empty text.
std::string ValueAfter(std::string_view block, std::string_view key, size_t skip,
                       size_t trimEnd = 0) {
    // find matches an empty key at position 0, which would return text from the start of the
    // block.
    if (key.empty())
        return {};
    const size_t at = block.find(key);
    if (at == std::string_view::npos)
        return {};
    size_t end = block.find(kCrlf, at);
    if (end == std::string_view::npos)
        end = block.size();
    const size_t start = at + skip;
    // Also keeps the unsigned subtraction below from wrapping: with trimEnd 1, a remainder of one
    // character, such as a lone closing quote, gives an empty text.
    if (start >= end || end - start <= trimEnd)
        return {};
    return std::string(block.substr(start, end - start - trimEnd));
}

// The extra 1 steps over the blank after the colon: in "Cookie: a=1" the key has 7 characters and
// the value starts at 8.
std::string HeaderValue(std::string_view block, std::string_view keyWithColon) {
    return ValueAfter(block, keyWithColon, keyWithColon.size() + 1);
}

void StoreRequestHeader(HttpConnection& c, std::string_view data, const RequestEventSink& fire) {
    const size_t end = data.find(kHeaderEnd);
    const std::string_view block = end == std::string_view::npos ? data : data.substr(0, end);
    // Assigned even when nothing follows, which empties it. The chunk must not be a view into
    // c.pipelined itself, since block is still read below.
    if (end != std::string_view::npos)
        c.pipelined.assign(data.substr(end + kHeaderEnd.size()));
    c.closeAfterResponse = AsksToClose(block);
    c.getHeader.assign(block);
    c.keepAlive = block.find(kKeepAliveMarker) != std::string_view::npos;
    fire(block.find(kRangeMarker) != std::string_view::npos ? RequestEvent::RangeRequest
                                                            : RequestEvent::Request,
         0);
}

// Stores the header block, cuts the body to its announced length and raises one event. A body that
// is complete in this chunk is reported as kPostLast at once, with no kPostFirst before it.
void StartPost(HttpConnection& c, std::string_view data, const RequestEventSink& fire) {
    const size_t end = data.find(kHeaderEnd);
    std::string_view block;
    std::string_view body;
    if (end != std::string_view::npos) {
        block = data.substr(0, end);
        body = data.substr(end + kHeaderEnd.size());
    }
    const int length = ContentLengthOf(block);
    c.postHeader.assign(block);
    c.closeAfterResponse = AsksToClose(block);
    c.contentLength = length;
    // Bytes past the announced length belong to the next request: with Content-Length 5 and
    // "helloGET /" the body is "hello" and "GET /" waits in pipelined.
    if (body.size() > static_cast<size_t>(length)) {
        c.pipelined.assign(body.substr(static_cast<size_t>(length)));
        body = body.substr(0, static_cast<size_t>(length));
    }

    // No Content-Length, or one of 0, means there is no body to wait for; the event still comes,
    // with an empty postChunk.
    if (length == 0) {
        c.received = 0;
        c.postChunk.clear();
        c.state = ParseState::Normal;
        fire(RequestEvent::PostData, kPostLast);
    } else if (body.empty()) {
        // The header came without any of its body. The first phase is reported with an empty
        // chunk, and the next receive goes to ContinuePost.
        c.received = 0;
        c.postChunk.clear();
        c.state = ParseState::PostReceiving;
        fire(RequestEvent::PostData, kPostFirst);
    } else if (body.size() == static_cast<size_t>(length)) {
        c.received = length;
        c.postChunk = ToBytes(body);
        c.state = ParseState::Normal;
        fire(RequestEvent::PostData, kPostLast);
    } else {
        c.received = static_cast<int>(body.size());
        c.postChunk = ToBytes(body);
        c.state = ParseState::PostReceiving;
        fire(RequestEvent::PostData, kPostFirst);
    }
}

// Adds one more chunk to a POST body; postChunk holds this chunk alone, not the body so far. With
// contentLength 10, 7 bytes received and a chunk of 5, received becomes 12, excess 2 and keep 3:
// three bytes end the body and two go to pipelined.
void ContinuePost(HttpConnection& c, std::string_view data, const RequestEventSink& fire) {
    // 64-bit so that a Content-Length near INT_MAX cannot overflow the sum.
    const std::int64_t n = static_cast<std::int64_t>(data.size());
    const std::int64_t received = static_cast<std::int64_t>(c.received) + n;
    const std::int64_t excess = received - c.contentLength;
    const std::int64_t keep = excess > 0 ? n - excess : n;
    c.received = static_cast<int>(received > c.contentLength ? c.contentLength : received);
    c.postChunk = ToBytes(data.substr(0, static_cast<size_t>(keep < 0 ? 0 : keep)));
    if (excess > 0)
        c.pipelined.assign(data.substr(static_cast<size_t>(keep < 0 ? 0 : keep)));
    if (c.received == c.contentLength) {
        // Set before the event, so that the next chunk is classified as a new request although the
        // mode stays Post.
        c.state = ParseState::Normal;
        fire(RequestEvent::PostData, kPostLast);
    } else {
        fire(RequestEvent::PostData, kPostMiddle);
    }
}

// rawData is filled for the length of the event; a handler that needs the bytes later must copy
// them.
void DeliverRaw(HttpConnection& c, std::string_view data, const RequestEventSink& fire) {
    c.rawData = ToBytes(data);
    fire(RequestEvent::RawData, 0);
    c.rawData.clear();
}

char Lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A character of a method or header name.
bool IsTokenChar(char ch) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
        return true;
    // The view's length leaves out the literal's closing zero, so a zero byte is not taken for a
    // name character.
    return std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

// A path ends at the next blank; blanks left at its end are removed.
std::string PathFrom(std::string_view block, size_t start) {
    // substr throws when its start lies beyond the end, hence the test.
    if (start > block.size())
        return {};
    // For "GET /a?b=1 HTTP/1.1" and start 4 this gives "/a?b=1": the query stays part of the path.
    size_t end = block.find(' ', start);
    if (end == std::string_view::npos)
        end = block.size();
    std::string_view path = block.substr(start, end - start);
    while (!path.empty() && path.back() == ' ') path.remove_suffix(1);
    return std::string(path);
}

}  // namespace

// Walks the header lines and collects both tokens over all Connection headers before deciding, so
// their order does not matter and "close" wins over "keep-alive".
bool AsksToClose(std::string_view block) {
    // npos is the largest size_t, so min turns "not found" into the end of the block; the same
    // trick finds the last comma-separated token below.
    const size_t lineEnd = std::min(block.find(kCrlf), block.size());
    const bool http10 = block.substr(0, lineEnd).ends_with(" HTTP/1.0");
    bool close = false;
    bool keepAlive = false;
    // at stands on the line break before the next header line, or on the end of the block, which
    // ends the loop.
    for (size_t at = lineEnd; at < block.size();) {
        const size_t start = at + kCrlf.size();
        if (start > block.size())
            break;
        size_t end = block.find(kCrlf, start);
        if (end == std::string_view::npos)
            end = block.size();
        const std::string_view line = block.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameLetters(line.substr(0, colon), "Connection")) {
            std::string_view value = line.substr(colon + 1);
            // A value may list several tokens: "Upgrade, close" gives "Upgrade" first, then "
            // close", which TrimBlanks strips before the comparison.
            while (!value.empty()) {
                const size_t comma = std::min(value.find(','), value.size());
                const std::string_view token = TrimBlanks(value.substr(0, comma));
                close = close || SameLetters(token, "close");
                keepAlive = keepAlive || SameLetters(token, "keep-alive");
                // The last token has no comma behind it, so comma + 1 would exceed what is left;
                // remove_prefix must not be given more than that.
                value.remove_prefix(std::min(comma + 1, value.size()));
            }
        }
        at = end;
    }
    return close || (http10 && !keepAlive);
}

// Checks the line strictly, because text that does not pass is treated as raw bytes by
// ReceiveChunk. In "PUT /a HTTP/1.1" the method ends at 3, the target runs from 4 to 6 and the
// version starts at 7.
std::optional<RequestEvent> RefusedRequestLine(std::string_view text) {
    const size_t lineEnd = text.find(kCrlf);
    if (lineEnd == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = text.substr(0, lineEnd);
    size_t i = 0;
    while (i < line.size() && IsTokenChar(line[i])) ++i;
    const std::string_view method = line.substr(0, i);
    if (method.empty() || i >= line.size() || line[i] != ' ')
        return std::nullopt;
    const size_t targetStart = i + 1;
    // Without the cast, bytes above 0x7f would be negative where char is signed and would end the
    // target like a control character.
    size_t j = targetStart;
    while (j < line.size() && static_cast<unsigned char>(line[j]) > ' ' && line[j] != 0x7f) ++j;
    if (j == targetStart || j >= line.size() || line[j] != ' ')
        return std::nullopt;
    const std::string_view version = line.substr(j + 1);
    if (version.size() != 8 || !version.starts_with("HTTP/1.") || version[7] < '0' ||
        version[7] > '9') {
        return std::nullopt;
    }
    // Method names are compared with their case, so "get" passes this test and ends as
    // NotImplemented.
    if (method == "GET" || method == "HEAD" || method == "POST")
        return std::nullopt;
    static constexpr std::string_view kKnown[] = {"OPTIONS", "PUT",   "DELETE",
                                                  "CONNECT", "TRACE", "PATCH"};
    for (std::string_view known : kKnown) {
        if (method == known)
            return RequestEvent::MethodNotAllowed;
    }
    return RequestEvent::NotImplemented;
}

// contentLength and received may keep old values, since StartPost sets both before ContinuePost
// reads them.
void ResetConnection(HttpConnection& c) {
    c.state = ParseState::Empty;
    c.mode = RequestMode::None;
    // Swapped out rather than cleared, so that a connection that carried a
    // large block does not keep its memory for the next client.
    std::vector<std::uint8_t>().swap(c.rawData);
    std::vector<std::uint8_t>().swap(c.postChunk);
    std::string().swap(c.getHeader);
    std::string().swap(c.postHeader);
    std::string().swap(c.partialHeader);
    std::string().swap(c.pipelined);
    c.closeAfterResponse = false;
    c.headerDeadline = 0;
}

void ReceiveChunk(HttpConnection& c, std::string_view data, const RequestEventSink& fire) {
    if (c.state == ParseState::Empty)
        c.state = ParseState::Normal;

    // Tested first: once raw, a connection is no longer searched for requests, even if a chunk
    // starts with "GET ".
    if (c.mode == RequestMode::Raw) {
        DeliverRaw(c, data, fire);
        return;
    }
    // Body bytes must bypass the classification below, or a body chunk that happens to start with
    // "POST" would be read as a new request.
    if (c.mode != RequestMode::None && c.state == ParseState::PostReceiving) {
        ContinuePost(c, data, fire);
        return;
    }

    // A header block split over several receives is put together first.
    std::string joined;
    if (!c.partialHeader.empty()) {
        joined = std::move(c.partialHeader);
        // A moved-from string has unspecified content; the swap makes sure that the old start is
        // not joined a second time.
        std::string().swap(c.partialHeader);
        joined.append(data);
        // data now views the local string, so whatever has to outlive this call must be copied
        // into the connection, as the functions below do.
        data = joined;
    }
    if (StartsWith(data, "GET ") || StartsWith(data, "POST") || StartsWith(data, "HEAD")) {
        const size_t end = data.find(kHeaderEnd);
        // A block without its end is kept up to 40959 bytes; at 40960 it is refused by the next
        // test.
        if (end == std::string_view::npos && data.size() < kMaxHeaderBytes) {
            c.partialHeader.assign(data);
            return;
        }
        // The second condition covers a block that does end, but too late, so the limit is the
        // same whether it came in one chunk or several.
        if (end == std::string_view::npos || end >= kMaxHeaderBytes) {
            fire(RequestEvent::HeaderTooLarge, 0);
            return;
        }
    }

    // Telling a request by its first four bytes is kept for older scripts that
    // write raw bytes to the port and expect them back (the raw echo).
    if (StartsWith(data, "GET ")) {
        c.mode = RequestMode::Get;
        StoreRequestHeader(c, data, fire);
    } else if (StartsWith(data, "POST")) {
        c.mode = RequestMode::Post;
        StartPost(c, data, fire);
    } else if (StartsWith(data, "HEAD")) {
        c.mode = RequestMode::Head;
        // Raised around the call because the event fires inside StoreRequestHeader; the handler is
        // what sees it set.
        c.headFlag = true;
        StoreRequestHeader(c, data, fire);
        c.headFlag = false;
    } else if (auto refused = RefusedRequestLine(data)) {
        // Plainly a request, of a method not served here: answered, not echoed.
        fire(*refused, 0);
    } else {
        // Anything else, a chunk shorter than four bytes included, turns the
        // connection raw until it closes.
        c.mode = RequestMode::Raw;
        DeliverRaw(c, data, fire);
    }
}

int LeadingDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so value stays below ten times INT_MAX plus ten and cannot
        // overflow its 64 bits.
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

// The offsets 4 and 5 are the lengths of the method with its blank: "HEAD /x HTTP/1.1" gives "/x".
// Other blocks give an empty path.
std::string RequestPathOf(std::string_view block) {
    if (StartsWith(block, "GET "))
        return PathFrom(block, 4);
    if (StartsWith(block, "POST ") || StartsWith(block, "HEAD "))
        return PathFrom(block, 5);
    return {};
}

std::string HostOf(std::string_view block) {
    // "Host" anywhere, value six characters on: past "Host: ".
    return ValueAfter(block, "Host", 6);
}

std::string CookieOf(std::string_view block) {
    std::string value = HeaderValue(block, "Cookie:");
    // Takes out the blanks between pairs as well: "a=1; b=2" becomes "a=1;b=2".
    std::erase(value, ' ');
    return value;
}

std::string IfNoneMatchOf(std::string_view block) {
    // Past the name, colon, blank and opening quote; the closing quote dropped.
    constexpr std::string_view key = "If-None-Match";
    // In If-None-Match: "abc" the name has 13 characters, the value starts at 16, and the result
    // is abc without quotes.
    return ValueAfter(block, key, key.size() + 3, 1);
}

std::string UserAgentOf(std::string_view block) {
    return HeaderValue(block, "User-Agent:");
}
std::string RefererOf(std::string_view block) {
    return HeaderValue(block, "Referer:");
}
std::string ContentTypeOf(std::string_view block) {
    return HeaderValue(block, "Content-Type:");
}

std::string HeaderOf(std::string_view block, std::string_view name) {
    // An empty name would make the key a lone colon, which matches the first colon anywhere in the
    // block.
    if (name.empty())
        return {};
    std::string key(name);
    key += ':';
    return HeaderValue(block, key);
}

std::string RangeOf(std::string_view block) {
    return ValueAfter(block, kRangeMarker, kRangeMarker.size());
}

// A missing header counts as 0, which StartPost takes as a POST without a body. The number is read
// up to the line's end, so later lines cannot add digits.
int ContentLengthOf(std::string_view block) {
    const size_t at = block.find(kContentLength);
    if (at == std::string_view::npos)
        return 0;
    std::string_view rest = block.substr(at + kContentLength.size());
    return LeadingDecimal(rest.substr(0, rest.find(kCrlf)));
}

}  // namespace clickvane
