/*
 * Compares whole responses byte for byte, so the order of the header lines, their spelling and the
 * closing blank line are all part of what is expected. The fixture fixes the time zone and the
 * local clock, which turns the dates in pages and cookies into constants. Server name, charset
 * switch and date correction reach the builders through a ResponseContext. The byte range tests do
 * without the fixture, since their results hold no date.
 */
#include "net/http/response.h"

#include <gtest/gtest.h>

#include <limits>

#include "sys/clock.h"
#include "tests/support/time_zone.h"

namespace clickvane {
namespace {

// The fixture's clock reads 09:05:07 in a zone eight hours ahead, which is 01:05:07 GMT.
constexpr char kDate[] = "Mon, 07 Jan 2019 01:05:07 GMT";

// Lets a table row change a few options and keep the defaults of the others. The parameter is a
// plain function pointer, so the lambdas passed in cannot capture anything.
PageOptions With(void (*set)(PageOptions&)) {
    PageOptions o;
    set(o);
    return o;
}

class ResponseTest : public ::testing::Test {
  protected:
    // The expected dates were taken on a machine eight hours ahead of GMT; the
    // zone lives longer than the server and its threads.
    testsupport::ScopedTimeZone zone_{"<+08>-8"};

    void SetUp() override {
        CLICKVANE_SKIP_WITHOUT_TIME_ZONES();
        SetLocalClockForTesting([] { return DateTime{2019, 1, 7, 9, 5, 7, 0}; });
    }
    // The test clock is not part of the fixture object and would stay in force after it, so it is
    // taken off here and later tests read the real clock again.
    void TearDown() override { SetLocalClockForTesting({}); }
    ResponseContext ctx;  // charset on, ZOLT/1.00, no correction
};

// Most rows switch on one option to show where its line goes; "everything in order" combines
// several. Minutes become seconds, so 10 gives max-age=600. An etag brings a Last-Modified line
// with the same time as Date. A download name replaces the type line, so "html" is sent as
// application/octet-stream.
TEST_F(ResponseTest, PageLayouts) {
    const std::string date = std::string("Date: ") + kDate + "\r\n";
    const struct {
        std::string name;
        std::string body;
        std::string type;
        PageOptions options;
        std::string expected;
    } cases[] = {
        {"control page",
         "<p>",
         "html",
         {},
         "HTTP/1.1 200 OK\r\n" + date +
             "Content-Length: 3\r\nContent-Type: text/html;charset=gb2312\r\nServer: "
             "ZOLT/1.00\r\n\r\n<p>"},
        {"empty body",
         "",
         "TXT",
         {},
         "HTTP/1.1 200 OK\r\n" + date +
             "Content-Length: 0\r\nContent-Type: text/plain\r\nServer: ZOLT/1.00\r\n\r\n"},
        {"cache", "x", "png", With([](PageOptions& o) { o.cacheMinutes = 10; }),
         "HTTP/1.1 200 OK\r\n" + date +
             "Cache-Control: max-age=600\r\nContent-Length: 1\r\nContent-Type: "
             "image/png\r\nServer: ZOLT/1.00\r\n\r\nx"},
        {"etag", "x", "css", With([](PageOptions& o) { o.etag = "abc"; }),
         "HTTP/1.1 200 OK\r\n" + date + "ETag: \"abc\"\r\nLast-Modified: " + kDate +
             "\r\nContent-Length: 1\r\nContent-Type: text/css\r\nServer: ZOLT/1.00\r\n\r\nx"},
        {"download", "xy", "html", With([](PageOptions& o) { o.downloadName = "a.bin"; }),
         "HTTP/1.1 200 OK\r\n" + date +
             "Content-Length: 2\r\nContent-type: application/octet-stream\r\n"
             "Content-Disposition: attachment; filename=a.bin;\r\nServer: ZOLT/1.00\r\n\r\nxy"},
        {"everything in order", "b", "js", With([](PageOptions& o) {
             o.cacheMinutes = 1;
             o.etag = "e";
             // Text, minutes and path of each cookie. Zero minutes give no expiry and an empty
             // path becomes "/"; the entry without text gives no line at all, although it has
             // minutes and a path.
             o.cookies = {{"s=1", 0, ""}, {"", 5, "/x"}, {"t=2", 30, "/p"}};
             o.extraHeader = "X-A: 1";
         }),
         "HTTP/1.1 200 OK\r\n" + date +
             "X-A: 1\r\nSet-Cookie: s=1; path=/\r\n"
             "Set-Cookie: t=2; expires=Mon, 07-Jan-2019 01:35:07 GMT; path=/p\r\n"
             "Cache-Control: max-age=60\r\nETag: \"e\"\r\nLast-Modified: " +
             kDate +
             "\r\nContent-Length: 1\r\nContent-Type: application/x-javascript\r\nServer: "
             "ZOLT/1.00\r\n\r\nb"},
        {"cache below one minute is off",
         "",
         "",
         {},
         "HTTP/1.1 200 OK\r\n" + date +
             "Content-Length: 0\r\nContent-Type: application/octet-stream\r\nServer: "
             "ZOLT/1.00\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // The builder lowers the type in the caller's string, so it needs a copy that can be
        // changed; the table is const.
        std::string type = c.type;
        EXPECT_EQ(BuildPageResponse(ctx, c.body, type, c.options), c.expected) << c.name;
    }
}

TEST_F(ResponseTest, PageLowersTypeAndUsesInstanceSettings) {
    // Every setting differs from the fixture's. A correction of 8 adds eight hours to 01:05:07
    // GMT, and a charset switch of 0 takes the charset off the HTML type.
    ResponseContext other{.dateCorrection = 8, .htmlCharset = 0, .serverName = "Mine/2"};
    std::string type = "HTML";
    EXPECT_EQ(BuildPageResponse(other, "", type, {}),
              "HTTP/1.1 200 OK\r\nDate: Mon, 07 Jan 2019 09:05:07 GMT\r\n"
              "Content-Length: 0\r\nContent-Type: text/html\r\nServer: Mine/2\r\n\r\n");
    EXPECT_EQ(type, "html");
}

// The length is simply the caller's number, as no body is passed in. The type line made from the
// extension carries no charset here, even for HTML with the switch on.
TEST_F(ResponseTest, HeadHasTwoContentTypesAndNoBody) {
    std::string type = "HTML";
    EXPECT_EQ(
        BuildHeadResponse(ctx, 88, type),
        "HTTP/1.1 200 OK\r\nServer: ZOLT/1.00\r\nContent-Type: text/html\r\nContent-Length: 88\r\n"
        "Content-Type: text/html\r\n\r\n");
    EXPECT_EQ(type, "html");
    type = "png";
    EXPECT_EQ(
        BuildHeadResponse(ctx, 0, type),
        "HTTP/1.1 200 OK\r\nServer: ZOLT/1.00\r\nContent-Type: text/html\r\nContent-Length: 0\r\n"
        "Content-Type: image/png\r\n\r\n");
}

// Each status number picks its own status text, while the lines after it stay the same. Cookie
// lines stand before Location, and an empty list leaves no gap. The 304 response takes cookies but
// no body, so its length is 0; for 404 and 500 the length is that of the text, 2 for "nf" and 4
// for "oops".
TEST_F(ResponseTest, RedirectsAndFixedStatuses) {
    const std::vector<CookieSpec> cookie{{"k=v", 0, ""}};
    const std::string tail = "Location: /new\r\nContent-Type: text/html\r\n\r\n";
    const std::pair<int, std::string> statuses[] = {
        {302, "302 Object moved"},
        {301, "301 Moved Permanently"},
        {303, "303 See Other"},
        {307, "307 Temporary Redirect"},
    };
    for (const auto& [status, line] : statuses) {
        EXPECT_EQ(BuildRedirect(ctx, status, "/new", cookie),
                  "HTTP/1.1 " + line +
                      "\r\nContent-Length: 0\r\nServer: ZOLT/1.00\r\nSet-Cookie: k=v; path=/\r\n" +
                      tail)
            << status;
    }
    EXPECT_EQ(
        BuildRedirect(ctx, 301, "/new", {}),
        "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\nServer: ZOLT/1.00\r\n" + tail);
    EXPECT_EQ(BuildContinue(ctx),
              "HTTP/1.1 100 Continue\r\nContent-Type: text/html\r\nContent-Length: 0\r\nServer: "
              "ZOLT/1.00\r\n\r\n");
    EXPECT_EQ(BuildServerError(ctx, "oops"),
              "HTTP/1.1 500 Internal Server Error\r\nServer: ZOLT/1.00\r\nContent-Length: 4\r\n"
              "Content-Type: text/html\r\n\r\noops");
    EXPECT_EQ(BuildNotModified(ctx, cookie),
              "HTTP/1.1 304 Not Modified\r\nServer: ZOLT/1.00\r\nContent-Type: text/html\r\n"
              "Set-Cookie: k=v; path=/\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(BuildNotFound(ctx, "nf", cookie),
              "HTTP/1.1 404 Not Found\r\nServer: ZOLT/1.00\r\nContent-Type: text/html\r\n"
              "Set-Cookie: k=v; path=/\r\nContent-Length: 2\r\n\r\nnf");
}

// Negative minutes count like zero, so "b=2" has no expiry. Thirty minutes move 01:05:07 to
// 01:35:07.
TEST_F(ResponseTest, CookieLines) {
    EXPECT_EQ(CookieLines({{"a=1", 0, ""}, {"b=2", -5, "/x"}, {"", 0, ""}, {"c=3", 30, ""}}, 0),
              "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2; path=/x\r\n"
              "Set-Cookie: c=3; expires=Mon, 07-Jan-2019 01:35:07 GMT; path=/\r\n");
    EXPECT_EQ(CookieLines({}, 0), "");
}

// Only the header is built; the length is a number from the caller. The type comes from the
// extension in any case, so "1.PNG" is image/png, and the dot in "a.dir" is not taken for one. The
// number after the cookies switches the Accept-Ranges line, and a download name overrides the type
// that ".html" would give.
TEST_F(ResponseTest, FileHeaders) {
    EXPECT_EQ(BuildFileHeader(ctx, "C:\\img\\1.PNG", 100000, {}, 0, ""),
              "HTTP/1.1 200 OK\r\nServer: ZOLT/1.00\r\nContent-Length: 100000\r\nContent-Type: "
              "image/png\r\n\r\n");
    EXPECT_EQ(
        BuildFileHeader(ctx, "a.dir\\noext", 0, {{"k=v", 0, "/"}}, 1, ""),
        "HTTP/1.1 200 OK\r\nServer: ZOLT/1.00\r\nSet-Cookie: k=v; path=/\r\nContent-Length: 0\r\n"
        "Accept-Ranges=bytes\r\nContent-Type: application/octet-stream\r\n\r\n");
    EXPECT_EQ(BuildFileHeader(ctx, "x.html", 5, {}, 0, "x.html"),
              "HTTP/1.1 200 OK\r\nServer: ZOLT/1.00\r\nContent-Length: 5\r\n"
              "Content-type: application/octet-stream\r\nContent-Disposition: attachment; "
              "filename=x.html;\r\n\r\n");
    EXPECT_EQ(BuildFileHeader(ctx, "index.htm", 5, {}, 0, ""),
              "HTTP/1.1 200 OK\r\nServer: ZOLT/1.00\r\nContent-Length: 5\r\n"
              "Content-Type: text/html;charset=gb2312\r\n\r\n");
}

// Without a first position the last one counts from the end: "100" of 1000 bytes gives 1000 - 100
// = 900 to 999. A last position past the end is cut to 999, and a start at or past the end gives
// 999-999 with a count of 0. The same bounds with a count of 1 are the real last byte, so callers
// have to go by the count and cannot work it out from the bounds.
TEST(ByteRange, FromRangeTexts) {
    const struct {
        std::int64_t length;
        std::string first, last;
        std::int64_t eFirst, eLast, eCount;
    } cases[] = {
        {1000, "0", "99", 0, 99, 100},
        {1000, "900", "", 900, 999, 100},
        {1000, "", "100", 900, 999, 100},
        {1000, "0", "5000", 0, 999, 1000},
        {1000, "1000", "", 999, 999, 0},
        {1000, "1000", "2000", 999, 999, 0},
        {1000, "999", "999", 999, 999, 1},
        // A suffix longer than the file is the whole file, never a negative start.
        {1000, "", "5000", 0, 999, 1000},
        {1000, "", "1000", 0, 999, 1000},
        {1000, "", "99999999999999999999999", 0, 999, 1000},
        {1000, "", "", 999, 999, 0},
        {1000, "500", "100", 500, 100, 0},
        {1000, "abc", "", 0, 999, 1000},
        {1000, "99999999999999999999999", "", 999, 999, 0},
        {0, "0", "", 0, 0, 0},
        {0, "", "10", 0, 0, 0},
        {1, "", "1", 0, 0, 1},
    };
    for (const auto& c : cases) {
        const ByteRange r = ComputeByteRange(c.length, c.first, c.last);
        SCOPED_TRACE(testing::Message() << c.length << " '" << c.first << "'-'" << c.last << "'");
        EXPECT_EQ(r.first, c.eFirst);
        EXPECT_EQ(r.last, c.eLast);
        EXPECT_EQ(r.count, c.eCount);
        // Whatever the texts say, the range has to stay inside the file: 900 + 100 just reaches
        // 1000, and an empty range gives 999 + 0.
        EXPECT_GE(r.first, 0);
        EXPECT_LE(r.first + r.count, c.length);
    }
}

// Content-Length is taken from the count, which is 100 for 0-99 because both ends are included.
// The empty range keeps its bounds in the text and has length 0.
TEST(ByteRange, HeaderLayout) {
    ResponseContext ctx;
    EXPECT_EQ(BuildRangeHeader(ctx, ComputeByteRange(1000, "0", "99"), 1000),
              "HTTP/1.1 206 Partial Content\r\nServer: ZOLT/1.00\r\nContent-Length: 100\r\n"
              "Content-range: bytes 0-99/1000\r\n\r\n");
    EXPECT_EQ(BuildRangeHeader(ctx, ComputeByteRange(1000, "1000", ""), 1000),
              "HTTP/1.1 206 Partial Content\r\nServer: ZOLT/1.00\r\nContent-Length: 0\r\n"
              "Content-range: bytes 999-999/1000\r\n\r\n");
}

// The largest 64-bit value is read exactly, and one more is capped to it. Reading stops at the
// dash in " 12-".
TEST(ByteRange, LeadingDecimal64Saturates) {
    EXPECT_EQ(LeadingDecimal64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(LeadingDecimal64("9223372036854775808"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(LeadingDecimal64(" 12-"), 12);
    EXPECT_EQ(LeadingDecimal64("-1"), 0);
    // The dot has to be in the last part of the path, so "a.b" is passed over. The case is kept,
    // and a dot with nothing after it gives an empty extension.
    EXPECT_EQ(PathExtension("a.b\\c.TXT"), "TXT");
    EXPECT_EQ(PathExtension("noext"), "");
    EXPECT_EQ(PathExtension("trailing."), "");
}

}  // namespace
}  // namespace clickvane
