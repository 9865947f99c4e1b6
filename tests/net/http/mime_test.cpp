#include "net/http/mime.h"

#include <gtest/gtest.h>
#include <time.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sys/clock.h"
#include "tests/support/time_zone.h"

namespace clickvane {
namespace {

std::string LineFor(std::string extension, int htmlCharset = 1) {
    return ContentTypeLine(extension, htmlCharset);
}

TEST(ContentTypeLine, LowersTheCallersTextAndIgnoresItsCase) {
    const std::pair<std::string, std::string> cases[] = {
        {"PNG", "png"},
        {"JpE", "jpe"},
        {"HTM", "htm"},
        {"Css", "css"},
        {"NoSuch", "nosuch"},
        // Only ASCII letters are lowered; other bytes stay as they were.
        {"\xC3\x89PS", "\xC3\x89ps"},
        {"X-1_Y", "x-1_y"},
        {"", ""},
    };
    for (const auto& [given, lowered] : cases) {
        std::string ext = given;
        const std::string line = ContentTypeLine(ext, 1);
        EXPECT_EQ(ext, lowered) << given;
        EXPECT_EQ(line, LineFor(lowered)) << given;
    }
}

TEST(ContentTypeLine, TheTypesTheServerHandsOut) {
    const std::pair<std::string, std::string> cases[] = {
        {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"css", "text/css"},          {"js", "application/x-javascript"},
        {"json", "application/json"}, {"txt", "text/plain"},
        {"ico", "image/x-icon"},
    };
    for (const auto& [ext, type] : cases) EXPECT_EQ(LineFor(ext), "Content-Type: " + type) << ext;
}

TEST(ContentTypeLine, EveryExtensionOfAFamilyGivesTheSameType) {
    const std::vector<std::vector<std::string>> families = {
        {"jpeg", "jpg", "jpe"}, {"html", "htm"}, {"mpeg", "mpg", "mpe"},
        {"t", "tr", "roff"},    {"xsl", "xml"},  {"msh", "mesh", "silo"},
    };
    for (const auto& family : families) {
        const std::string first = LineFor(family.front());
        EXPECT_NE(first, "Content-Type: application/octet-stream") << family.front();
        for (const std::string& ext : family) EXPECT_EQ(LineFor(ext), first) << ext;
    }
}

TEST(ContentTypeLine, CharsetOnlyForHtmlAndOnlyWhenAsked) {
    for (const char* ext : {"html", "htm", "HTML"}) {
        EXPECT_EQ(LineFor(ext, 1), "Content-Type: text/html;charset=gb2312") << ext;
        EXPECT_EQ(LineFor(ext, 7), "Content-Type: text/html;charset=gb2312") << ext;
        EXPECT_EQ(LineFor(ext, 0), "Content-Type: text/html") << ext;
    }
    // Other text types never carry a character set, asked or not.
    for (const char* ext : {"css", "txt", "xml", "xhtml", "js", "json", "png"}) {
        EXPECT_EQ(LineFor(ext, 1).find("charset"), std::string::npos) << ext;
        EXPECT_EQ(LineFor(ext, 1), LineFor(ext, 0)) << ext;
    }
}

TEST(ContentTypeLine, UnknownEmptyOrPartialExtensionsAreOctetStream) {
    // Only a whole extension matches, never a part of one or one with
    // something around it.
    for (const char* ext :
         {"", "nosuch", "htm ", " htm", "mp", "jp", "jpgx", "png.", ".png", "jpeg jpg", "h"}) {
        EXPECT_EQ(LineFor(ext), "Content-Type: application/octet-stream") << "'" << ext << "'";
    }
}

TEST(MimeTypeToExtension, FirstExtensionOfTheTypeThatLeadsBackToIt) {
    // Without an exception the usual extension is the first one listed for the
    // type, and that extension names the type again.
    for (const char* type : {"image/png", "application/octet-stream", "audio/midi",
                             "video/vnd.mpegurl", "image/tiff", "text/css", "audio/mpeg"}) {
        const std::string ext = MimeTypeToExtension(type);
        EXPECT_NE(ext, "vekr") << type;
        EXPECT_EQ(LineFor(ext), std::string("Content-Type: ") + type) << type;
    }
    EXPECT_EQ(MimeTypeToExtension("application/octet-stream"), "exe");
    EXPECT_EQ(MimeTypeToExtension("audio/midi"), "mid");
}

TEST(MimeTypeToExtension, SomeTypesNameAnExtensionOtherThanTheirFirst) {
    // The extensions people expect of a saved file, where the first one of the
    // type would be an unusual one (jpeg, htm, qt, ...).
    const std::pair<std::string, std::string> usual[] = {
        {"image/jpeg", "jpg"},
        {"text/html", "html"},
        {"video/quicktime", "mov"},
        // A type with a row but deliberately no usual extension, and the wildcard.
        {"application/json", "vekr"},
        {"/", "*"},
    };
    for (const auto& [type, ext] : usual) EXPECT_EQ(MimeTypeToExtension(type), ext) << type;

    // Such an extension still leads back to its type, except where another
    // type shares it (below).
    for (const char* type : {"image/jpeg", "text/xml", "audio/x-pn-realaudio", "application/smil",
                             "application/x-director", "application/x-troff", "audio/x-aiff",
                             "model/iges", "model/mesh", "video/quicktime"}) {
        EXPECT_EQ(LineFor(MimeTypeToExtension(type)), std::string("Content-Type: ") + type) << type;
    }
    // Types that share their extension with another.
    EXPECT_EQ(LineFor(MimeTypeToExtension("application/xml")), "Content-Type: text/xml");
    EXPECT_EQ(LineFor(MimeTypeToExtension("chemical/x-xyz")), "Content-Type: audio/x-pn-realaudio");
    EXPECT_EQ(LineFor(MimeTypeToExtension("application/x-zip-compressed")),
              "Content-Type: application/zip");
    EXPECT_EQ(LineFor(MimeTypeToExtension("text/plain")), "Content-Type: application/octet-stream");
}

TEST(MimeTypeToExtension, TypesAreComparedWholeAndCaseSensitively) {
    for (const char* type : {"Image/JPEG", "IMAGE/PNG", "text/html;charset=gb2312", "image/png ",
                             " image/png", "image/", "image", "", "nosuch/thing"}) {
        EXPECT_EQ(MimeTypeToExtension(type), "vekr") << "'" << type << "'";
    }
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
