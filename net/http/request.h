// Request reception for one connection, free of sockets: classification of a
// received chunk by its first four bytes, header blocks put together from
// several chunks up to a bound, the stored header blocks of the last GET/HEAD
// and POST, POST bodies followed against their Content-Length, and the readers
// that pick values out of a stored block. Requests sent one after another in
// one chunk are taken one at a time (the rest waits in `pipelined`). No
// percent-decoding.
//
// Every reader works on a block of any content (no line break, zero bytes, a
// header name at the very end) and never looks outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/critical_section.h"

namespace clickvane {

enum class RequestMode { None, Get, Post, Head, Raw };
enum class ParseState { Empty, Normal, PostReceiving };

// Which event a received chunk raises. HeaderTooLarge: a request whose header
// block did not end within kMaxHeaderBytes; MethodNotAllowed: a request line
// of a method HTTP knows but this server does not serve (OPTIONS, PUT, ...);
// NotImplemented: a request line of any other method (lower-case ones
// included). After each of these three the connection should be answered and
// closed.
enum class RequestEvent {
    Request,
    RangeRequest,
    PostData,
    RawData,
    HeaderTooLarge,
    MethodNotAllowed,
    NotImplemented
};

// The longest header block that is put together from several receives (the
// engine's receive buffer).
constexpr std::size_t kMaxHeaderBytes = 40960;

// POST phases as the onPostData event reports them.
constexpr int kPostFirst = 0;
constexpr int kPostMiddle = 1;
constexpr int kPostLast = 2;

// Header block sources of the readers.
constexpr int kSourceGet = 1;
constexpr int kSourcePost = 2;

struct HttpConnection {
    CriticalSection lock;  // held by SendFile for a whole transfer
    int connectionTag = 0;
    std::string clientAddress;
    int clientPort = 0;
    std::uint32_t socket = 0;  // the engine's socket handle value
    std::vector<std::uint8_t> rawData;
    std::string getHeader;
    std::string postHeader;
    RequestMode mode = RequestMode::None;
    bool headFlag = false;  // a HEAD request's event is running
    std::vector<std::uint8_t> postChunk;
    int contentLength = 0;
    int received = 0;
    ParseState state = ParseState::Empty;
    bool keepAlive = false;
    // The start of a request whose header block has not ended yet; always
    // shorter than kMaxHeaderBytes.
    std::string partialHeader;
    // Uptime in milliseconds by which a complete request header must have
    // come (0: no deadline).
    std::uint64_t headerDeadline = 0;
    // What followed the last request in its chunk: the next requests, fed
    // through ReceiveChunk once that one has been answered.
    std::string pipelined;
    // The last request asked for the connection to end with its answer
    // ("Connection: close", or HTTP/1.0 without "Connection: keep-alive").
    bool closeAfterResponse = false;
};

// Called while the connection record holds what the event's readers need
// (rawData, postChunk, headFlag); phase is only meaningful for PostData.
using RequestEventSink = std::function<void(RequestEvent event, int phase)>;

// Forgets the request state of the previous client; the tag, headFlag, POST
// counters and keepAlive stay. The memory of the stored blocks is given back.
void ResetConnection(HttpConnection& c);

// Feeds one received chunk through classification, header storage and POST
// accounting, raising at most one event. A chunk that starts a GET, HEAD or
// POST without the blank line that ends its header block is kept until the
// rest arrives (no event); when the block reaches kMaxHeaderBytes without
// ending, HeaderTooLarge is raised instead.
void ReceiveChunk(HttpConnection& c, std::string_view data, const RequestEventSink& fire);

// True for a block whose request asks for the connection to end with its
// answer: a "Connection" header (any case) with the token "close", or an
// HTTP/1.0 request line without a "Connection" header naming "keep-alive".
bool AsksToClose(std::string_view block);

// The first line of text (up to CR LF) when it is a request line of another
// method than GET, HEAD and POST: a method token, a blank, a target, a blank
// and HTTP/1.x. MethodNotAllowed or NotImplemented; nullopt for anything else.
std::optional<RequestEvent> RefusedRequestLine(std::string_view text);

// Decimal number at the start of text (blanks skipped), saturating at INT_MAX;
// 0 when no digit comes first. A sign is not a digit.
int LeadingDecimal(std::string_view text);

// Readers on a stored block.
std::string RequestPathOf(std::string_view block);
std::string HostOf(std::string_view block);
std::string CookieOf(std::string_view block);
std::string IfNoneMatchOf(std::string_view block);
std::string UserAgentOf(std::string_view block);
std::string RefererOf(std::string_view block);
std::string ContentTypeOf(std::string_view block);
std::string HeaderOf(std::string_view block, std::string_view name);
std::string RangeOf(std::string_view block);
int ContentLengthOf(std::string_view block);

}  // namespace clickvane
