/*
 * Pins the exact text that the payload builders return, since a reader of these formats finds its
 * fields by separator and position. Several tests hold a table of inputs or built strings and
 * compare in a loop, so one wrong row does not hide the others. The escaping and date helpers are
 * tested on their own first, then the builders that show the same rules inside whole payloads. The
 * host names are shared settings: one test changes them and puts them back, and the link rows
 * depend on the defaults.
 */
#include "qr/present/payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace clickvane {
namespace {

using payload::EscapeField;
using payload::FormatDateTime;
using std::nullopt;
using std::optional;
using std::string;

TEST(EscapeField, EscapesEachSpecialCharacterOnce) {
    struct Case {
        string in, out;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a\\;b", "a\\\\\\;b"},  // backslash doubled, then the escaped semicolon
        {";", "\\;"},
        {",", "\\,"},
        {":", "\\:"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"x:y,z;\"q\"\\", "x\\:y\\,z\\;\\\"q\\\"\\\\"},
        {"\xE4\xBD\xA0;", "\xE4\xBD\xA0\\;"},  // multi-byte text passes through
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeField(c.in), c.out) << c.in;
}

// Month, day, hour, minute and second have one digit each so that missing padding would show, and
// they all differ except where the pattern order alone tells them apart.
TEST(FormatDateTime, WritesZeroPaddedFieldsInPatternOrder) {
    const DateTime t{2026, 1, 4, 5, 3, 9, 0};
    EXPECT_EQ(FormatDateTime(t, payload::kDatePattern), "20260104");
    EXPECT_EQ(FormatDateTime(t, payload::kIsoDatePattern), "2026-01-04");
    EXPECT_EQ(FormatDateTime(t, payload::kEventPattern), "20260104T050309");
    EXPECT_EQ(FormatDateTime({987, 12, 31, 23, 59, 58, 0}, payload::kEventPattern),
              "09871231T235958");
    // yy keeps the last two digits of the year, and text in single quotes is copied without being
    // read as a pattern.
    EXPECT_EQ(FormatDateTime(t, "yy/MM 'at' HH"), "26/01 at 05");
}

// The rows record which builders escape and which do not: BuildTel turns 1;2 into 1\;2, while
// BuildGeo and BuildUrlto pass separators through. Spaces become + in the market search and the
// Twitter status but stay as they are in the maps place name. BuildBbm puts its third argument
// first, then eight zeros, then the other two, with a space between them even when they are empty.
TEST(PayloadBuilders, SingleFieldAndLinkBuilders) {
    struct Case {
        string built, expected;
    } cases[] = {
        {payload::BuildMailto("a:b@x.org"), "mailto:a\\:b@x.org"},
        {payload::BuildTel("+1 (555) 0100"), "tel:+1 (555) 0100"},
        {payload::BuildTel("1;2"), "tel:1\\;2"},
        {payload::BuildGeo("47.6", "-122.3", nullopt), "geo:47.6,-122.3"},
        {payload::BuildGeo("47.6", "-122.3", "100"), "geo:47.6,-122.3,100"},
        {payload::BuildGeo("a,b", "c;d", ""), "geo:a,b,c;d,"},  // not escaped
        {payload::BuildGoogleMapsLink("1.5", "2.5", "My place"),
         "http://maps.google.com/maps?f=q&q=1.5%2C2.5+%28My place%29"},
        {payload::BuildBingMapsLink("1.5", "-2"),
         "http://www.bing.com/maps/?v=2&cp=1.5~-2&lvl=16&dir=0&sty=r"},
        {payload::BuildMarketDetails("com.example:app"), "market://details?id=com.example\\:app"},
        {payload::BuildMarketSearch("pub: a b"), "market://search?q=pub\\:+a+b"},
        {payload::BuildItunesApp(284417350), "itms://itunes.apple.com/app/id284417350"},
        {payload::BuildItunesApp(-1), "itms://itunes.apple.com/app/id-1"},
        {payload::BuildUrlto("a;b:c"), "urlto:a;b:c"},
        {payload::BuildFoursquareVenue("4a;b"), "http://foursquare.com/v/4a;b"},
        {payload::BuildBookmark("Home; page", "http://x.org/"),
         "MEBKM:TITLE:Home\\; page;URL:http\\://x.org/"},
        {payload::BuildYoutube("dQw4w9WgXcQ"), "youtube://dQw4w9WgXcQ"},
        {payload::BuildYoutube("a:b"), "youtube://a\\:b"},
        {payload::BuildFacebookProfile("some.one"), "http://www.facebook.com/some.one"},
        {payload::BuildTwitterProfile("someone"), "http://twitter.com/someone"},
        {payload::BuildTwitterStatus("hello big world;"),
         "http://twitter.com/home?status=hello+big+world;"},
        {payload::BuildBbm("first", "second", "third"), "bbm://third00000000first second"},
        {payload::BuildBbm("", "", ""), "bbm://00000000 "},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

// Changing a host must affect the next build, so the builders may not hold on to an earlier copy
// of the settings.
TEST(PayloadBuilders, HostsAreSettings) {
    const PayloadHosts saved = GetPayloadHosts();
    PayloadHosts moved = saved;
    moved.twitter = "x.example";
    moved.itunesStore = "apps.example";
    SetPayloadHosts(moved);
    EXPECT_EQ(payload::BuildTwitterProfile("u"), "http://x.example/u");
    EXPECT_EQ(payload::BuildItunesApp(7), "itms://apps.example/app/id7");
    // A failed EXPECT does not end the test, so this restore runs even after a mismatch above. An
    // ASSERT there could return early and leave the changed hosts to tests that run later in the
    // same process.
    SetPayloadHosts(saved);
    EXPECT_EQ(payload::BuildTwitterProfile("u"), "http://twitter.com/u");
}

// nullopt leaves out the field and its colon; an empty string keeps the colon. SMTP fields are
// told apart by position, so a body without a subject still needs both colons: a@x::hi.
TEST(PayloadBuilders, OmittedDiffersFromEmpty) {
    struct Case {
        string built, expected;
    } cases[] = {
        {payload::BuildSmtp("a@x", nullopt, nullopt), "SMTP:a@x"},
        {payload::BuildSmtp("a@x", nullopt, "hi"), "SMTP:a@x::hi"},
        {payload::BuildSmtp("a@x", "subj", "hi"), "SMTP:a@x:subj:hi"},
        {payload::BuildSmtp("a@x", "subj", nullopt), "SMTP:a@x:subj"},
        {payload::BuildSmtp("a@x", "", ""), "SMTP:a@x::"},
        {payload::BuildSmtp("a:x", "s;", "b,"), "SMTP:a\\:x:s\\;:b\\,"},
        {payload::BuildSmsto("123", nullopt), "smsto:123"},
        {payload::BuildSmsto("123", ""), "smsto:123:"},
        {payload::BuildSmsto("123", "on: way"), "smsto:123:on\\: way"},
        {payload::BuildMmsto("123", nullopt), "mmsto:123"},
        {payload::BuildMmsto("123", ""), "mmsto:123:"},
        {payload::BuildMmsto("1,2", "m"), "mmsto:1\\,2:m"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

// wep has three states: nullopt means an open network and drops the key, false means WPA, true
// means WEP. With encryption on, a missing key still writes an empty P field. H is written
// whenever hidden has a value, so false gives H:False while nullopt gives nothing.
TEST(PayloadBuilders, Wifi) {
    struct Case {
        optional<bool> wep;
        optional<string> key;
        optional<bool> hidden;
        string expected;
    } cases[] = {
        {nullopt, nullopt, nullopt, "WIFI:S:Home;T:nopass;;"},
        {nullopt, "ignored", nullopt, "WIFI:S:Home;T:nopass;;"},
        {false, "secret", nullopt, "WIFI:S:Home;T:WPA;P:secret;"},
        {true, "k;ey", nullopt, "WIFI:S:Home;T:WEP;P:k\\;ey;"},
        {false, nullopt, nullopt, "WIFI:S:Home;T:WPA;P:;"},
        {false, "pw", true, "WIFI:S:Home;H:True;T:WPA;P:pw;"},
        {nullopt, nullopt, false, "WIFI:S:Home;H:False;T:nopass;;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(payload::BuildWifi("Home", c.wep, c.key, c.hidden), c.expected);
    }
    EXPECT_EQ(payload::BuildWifi("My:Net", nullopt, nullopt, nullopt),
              "WIFI:S:My\\:Net;T:nopass;;");
}

// Location and description appear only when given, and come before the dates; an empty location
// still gets its line. Commas and semicolons are escaped, but the colon in "Bring: notes" stays as
// it is. No newline follows END:VEVENT.
TEST(PayloadBuilders, EventLines) {
    const DateTime start{2026, 1, 14, 15, 30, 0, 0};
    const DateTime end{2026, 1, 14, 17, 5, 9, 0};
    EXPECT_EQ(payload::BuildEvent("Review", start, end, nullopt, nullopt),
              "BEGIN:VEVENT\nSUMMARY:Review\nDTSTART:20260114T153000\n"
              "DTEND:20260114T170509\nEND:VEVENT");
    EXPECT_EQ(payload::BuildEvent("A; B", start, end, "Room 1, east", "Bring: notes"),
              "BEGIN:VEVENT\nSUMMARY:A\\; B\nLOCATION:Room 1\\, east\n"
              "DESCRIPTION:Bring: notes\nDTSTART:20260114T153000\n"
              "DTEND:20260114T170509\nEND:VEVENT");
    EXPECT_EQ(payload::BuildEvent("", start, end, "", nullopt),
              "BEGIN:VEVENT\nSUMMARY:\nLOCATION:\nDTSTART:20260114T153000\n"
              "DTEND:20260114T170509\nEND:VEVENT");
}

// Each builder with each character a field could end or break on, in the
// middle of a field ("a" + character + "b"): the escaped field, or a refusal
// (an empty text) where the format has no escape for it.
TEST(PayloadBuilders, EveryBuilderEscapesOrRefusesEachSpecialCharacter) {
    const DateTime day{2026, 1, 14, 15, 30, 0, 0};
    using Build = std::function<string(const string&)>;
    const struct {
        const char* name;
        // Each lambda puts the tested text into one field and holds the other arguments fixed, so
        // prefix and suffix stay constant.
        Build build;
        string prefix, suffix;  // around the field in the built text
        bool vcard;             // escaped as vCard text; else as MECARD
    } builders[] = {
        {"vcard name", [](const string& f) { return payload::BuildVcard(f, "J", false); },
         "BEGIN:VCARD\nVERSION:3.0\nN:", ";J;;\nEND:VCARD", true},
        {"vcard organisation",
         [](const string& f) {
             payload::VcardFields fields;
             fields.organisation = f;
             return payload::BuildVcard("D", "J", false, fields);
         },
         "BEGIN:VCARD\nVERSION:3.0\nN:D;J;;\nORG:", "\nEND:VCARD", true},
        {"event summary",
         [&](const string& f) { return payload::BuildEvent(f, day, day, nullopt, nullopt); },
         "BEGIN:VEVENT\nSUMMARY:", "\nDTSTART:20260114T153000\nDTEND:20260114T153000\nEND:VEVENT",
         true},
        {"mecard name", [](const string& f) { return payload::BuildMecard(f, "J"); },
         "MECARD:N:", ",J;;", false},
        {"mecard e-mail",
         [](const string& f) {
             // Filled by position: the e-mail comes first, and each empty brace leaves its member
             // without a value, so no field is written for it.
             return payload::BuildMecard("D", "J", {f, {}, {}, {}, {}, {}});
         },
         "MECARD:N:D,J;EMAIL:", ";;", false},
        {"wifi network", [](const string& f) { return payload::BuildWifi(f, false, "k", nullopt); },
         "WIFI:S:", ";T:WPA;P:k;", false},
        {"wifi key", [](const string& f) { return payload::BuildWifi("N", false, f, nullopt); },
         "WIFI:S:N;T:WPA;P:", ";", false},
        {"bookmark title", [](const string& f) { return payload::BuildBookmark(f, "u"); },
         "MEBKM:TITLE:", ";URL:u", false},
        {"mailto", [](const string& f) { return payload::BuildMailto(f); }, "mailto:", "", false},
        {"smtp address", [](const string& f) { return payload::BuildSmtp(f, "s", "b"); },
         "SMTP:", ":s:b", false},
        {"smtp subject", [](const string& f) { return payload::BuildSmtp("x@y", f, "b"); },
         "SMTP:x@y:", ":b", false},
        {"tel", [](const string& f) { return payload::BuildTel(f); }, "tel:", "", false},
        {"sms number", [](const string& f) { return payload::BuildSmsto(f, "m"); }, "smsto:", ":m",
         false},
    };
    // vCard text has an escape for line breaks, and \r\n becomes one escaped break, not two. The
    // MECARD style has none, so those builders return an empty text instead.
    const struct {
        string character;
        string asVcard;   // empty: refused
        string asMecard;  // empty: refused
    } characters[] = {
        {"\\", "\\\\", "\\\\"}, {";", "\\;", "\\;"}, {",", "\\,", "\\,"}, {":", ":", "\\:"},
        {"\"", "\"", "\\\""},   {"\n", "\\n", ""},   {"\r\n", "\\n", ""}, {"\r", "\\n", ""},
    };
    for (const auto& b : builders) {
        for (const auto& c : characters) {
            const string escaped = b.vcard ? c.asVcard : c.asMecard;
            // For the vcard name and ; the N line becomes N:a\;b;J;; in the expected card. A
            // refusal expects the whole text to be empty, with no prefix or suffix left over.
            const string expected =
                escaped.empty() ? "" : b.prefix + "a" + escaped + "b" + b.suffix;
            EXPECT_EQ(b.build("a" + c.character + "b"), expected)
                << b.name << " with " << testing::PrintToString(c.character);
        }
    }
    // A name cannot start a new card, and a line break never reaches a MECARD.
    const string card = payload::BuildVcard("X\nEND:VCARD\nBEGIN:VCARD\nN:Evil", "J", false);
    // The three breaks of a plain card are those after the BEGIN, VERSION and N lines. Had the
    // three in the name gone through raw, the count would be 6.
    EXPECT_EQ(std::count(card.begin(), card.end(), '\n'), 3) << card;
    EXPECT_EQ(payload::BuildMecard("D", "J", {{}, "1\n2", {}, {}, {}, {}}), "");
    // The last fields of SMTP and SMS may hold line breaks: nothing follows them.
    EXPECT_EQ(payload::BuildSmtp("x@y", "s", "line 1\nline 2"), "SMTP:x@y:s:line 1\nline 2");
    EXPECT_EQ(payload::BuildSmsto("1", "a\nb"), "smsto:1:a\nb");
    EXPECT_TRUE(payload::HasLineBreak("a\rb"));
    EXPECT_FALSE(payload::HasLineBreak("a b"));
}

TEST(PayloadBuilders, Mecard) {
    EXPECT_EQ(payload::BuildMecard("Doe", "Jane"), "MECARD:N:Doe,Jane;;");
    // The second web address lands after the birthday.
    EXPECT_EQ(payload::BuildMecard("Doe", "Jane",
                                   {.email = "j@x.org",
                                    .telephone = "+1 555",
                                    .videoTelephone = "+1 556",
                                    .secondWebAddress = "http://second",
                                    .webAddress = "http://first",
                                    .birthday = DateTime{1990, 7, 4, 0, 0, 0, 0}}),
              "MECARD:N:Doe,Jane;TEL:+1 555;TEL-AV:+1 556;EMAIL:j@x.org;"
              "URL:http\\://first;BDAY:19900704;URL:http\\://second;;");
    // A bare comma separates the two names, so one inside a name must be escaped. An empty e-mail
    // is still a value and writes EMAIL: with nothing after it.
    EXPECT_EQ(payload::BuildMecard("O,Neil", "A;B", {"", {}, {}, {}, {}, {}}),
              "MECARD:N:O\\,Neil,A\\;B;EMAIL:;;");
}

TEST(PayloadBuilders, Vcard) {
    EXPECT_EQ(payload::BuildVcard("Doe", "Jane", false),
              "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane;;\nEND:VCARD");
    // The flag adds the X-ABShowAs line right after N, and an empty first name still keeps its
    // place between the semicolons.
    EXPECT_EQ(payload::BuildVcard("Acme", "", true),
              "BEGIN:VCARD\nVERSION:3.0\nN:Acme;;;\nX-ABShowAs:COMPANY\nEND:VCARD");

    // Each field has its own value, so two swapped fields would show. The birthday's hour of 12
    // must not reach the card, which takes the dashed date 1990-07-04 where MECARD takes 19900704.
    const payload::VcardFields all{.tn = "tn",
                                   .organisation = "Acme, Inc.",
                                   .title = "Boss",
                                   .workEmail = "w@x.org",
                                   .mobileTelephone = "1",
                                   .workTelephone = "2",
                                   .homeTelephone = "3",
                                   .workFax = "4",
                                   .homeFax = "5",
                                   .workAddress = "1 Main St;Town",
                                   .homeAddress = "2 Side St",
                                   .workWebAddress = "http://w",
                                   .homeWebAddress = "http://h",
                                   .birthday = DateTime{1990, 7, 4, 12, 0, 0, 0}};
    EXPECT_EQ(payload::BuildVcard("Doe", "Jane", true, all),
              "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane;;\nX-ABShowAs:COMPANY\nTN:tn\n"
              "ORG:Acme\\, Inc.\nTITLE:Boss\nEMAIL;type=INTERNET;type=WORK:w@x.org\n"
              "TEL;type=CELL:1\nTEL;type=WORK:2\nTEL;type=HOME:3\nTEL;type=WORK,FAX:4\n"
              "TEL;type=HOME,FAX:5\nADR;type=WORK:1 Main St\\;Town\nADR;type=HOME:2 Side St\n"
              "BDAY;value=date:1990-07-04\nURL;type=WORK:http://w\nURL;type=HOME:http://h\n"
              "END:VCARD");

    payload::VcardFields some;
    // An empty string is a value, so the TEL line appears with nothing after its colon, while the
    // untouched fields give no line.
    some.homeTelephone = "";
    EXPECT_EQ(payload::BuildVcard("D", "J", false, some),
              "BEGIN:VCARD\nVERSION:3.0\nN:D;J;;\nTEL;type=HOME:\nEND:VCARD");
}

}  // namespace
}  // namespace clickvane
