/*
 * Checks how received chunks turn into request events and how single values are read out of a
 * stored header block. The ReceiveChunk tests go through a recorder that keeps one connection over
 * several chunks and copies its short-lived fields while each event runs, because some of them are
 * emptied before the call returns. The order of the feeds matters: each one starts from the mode,
 * parse state and partial header that the one before it left. The reader tests mostly pass literal
 * blocks without the closing blank line, the form in which ReceiveChunk stores them.
 */
#include "net/http/request.h"

#include <gtest/gtest.h>

#include <climits>

namespace clickvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Built from the iterator range and not from a C string, so zero bytes survive; the case of four
// zero bytes below compares equal only because of that.
std::string S(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// What one event saw of the connection record while it ran.
struct Seen {
    // Refused and oversized requests are reported through this value as well, so a test can tell
    // them from a chunk that raised no event at all.
    RequestEvent event;
    // For a POST body: 0 is a first piece with more to come, 1 a middle piece, 2 the last one. A
    // body that arrives whole has only the 2, never a 0 before it.
    int phase;
    bool headFlag;
    // A copy, since the connection's raw data is empty again once the event is over.
    std::string raw;
    std::string piece;
    int contentLength;
    // Running total of body bytes, the piece of this event included: 4 after "abcd", 10 after
    // "efghij".
    int received;
};

// Holds the connection for the whole test, so that what one chunk leaves behind acts on the next.
// Tests read the list for what was true during an event and the connection itself for what was
// true afterwards.
struct Recorder {
    HttpConnection c;
    std::vector<Seen> seen;

    // One call may add no entry, as when a header block is still incomplete, so tests check the
    // size of the list before they index into it.
    void Feed(std::string_view chunk) {
        ReceiveChunk(c, chunk, [&](RequestEvent e, int phase) {
            seen.push_back(
                {e, phase, c.headFlag, S(c.rawData), S(c.postChunk), c.contentLength, c.received});
        });
    }
};

// Each row gives the chunk, its event and the mode the connection has afterwards. "GET" is raw
// because it has three bytes, "GET/" because the fourth is not a blank. Refusing a method takes a
// complete first line but no blank line after it, as the DELETE row shows. Refused requests leave
// the mode at None, while raw ones switch it to Raw, which then sticks.
TEST(ReceiveChunk, ClassifiesByTheFirstFourBytes) {
    const struct {
        std::string chunk;
        RequestEvent event;
        RequestMode mode;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", RequestEvent::Request, RequestMode::Get},
        {"HEAD / HTTP/1.1\r\n\r\n", RequestEvent::Request, RequestMode::Head},
        {"GET /f HTTP/1.1\r\nRange: bytes=0-9\r\n\r\n", RequestEvent::RangeRequest,
         RequestMode::Get},
        {"HEAD /f HTTP/1.1\r\nRange: bytes=0-9\r\n\r\n", RequestEvent::RangeRequest,
         RequestMode::Head},
        {"POST / HTTP/1.1\r\n\r\n", RequestEvent::PostData, RequestMode::Post},
        // A request line of another method is refused, not echoed; the mode stays.
        {"get / HTTP/1.1\r\n\r\n", RequestEvent::NotImplemented, RequestMode::None},
        {"PUT / HTTP/1.1\r\n\r\n", RequestEvent::MethodNotAllowed, RequestMode::None},
        {"OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n", RequestEvent::MethodNotAllowed,
         RequestMode::None},
        {"DELETE /x HTTP/1.0\r\n", RequestEvent::MethodNotAllowed, RequestMode::None},
        {"CONNECT a:443 HTTP/1.1\r\n\r\n", RequestEvent::MethodNotAllowed, RequestMode::None},
        {"TRACE / HTTP/1.1\r\n\r\n", RequestEvent::MethodNotAllowed, RequestMode::None},
        {"BREW /pot HTTP/1.1\r\n\r\n", RequestEvent::NotImplemented, RequestMode::None},
        {"Get / HTTP/1.1\r\n\r\n", RequestEvent::NotImplemented, RequestMode::None},
        // Only a whole request line of HTTP/1.x is plainly HTTP.
        {"PUT / HTTP/1.1", RequestEvent::RawData, RequestMode::Raw},
        {"PUT / HTTP/2.0\r\n\r\n", RequestEvent::RawData, RequestMode::Raw},
        {"PUT  / HTTP/1.1\r\n\r\n", RequestEvent::RawData, RequestMode::Raw},
        {"PUT / HTTP/1.1 x\r\n\r\n", RequestEvent::RawData, RequestMode::Raw},
        {"P(T / HTTP/1.1\r\n\r\n", RequestEvent::RawData, RequestMode::Raw},
        {"hello\r\n", RequestEvent::RawData, RequestMode::Raw},
        {"GET/ HTTP/1.1\r\n\r\n", RequestEvent::RawData, RequestMode::Raw},
        {"GET", RequestEvent::RawData, RequestMode::Raw},
        {"", RequestEvent::RawData, RequestMode::Raw},
        {std::string("\0\0\0\0", 4), RequestEvent::RawData, RequestMode::Raw},
    };
    for (const auto& tc : cases) {
        // A new connection for each row; after a raw row the mode would make every later chunk raw
        // too.
        Recorder r;
        r.Feed(tc.chunk);
        // Stops the test here when the count is off, as the next lines index the first entry.
        ASSERT_EQ(r.seen.size(), 1u) << tc.chunk;
        EXPECT_EQ(r.seen[0].event, tc.event) << tc.chunk;
        // The HEAD flag is up while a HEAD request's event runs.
        EXPECT_EQ(r.seen[0].headFlag, tc.mode == RequestMode::Head) << tc.chunk;
        // Read after the call, unlike the HEAD flag above, because the mode outlasts the event.
        EXPECT_EQ(r.c.mode, tc.mode) << tc.chunk;
        EXPECT_FALSE(r.c.headFlag) << "the HEAD flag lasts only for the event";
        EXPECT_TRUE(r.c.rawData.empty()) << "raw data lasts only for the event";
        if (tc.event == RequestEvent::RawData) {
            // The raw event gets the chunk byte for byte, the empty chunk and the zero bytes
            // included.
            EXPECT_EQ(r.seen[0].raw, tc.chunk);
        }
    }
}

// The stored block ends before the blank line that closes it, so neither that line nor the bytes
// after it show up in getHeader. The marker is worked out anew for each block: plain "keep-alive"
// leaves it false, "keep-alive  Close" with its two blanks sets it, and the third request, which
// has no such header, clears it again.
TEST(ReceiveChunk, StoresTheHeaderBlockAndKeepAliveMarker) {
    Recorder r;
    r.Feed("GET /a HTTP/1.1\r\nConnection: keep-alive\r\n\r\nignored body");
    EXPECT_EQ(r.c.getHeader, "GET /a HTTP/1.1\r\nConnection: keep-alive");
    EXPECT_FALSE(r.c.keepAlive);
    r.Feed("GET /b HTTP/1.1\r\nConnection: keep-alive  Close\r\n\r\n");
    EXPECT_TRUE(r.c.keepAlive);
    // No terminator yet: the block waits for the rest, which may come a byte at a time.
    r.Feed("GET /c HTTP/1.1\r\nHost: x");
    // Still two events, and getHeader still holds the block of /b: an unfinished block neither
    // raises an event nor replaces the last complete one.
    EXPECT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.c.getHeader, "GET /b HTTP/1.1\r\nConnection: keep-alive  Close");
    // The four closing bytes are split three and one, so the search for them has to reach back
    // over the border between two chunks.
    r.Feed("\r\n\r");
    r.Feed("\n");
    EXPECT_EQ(r.c.getHeader, "GET /c HTTP/1.1\r\nHost: x");
    EXPECT_FALSE(r.c.keepAlive);
    EXPECT_EQ(r.seen.size(), 3u);
    // The collected bytes must be gone once the block is complete, or they would be put in front
    // of the next request.
    EXPECT_EQ(r.c.partialHeader, "");
}

// The bound counts the block without its closing blank line: a block of kMaxHeaderBytes - 1 passes
// although the four closing bytes take the chunk past the bound, and one of exactly
// kMaxHeaderBytes is refused. The rows in pieces add up to 50000 and 35000 bytes, so they hold
// only while the bound lies above 35000 and is not more than 50000.
TEST(ReceiveChunk, HeaderBlocksArePutTogetherUpToTheBound) {
    const std::string line = "GET /p HTTP/1.1\r\nX: ";
    // Gives an unfinished block of exactly `total` bytes, request line included: the fixed part
    // has 20, so filler(30000) adds 29980 letters. A total below 20 would wrap around in the
    // unsigned subtraction.
    auto filler = [&](std::size_t total) { return line + std::string(total - line.size(), 'a'); };
    struct Case {
        std::string name;
        std::vector<std::string> chunks;
        std::vector<RequestEvent> events;
    };
    const std::vector<Case> cases = {
        // Fewer than four bytes are raw data, and the connection stays raw.
        {"split in the method",
         {"GE", "T /p HTTP/1.1\r\n\r\n"},
         {RequestEvent::RawData, RequestEvent::RawData}},
        {"split after the method", {"GET ", "/p HTTP/1.1\r\n\r\n"}, {RequestEvent::Request}},
        {"range header in the second part",
         {"GET /p HTTP/1.1\r\n", "Range: bytes=0-1\r\n\r\n"},
         {RequestEvent::RangeRequest}},
        {"post split before its body",
         {"POST /p HTTP/1.1\r\nContent-Length: 2\r\n", "\r\nab"},
         {RequestEvent::PostData}},
        {"block one byte short of the bound",
         {filler(kMaxHeaderBytes - 1) + "\r\n\r\n"},
         {RequestEvent::Request}},
        {"block at the bound",
         {filler(kMaxHeaderBytes) + "\r\n\r\n"},
         {RequestEvent::HeaderTooLarge}},
        {"a full buffer without an end", {filler(kMaxHeaderBytes)}, {RequestEvent::HeaderTooLarge}},
        {"pieces that pass the bound",
         {filler(30000), std::string(20000, 'b')},
         {RequestEvent::HeaderTooLarge}},
        {"pieces that end past the bound",
         {filler(30000), std::string(20000, 'b') + "\r\n\r\n"},
         {RequestEvent::HeaderTooLarge}},
        {"pieces that end before the bound",
         {filler(30000), std::string(5000, 'b') + "\r\n\r\n"},
         {RequestEvent::Request}},
    };
    for (const auto& tc : cases) {
        Recorder r;
        for (const auto& chunk : tc.chunks) r.Feed(chunk);
        // Only the order and kind of the events are compared, so a row also fails when a piece
        // raises an event too early.
        std::vector<RequestEvent> events;
        for (const auto& seen : r.seen) events.push_back(seen.event);
        EXPECT_EQ(events, tc.events) << tc.name;
        // Holds for the refused rows too: a client that never ends its header cannot make the
        // connection keep a full buffer.
        EXPECT_LT(r.c.partialHeader.size(), kMaxHeaderBytes) << tc.name;
    }
    // The block put together is what the readers see.
    Recorder r;
    // The cut falls inside the name "Host", so the reader finds it only if the two parts were
    // joined with nothing between them.
    r.Feed("GET /p HTTP/1.1\r\nHo");
    r.Feed("st: h\r\n\r\n");
    EXPECT_EQ(RequestPathOf(r.c.getHeader), "/p");
    EXPECT_EQ(HostOf(r.c.getHeader), "h");
}

// Once a chunk has been taken as raw, even a well-formed GET comes through as raw data. Only
// ResetConnection brings the connection back to classifying.
TEST(ReceiveChunk, RawModeLastsUntilReset) {
    Recorder r;
    r.Feed("GET / HTTP/1.1\r\n\r\n");
    r.Feed("hello");
    r.Feed("GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(r.seen.size(), 3u);
    EXPECT_EQ(r.seen[1].event, RequestEvent::RawData);
    EXPECT_EQ(r.seen[2].event, RequestEvent::RawData);
    EXPECT_EQ(r.seen[2].raw, "GET / HTTP/1.1\r\n\r\n");
    // The stored header block of the earlier GET stays until the next client.
    EXPECT_EQ(r.c.getHeader, "GET / HTTP/1.1");

    // Set to values other than the defaults, so the checks after the reset can show that these two
    // fields are left alone while mode, state and header are cleared.
    r.c.connectionTag = 5;
    r.c.keepAlive = true;
    ResetConnection(r.c);
    EXPECT_EQ(r.c.mode, RequestMode::None);
    EXPECT_EQ(r.c.state, ParseState::Empty);
    EXPECT_EQ(r.c.getHeader, "");
    EXPECT_EQ(r.c.connectionTag, 5);
    EXPECT_TRUE(r.c.keepAlive);
    // The same bytes that were raw data a moment ago are a request again, which shows that the
    // reset lifted the raw mode.
    r.Feed("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.seen.back().event, RequestEvent::Request);
}

// Content-Length decides where a body ends. With a length of 10, "abcd" gives phase 0 and a total
// of 4; of "efghijXYZ" only the 6 bytes still owed are taken, which gives phase 2 and a total of
// 10. A missing, zero, negative or unreadable length ends the request at once with an empty last
// piece. A finished header with no body yet still raises an event, with phase 0 and an empty
// piece.
TEST(ReceiveChunk, PostBodiesFollowContentLength) {
    const std::string head10 = "POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    const struct {
        std::string name;
        std::vector<std::string> chunks;
        // phase, piece, received per event
        std::vector<std::tuple<int, std::string, int>> events;
    } cases[] = {
        {"4 then 6", {head10 + "abcd", "efghij"}, {{0, "abcd", 4}, {2, "efghij", 10}}},
        {"4 then 9 cut", {head10 + "abcd", "efghijXYZ"}, {{0, "abcd", 4}, {2, "efghij", 10}}},
        {"middle piece",
         {head10 + "ab", "cd", "efghij"},
         {{0, "ab", 2}, {1, "cd", 4}, {2, "efghij", 10}}},
        {"all at once, extra dropped", {head10 + "0123456789tail"}, {{2, "0123456789", 10}}},
        {"no body yet", {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n"}, {{0, "", 0}}},
        {"zero length", {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\nxyz"}, {{2, "", 0}}},
        {"no length header", {"POST / HTTP/1.1\r\nHost: a\r\n\r\nxyz"}, {{2, "", 0}}},
        {"header not ended", {"POST / HTTP/1.1\r\nContent-Length: 9\r\n"}, {}},
        {"header ended later",
         {"POST / HTTP/1.1\r\nContent-Length: 3\r\n", "\r\nabc"},
         {{2, "abc", 3}}},
        {"length not a number", {"POST / HTTP/1.1\r\nContent-Length: x5\r\n\r\nab"}, {{2, "", 0}}},
        {"negative length counts as none",
         {"POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\nab"},
         {{2, "", 0}}},
    };
    for (const auto& tc : cases) {
        Recorder r;
        for (const auto& chunk : tc.chunks) r.Feed(chunk);
        // The loop below indexes both lists by the same counter, so their sizes have to agree
        // first.
        ASSERT_EQ(r.seen.size(), tc.events.size()) << tc.name;
        for (size_t i = 0; i < tc.events.size(); ++i) {
            EXPECT_EQ(r.seen[i].event, RequestEvent::PostData) << tc.name;
            EXPECT_EQ(r.seen[i].phase, std::get<0>(tc.events[i])) << tc.name << " #" << i;
            EXPECT_EQ(r.seen[i].piece, std::get<1>(tc.events[i])) << tc.name << " #" << i;
            EXPECT_EQ(r.seen[i].received, std::get<2>(tc.events[i])) << tc.name << " #" << i;
        }
        // The connection takes the body until its last piece, then the next request.
        const bool owed = !tc.events.empty() && std::get<0>(tc.events.back()) != kPostLast;
        EXPECT_EQ(r.c.state, owed ? ParseState::PostReceiving : ParseState::Normal) << tc.name;
    }
}

// The parse state has to be looked at before the first four bytes: "GET " is exactly the body that
// was announced here, and classifying it first would start a request in the middle of the POST.
TEST(ReceiveChunk, PostBodyMayLookLikeARequestAndConnectionGoesOn) {
    Recorder r;
    r.Feed("POST /p HTTP/1.1\r\nContent-Length: 4\r\n\r\n");
    r.Feed("GET ");  // body bytes, not a new request
    r.Feed("GET /next HTTP/1.1\r\n\r\n");
    ASSERT_EQ(r.seen.size(), 3u);
    EXPECT_EQ(r.seen[1].phase, kPostLast);
    EXPECT_EQ(r.seen[1].piece, "GET ");
    EXPECT_EQ(r.seen[2].event, RequestEvent::Request);
    // The POST block has a field of its own, so the GET that follows does not overwrite it.
    EXPECT_EQ(r.c.postHeader, "POST /p HTTP/1.1\r\nContent-Length: 4");
    EXPECT_EQ(RequestPathOf(r.c.getHeader), "/next");
}

// The length has twenty digits and is capped at INT_MAX. Three pieces of 40960 after the first 2
// bytes make 122882, far from the end, so the phase is still the middle one.
TEST(ReceiveChunk, HugeContentLengthDoesNotOverflow) {
    Recorder r;
    r.Feed("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\nab");
    EXPECT_EQ(r.c.contentLength, INT_MAX);
    const std::string piece(40960, 'x');
    for (int i = 0; i < 3; ++i) r.Feed(piece);
    EXPECT_EQ(r.c.received, 2 + 3 * 40960);
    EXPECT_EQ(r.seen.back().phase, kPostMiddle);
    // Jumps close to the end in place of sending two billion bytes. Ten bytes are still owed, so
    // the next piece has to be cut to 10 before it is added; adding all 40960 would overflow the
    // int.
    r.c.received = INT_MAX - 10;
    r.Feed(piece);
    EXPECT_EQ(r.c.received, INT_MAX);
    EXPECT_EQ(r.seen.back().phase, kPostLast);
    EXPECT_EQ(r.seen.back().piece.size(), 10u);
}

// A block and what each reader should give for it. An empty string stands both for a header that
// is absent and for one without a value, as the readers do not tell the two apart.
struct ReaderCase {
    std::string block;
    std::string path, host, cookie, ifNoneMatch, userAgent, referer, contentType, range;
};

// Bytes behind the end of a request are kept, not classified. With a length of 4, "xy" leaves two
// bytes owed, so "zwGET /" gives "zw" to the body and "GET /" to the waiting text. A remainder of
// "GE" waits too, though a chunk of that size on a new connection would be raw data.
TEST(ReceiveChunk, WhatFollowsARequestInItsChunkWaitsAsTheNextRequests) {
    const struct {
        std::vector<std::string> chunks;
        std::string pipelined;
    } cases[] = {
        {{"GET /a HTTP/1.1\r\n\r\n"}, ""},
        {{"GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n"}, "GET /b HTTP/1.1\r\n\r\n"},
        {{"HEAD /a HTTP/1.1\r\n\r\nGET /b"}, "GET /b"},
        {{"POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nxyGET /b HTTP/1.1\r\n\r\n"},
         "GET /b HTTP/1.1\r\n\r\n"},
        {{"POST /a HTTP/1.1\r\nContent-Length: 4\r\n\r\nxy", "zwGET /"}, "GET /"},
        {{"GET /a HTTP/1.1\r\n", "\r\nGE"}, "GE"},
    };
    for (const auto& tc : cases) {
        Recorder r;
        for (const auto& chunk : tc.chunks) r.Feed(chunk);
        EXPECT_EQ(r.c.pipelined, tc.pipelined) << tc.chunks.front();
        ASSERT_FALSE(r.seen.empty());
        // The last event must close a request; a POST that was still owed bytes could not have
        // anything behind it.
        EXPECT_TRUE(
            r.seen.back().event == RequestEvent::Request ||
            (r.seen.back().event == RequestEvent::PostData && r.seen.back().phase == kPostLast))
            << tc.chunks.front();
    }
    // Fed on, the waiting request is taken like any other.
    Recorder r;
    r.Feed("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n");
    // Taken out of the connection before it is fed, because Feed passes only a view and
    // ReceiveChunk writes to this same field. The clear is needed since a moved-from string has no
    // specified content.
    std::string next = std::move(r.c.pipelined);
    r.c.pipelined.clear();
    r.Feed(next);
    EXPECT_EQ(r.c.getHeader, "GET /b HTTP/1.1");
    EXPECT_EQ(r.c.pipelined, "");
    EXPECT_EQ(r.seen.size(), 2u);
    ResetConnection(r.c);
    EXPECT_EQ(r.c.pipelined, "");
}

// The header name and its options are compared without regard to case, at the start of a line and
// as whole words in a comma list, so "closed" does not count. HTTP/1.0 closes unless it asks for
// keep-alive, and "close" wins when both are given. The version comes from the end of the request
// line, so a path with "HTTP/1.0" in it changes nothing.
TEST(Readers, AsksToClose) {
    const struct {
        std::string block;
        bool close;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a", false},
        {"GET / HTTP/1.1\r\nConnection: close", true},
        {"GET / HTTP/1.1\r\nconnection:Close", true},
        {"GET / HTTP/1.1\r\nConnection: keep-alive, close", true},
        {"GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: x", false},
        {"GET / HTTP/1.1\r\nConnection: closed", false},
        {"GET / HTTP/1.1\r\nX-Connection: close", false},
        {"GET / HTTP/1.1\r\nX: Connection: close", false},
        {"GET / HTTP/1.0", true},
        {"GET / HTTP/1.0\r\nHost: a", true},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive, close", true},
        {"GET /HTTP/1.0 HTTP/1.1", false},
        {"", false},
    };
    for (const auto& tc : cases) EXPECT_EQ(AsksToClose(tc.block), tc.close) << tc.block;
    // The flag is set anew for each request: true for 1.0, false for the 1.1 request after it. For
    // the POST it is already set when the header is complete, while its one body byte is still
    // owed.
    Recorder r;
    r.Feed("GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(r.c.closeAfterResponse);
    r.Feed("GET / HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(r.c.closeAfterResponse);
    r.Feed("POST / HTTP/1.1\r\nConnection: close\r\nContent-Length: 1\r\n\r\n");
    EXPECT_TRUE(r.c.closeAfterResponse);
}

// RequestPathOf takes what lies between the method and the next blank, and gives nothing for
// DELETE. HostOf starts two characters after the name, the room of a colon and a blank; in
// "/Hostile" those two are "il", which leaves "e HTTP/1.1". CookieOf drops blanks, IfNoneMatchOf
// the quotes, and RangeOf starts after "bytes=". Zero bytes are ordinary characters and do not end
// a value.
TEST(Readers, PickValuesOutOfTheBlock) {
    const ReaderCase cases[] = {
        {"GET / HTTP/1.1\r\nHost: a", "/", "a", "", "", "", "", "", ""},
        {"GET /x%20y?q=1 HTTP/1.1\r\nHost: h:8\r\nCookie: a=1; b=2\r\nUser-Agent: Foo\r\n"
         "Referer: http://r/\r\nIf-None-Match: \"x1\"\r\nContent-Type: text/plain",
         "/x%20y?q=1", "h:8", "a=1;b=2", "x1", "Foo", "http://r/", "text/plain", ""},
        {"HEAD /h HTTP/1.1\r\nRange: bytes=0-9\r\nHost: z", "/h", "z", "", "", "", "", "", "0-9"},
        {"POST /form HTTP/1.1\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\nContent-Length: 3",
         "/form", "", "", "", "", "", "application/x-www-form-urlencoded", ""},
        // "Host" is found anywhere, even inside a path.
        {"GET /Hostile HTTP/1.1\r\nHost: a", "/Hostile", "e HTTP/1.1", "", "", "", "", "", ""},
        // No blank after the path: it runs to the next blank anywhere.
        {"GET /a\r\nHost: b", "/a\r\nHost:", "b", "", "", "", "", "", ""},
        // Last line of a block gives its value, If-None-Match included.
        {"GET / HTTP/1.1\r\nIf-None-Match: \"tag\"", "/", "", "", "tag", "", "", "", ""},
        // Names at the very end, values shorter than the skipped characters.
        {"GET  HTTP/1.1\r\nHost", "", "", "", "", "", "", "", ""},
        {"GET / HTTP/1.1\r\nHost:", "/", "", "", "", "", "", "", ""},
        {"GET / HTTP/1.1\r\nIf-None-Match: \"", "/", "", "", "", "", "", "", ""},
        {"GET / HTTP/1.1\r\nIf-None-Match: \"\"", "/", "", "", "", "", "", "", ""},
        {"GET / HTTP/1.1\r\nIf-None-Match:\r\nX: y", "/", "", "", "", "", "", "", ""},
        {"GET / HTTP/1.1\r\nUser-Agent:\r\nCookie:", "/", "", "", "", "", "", "", ""},
        {"GET / HTTP/1.1\r\nRange: bytes=", "/", "", "", "", "", "", "", ""},
        {"DELETE / HTTP/1.1\r\nHost: a", "", "a", "", "", "", "", "", ""},
        {"", "", "", "", "", "", "", "", ""},
        {"GET ", "", "", "", "", "", "", "", ""},
        {"POST", "", "", "", "", "", "", "", ""},
        {std::string("GET /a") + '\0' + "b HTTP/1.1\r\nHost: " + '\0',
         std::string("/a") + '\0' + "b", std::string(1, '\0'), "", "", "", "", "", ""},
    };
    // Every block goes through all eight readers, so the empty columns also check that a reader
    // does not pick up the value of another header.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "block: " << c.block);
        EXPECT_EQ(RequestPathOf(c.block), c.path);
        EXPECT_EQ(HostOf(c.block), c.host);
        EXPECT_EQ(CookieOf(c.block), c.cookie);
        EXPECT_EQ(IfNoneMatchOf(c.block), c.ifNoneMatch);
        EXPECT_EQ(UserAgentOf(c.block), c.userAgent);
        EXPECT_EQ(RefererOf(c.block), c.referer);
        EXPECT_EQ(ContentTypeOf(c.block), c.contentType);
        EXPECT_EQ(RangeOf(c.block), c.range);
    }
}

// An empty name gives an empty value and does not match at the start of the block. The length
// readers need no request line in front; they stop at the first character that is not a digit, so
// "12abc" is 12, and a header without digits is 0.
TEST(Readers, GetHeaderAndContentLength) {
    const std::string block =
        "GET / HTTP/1.1\r\nX-Token: abc def\r\nAccept: */*\r\nContent-Length: 42";
    EXPECT_EQ(HeaderOf(block, "X-Token"), "abc def");
    EXPECT_EQ(HeaderOf(block, "Accept"), "*/*");
    EXPECT_EQ(HeaderOf(block, "accept"), "") << "searches are case-sensitive";
    EXPECT_EQ(HeaderOf(block, ""), "");
    EXPECT_EQ(HeaderOf(block, "Missing"), "");
    EXPECT_EQ(ContentLengthOf(block), 42);
    EXPECT_EQ(ContentLengthOf("Content-Length: 7\r\nX: 9"), 7);
    EXPECT_EQ(ContentLengthOf("Content-Length: "), 0);
    EXPECT_EQ(ContentLengthOf("Content-Length:"), 0);
    EXPECT_EQ(ContentLengthOf("Content-Length: 12abc"), 12);
}

// Leading blanks are skipped and reading ends at the first non-digit. A minus sign is such a
// character, so "-3" is 0, which is why a negative Content-Length counts as none. 2147483648 is
// one more than an int holds and is capped, not wrapped.
TEST(Readers, LeadingDecimal) {
    const std::pair<std::string, int> cases[] = {
        {"0", 0},
        {"123", 123},
        {"  45x", 45},
        {"", 0},
        {"x1", 0},
        {"-3", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"999999999999999999999999", INT_MAX},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(LeadingDecimal(text), value) << text;
}

}  // namespace
}  // namespace clickvane
