#include "net/http/mime.h"

#include <gtest/gtest.h>

#include "sys/clock.h"

namespace clickvane {
namespace {

struct ContentTypeCase {
    std::string extension;
    int htmlCharset;
    std::string line;
    std::string lowered;
};

TEST(ContentTypeLine, MapsExtensionsAndLowersTheCallersText) {
    const ContentTypeCase cases[] = {
        {"PNG", 1, "Content-Type: image/png", "png"},
        {"html", 1, "Content-Type: text/html;charset=gb2312", "html"},
        {"HTM", 1, "Content-Type: text/html;charset=gb2312", "htm"},
        {"html", 0, "Content-Type: text/html", "html"},
        {"rm", 1, "Content-Type: audio/x-pn-realaudio", "rm"},
        {"xsl", 1, "Content-Type: text/xml", "xsl"},
        {"", 1, "Content-Type: application/octet-stream", ""},
        {"nosuch", 1, "Content-Type: application/octet-stream", "nosuch"},
        {"JpE", 0, "Content-Type: image/jpeg", "jpe"},
        {"silo", 1, "Content-Type: model/mesh", "silo"},
        {"mxu", 1, "Content-Type: video/vnd.mpegurl", "mxu"},
        {"css", 1, "Content-Type: text/css", "css"},
        {"t", 1, "Content-Type: application/x-troff", "t"},
        {"json", 1, "Content-Type: application/json", "json"},
        {"dll", 1, "Content-Type: application/octet-stream", "dll"},
        // Only a whole extension of a row matches, never a part of one.
        {"htm ", 1, "Content-Type: application/octet-stream", "htm "},
        {"mp", 1, "Content-Type: application/octet-stream", "mp"},
    };
    for (const auto& c : cases) {
        std::string ext = c.extension;
        EXPECT_EQ(ContentTypeLine(ext, c.htmlCharset), c.line) << "extension '" << c.extension << "'";
        EXPECT_EQ(ext, c.lowered);
    }
}

TEST(MimeTypeToExtension, FirstExtensionOfTheRowOrTheExceptions) {
    const std::pair<std::string, std::string> cases[] = {
        {"image/jpeg", "jpg"},         {"Image/JPEG", "vekr"},
        {"application/json", "vekr"},  {"text/html", "html"},
        {"text/plain", "text"},        {"text/xml", "xml"},
        {"application/xml", "xml"},    {"chemical/x-xyz", "rm"},
        {"audio/x-pn-realaudio", "rm"}, {"application/x-zip-compressed", "zip"},
        {"application/smil", "smil"},  {"application/x-director", "dir"},
        {"application/x-troff", "roff"}, {"audio/x-aiff", "aiff"},
        {"model/iges", "iges"},        {"model/mesh", "mesh"},
        {"video/quicktime", "mov"},    {"/", "*"},
        {"image/png", "png"},          {"application/octet-stream", "exe"},
        {"audio/midi", "mid"},         {"video/vnd.mpegurl", "mxu"},
        {"text/html;charset=gb2312", "vekr"}, {"", "vekr"},
    };
    for (const auto& [type, ext] : cases) EXPECT_EQ(MimeTypeToExtension(type), ext) << type;
}

class HttpDateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Monday 7 January 2019, 9:05:07 local.
        SetLocalClockForTesting([] { return DateTime{2019, 1, 7, 9, 5, 7, 0}; });
    }
    void TearDown() override { SetLocalClockForTesting({}); }
};

TEST_F(HttpDateTest, ShiftsByCorrectionAndMinutes) {
    const struct {
        int correction;
        int minutes;
        std::string http;
        std::string cookie;
    } cases[] = {
        {0, 0, "Mon, 07 Jan 2019 01:05:07 GMT", "Mon, 07-Jan-2019 01:05:07 GMT"},
        {0, 30, "Mon, 07 Jan 2019 01:35:07 GMT", "Mon, 07-Jan-2019 01:35:07 GMT"},
        {0, 1440, "Tue, 08 Jan 2019 01:05:07 GMT", "Tue, 08-Jan-2019 01:05:07 GMT"},
        {8, 0, "Mon, 07 Jan 2019 09:05:07 GMT", "Mon, 07-Jan-2019 09:05:07 GMT"},
        // Back over midnight and the year's start.
        {-2, 0, "Sun, 06 Jan 2019 23:05:07 GMT", "Sun, 06-Jan-2019 23:05:07 GMT"},
        {0, -7 * 1440, "Mon, 31 Dec 2018 01:05:07 GMT", "Mon, 31-Dec-2018 01:05:07 GMT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatHttpDate(c.correction, c.minutes), c.http) << c.correction << "/" << c.minutes;
        EXPECT_EQ(FormatCookieDate(c.correction, c.minutes), c.cookie) << c.correction << "/" << c.minutes;
    }
}

TEST_F(HttpDateTest, LeapDayAndEveryWeekday) {
    SetLocalClockForTesting([] { return DateTime{2024, 2, 29, 8, 0, 0, 0}; });
    EXPECT_EQ(FormatHttpDate(0, 0), "Thu, 29 Feb 2024 00:00:00 GMT");
    const char* days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(FormatHttpDate(0, i * 1440).substr(0, 3), days[i]) << i;
    }
    EXPECT_EQ(FormatHttpDate(0, 1440), "Fri, 01 Mar 2024 00:00:00 GMT");
}

}  // namespace
}  // namespace clickvane
