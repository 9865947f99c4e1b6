#include "net/http/mime.h"

#include <gtest/gtest.h>
#include <time.h>

#include <memory>

#include "sys/clock.h"
#include "tests/support/time_zone.h"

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
        EXPECT_EQ(ContentTypeLine(ext, c.htmlCharset), c.line)
            << "extension '" << c.extension << "'";
        EXPECT_EQ(ext, c.lowered);
    }
}

TEST(MimeTypeToExtension, FirstExtensionOfTheRowOrTheExceptions) {
    const std::pair<std::string, std::string> cases[] = {
        {"image/jpeg", "jpg"},
        {"Image/JPEG", "vekr"},
        {"application/json", "vekr"},
        {"text/html", "html"},
        {"text/plain", "text"},
        {"text/xml", "xml"},
        {"application/xml", "xml"},
        {"chemical/x-xyz", "rm"},
        {"audio/x-pn-realaudio", "rm"},
        {"application/x-zip-compressed", "zip"},
        {"application/smil", "smil"},
        {"application/x-director", "dir"},
        {"application/x-troff", "roff"},
        {"audio/x-aiff", "aiff"},
        {"model/iges", "iges"},
        {"model/mesh", "mesh"},
        {"video/quicktime", "mov"},
        {"/", "*"},
        {"image/png", "png"},
        {"application/octet-stream", "exe"},
        {"audio/midi", "mid"},
        {"video/vnd.mpegurl", "mxu"},
        {"text/html;charset=gb2312", "vekr"},
        {"", "vekr"},
    };
    for (const auto& [type, ext] : cases) EXPECT_EQ(MimeTypeToExtension(type), ext) << type;
}

// A machine in a UTC+8 zone, where these worked examples were taken.
constexpr char kChinaStandardTime[] = "<+08>-8";

class HttpDateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CLICKVANE_SKIP_WITHOUT_TIME_ZONES();
        zone_ = std::make_unique<testsupport::ScopedTimeZone>(kChinaStandardTime);
        // Monday 7 January 2019, 9:05:07 local.
        SetLocalClockForTesting([] { return DateTime{2019, 1, 7, 9, 5, 7, 0}; });
    }
    void TearDown() override {
        SetLocalClockForTesting({});
        zone_.reset();
    }

  private:
    std::unique_ptr<testsupport::ScopedTimeZone> zone_;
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
        EXPECT_EQ(FormatHttpDate(c.correction, c.minutes), c.http)
            << c.correction << "/" << c.minutes;
        EXPECT_EQ(FormatCookieDate(c.correction, c.minutes), c.cookie)
            << c.correction << "/" << c.minutes;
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

// The same local reading on machines around the world gives each its own GMT
// instant: whole hours, half and quarter hours, both sides of GMT, summer time.
TEST(HttpDateZones, LocalClockBecomesGmtInEveryZone) {
    CLICKVANE_SKIP_WITHOUT_TIME_ZONES();
    const struct {
        const char* zone;
        DateTime local;
        const char* http;
        const char* cookie;
    } cases[] = {
        {"UTC0",
         {2019, 1, 7, 9, 5, 7, 0},
         "Mon, 07 Jan 2019 09:05:07 GMT",
         "Mon, 07-Jan-2019 09:05:07 GMT"},
        {"<+08>-8",
         {2019, 1, 7, 9, 5, 7, 0},
         "Mon, 07 Jan 2019 01:05:07 GMT",
         "Mon, 07-Jan-2019 01:05:07 GMT"},
        {"Asia/Shanghai",
         {2019, 1, 7, 9, 5, 7, 0},
         "Mon, 07 Jan 2019 01:05:07 GMT",
         "Mon, 07-Jan-2019 01:05:07 GMT"},
        // POSIX writes the offset west-positive: "UTC+8" is eight hours behind GMT.
        {"UTC+8",
         {2019, 1, 7, 9, 5, 7, 0},
         "Mon, 07 Jan 2019 17:05:07 GMT",
         "Mon, 07-Jan-2019 17:05:07 GMT"},
        {"<+0545>-5:45",
         {2019, 1, 7, 9, 5, 7, 0},
         "Mon, 07 Jan 2019 03:20:07 GMT",
         "Mon, 07-Jan-2019 03:20:07 GMT"},
        {"Asia/Kathmandu",
         {2019, 1, 7, 9, 5, 7, 0},
         "Mon, 07 Jan 2019 03:20:07 GMT",
         "Mon, 07-Jan-2019 03:20:07 GMT"},
        {"Asia/Kolkata",
         {2019, 1, 7, 9, 5, 7, 0},
         "Mon, 07 Jan 2019 03:35:07 GMT",
         "Mon, 07-Jan-2019 03:35:07 GMT"},
        {"<-0330>+3:30",
         {2019, 1, 7, 9, 5, 7, 0},
         "Mon, 07 Jan 2019 12:35:07 GMT",
         "Mon, 07-Jan-2019 12:35:07 GMT"},
        {"America/St_Johns",
         {2019, 1, 7, 22, 45, 0, 0},
         "Tue, 08 Jan 2019 02:15:00 GMT",
         "Tue, 08-Jan-2019 02:15:00 GMT"},
        // Summer time: Newfoundland at -02:30, Berlin at +02:00, Chatham at +13:45.
        {"America/St_Johns",
         {2019, 7, 1, 9, 5, 7, 0},
         "Mon, 01 Jul 2019 11:35:07 GMT",
         "Mon, 01-Jul-2019 11:35:07 GMT"},
        {"Europe/Berlin",
         {2019, 7, 1, 1, 30, 0, 0},
         "Sun, 30 Jun 2019 23:30:00 GMT",
         "Sun, 30-Jun-2019 23:30:00 GMT"},
        {"Europe/Berlin",
         {2019, 1, 1, 0, 30, 0, 0},
         "Mon, 31 Dec 2018 23:30:00 GMT",
         "Mon, 31-Dec-2018 23:30:00 GMT"},
        {"Pacific/Chatham",
         {2019, 1, 7, 9, 5, 7, 0},
         "Sun, 06 Jan 2019 19:20:07 GMT",
         "Sun, 06-Jan-2019 19:20:07 GMT"},
        {"America/Los_Angeles",
         {2024, 2, 28, 20, 0, 0, 0},
         "Thu, 29 Feb 2024 04:00:00 GMT",
         "Thu, 29-Feb-2024 04:00:00 GMT"},
    };
    for (const auto& c : cases) {
        testsupport::ScopedTimeZone zone(c.zone);
        SetLocalClockForTesting([&c] { return c.local; });
        EXPECT_EQ(FormatHttpDate(0, 0), c.http) << c.zone;
        EXPECT_EQ(FormatCookieDate(0, 0), c.cookie) << c.zone;
    }
    SetLocalClockForTesting({});
}

// Without a test clock the text is the system clock's own UTC reading, in any zone.
TEST(HttpDateZones, RealClockWritesUtcWhateverTheZone) {
    CLICKVANE_SKIP_WITHOUT_TIME_ZONES();
    auto gmtText = [](time_t when) {
        tm utc{};
        utc = *std::gmtime(&when);  // one thread here
        char text[64];
        strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        return std::string(text);
    };
    for (const char* zone : {"UTC0", "<+0545>-5:45", "<-0330>+3:30", "UTC+8", "Asia/Shanghai"}) {
        testsupport::ScopedTimeZone scoped(zone);
        const time_t before = time(nullptr);
        const std::string text = FormatHttpDate(0, 0);
        const time_t after = time(nullptr);
        bool matched = false;
        for (time_t t = before; t <= after && !matched; ++t) matched = text == gmtText(t);
        EXPECT_TRUE(matched) << zone << ": " << text << " is not " << gmtText(before);
    }
}

}  // namespace
}  // namespace clickvane
