/*
 * Assembles the payload texts from prefixes, separators and caller values. A builder whose format
 * cannot express a line break first tests its fields and gives up with an empty text, then escapes
 * what it inserts; the event and vCard builders escape line breaks instead and refuse nothing. Web
 * links take their host from one process-wide setting guarded by a mutex, which each of them reads
 * at the moment of the call. Apart from that setting the builders share no state, so they can be
 * called in any order.
 */
#include "qr/present/payload.h"

#include <cstdio>
#include <mutex>

namespace clickvane {

namespace {

// Created on first use, and C++ makes that initialisation thread-safe, so the lock also works when
// called during the start-up of another source file.
std::mutex& HostsLock() {
    static std::mutex lock;
    return lock;
}

// Returns the shared object itself, so HostsLock must be held for as long as the reference is
// used.
PayloadHosts& Hosts() {
    static PayloadHosts hosts;
    return hosts;
}

constexpr std::string_view kLineBreak = "\n";
constexpr std::string_view kWebScheme = "http://";
constexpr std::string_view kStoreScheme = "itms://";

// Changes spaces only: "a b" becomes "a+b", while characters such as '&' or '%' stay as they are.
// This is not full URL encoding.
std::string ReplaceBlanks(std::string text) {
    for (char& ch : text) {
        if (ch == ' ')
            ch = '+';
    }
    return text;
}

std::string WebLink(const std::string& host, std::string_view pathAndQuery) {
    std::string link(kWebScheme);
    link += host;
    link += pathAndQuery;
    return link;
}

// The width is a minimum, filled with leading zeros: value 7 with width 2 gives "07", while 12
// with width 1 still gives "12". The buffer holds 15 characters and the terminator; snprintf cuts
// off longer output.
void AppendField(std::string& out, int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    out += buffer;
}

// How many times the character at `pos` repeats from there on.
size_t RunLength(std::string_view pattern, size_t pos) {
    // Counting starts at pos itself, so a position inside the pattern gives at least 1, which is
    // what keeps FormatDateTime moving forward.
    size_t end = pos;
    while (end < pattern.size() && pattern[end] == pattern[pos]) ++end;
    return end - pos;
}

}  // namespace

PayloadHosts GetPayloadHosts() {
    std::lock_guard guard(HostsLock());
    // The copy is made while the guard is still held, so the caller can read its strings without
    // the lock and sees one consistent set of hosts.
    return Hosts();
}

void SetPayloadHosts(const PayloadHosts& hosts) {
    std::lock_guard guard(HostsLock());
    Hosts() = hosts;
}

namespace payload {

std::string EscapeField(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    // Escaping each character once in a single pass gives exactly the result
    // of the backslash-first sequence of replacements.
    for (char ch : text) {
        // The added backslash is written straight to the output and never examined again, so "a;b"
        // becomes "a\;b" and a single backslash becomes exactly two.
        if (ch == '\\' || ch == ';' || ch == ',' || ch == ':' || ch == '"')
            out += '\\';
        out += ch;
    }
    return out;
}

// Unlike EscapeField, this leaves ':' and '"' alone and folds line breaks into the text, so a
// value of several lines remains one property line.
std::string EscapeVcardText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            out += "\\n";
            // CR LF is one line break: skipping the LF makes it a single "\n" escape instead of
            // two.
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            continue;
        }
        if (ch == '\\' || ch == ';' || ch == ',')
            out += '\\';
        out += ch;
    }
    return out;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Walks the pattern in runs of equal letters, and the run length sets the field width. With
// kEventPattern, 5 March 2024, 07:08:09 is built as "2024", "03", "05", the quoted "T", "07",
// "08", "09", giving "20240305T070809". Case matters: 'M' is the month, 'm' the minute.
std::string FormatDateTime(const DateTime& value, std::string_view pattern) {
    std::string out;
    size_t pos = 0;
    while (pos < pattern.size()) {
        const char ch = pattern[pos];
        if (ch == '\'') {
            const size_t close = pattern.find('\'', pos + 1);
            // A quote without a partner copies the rest of the pattern; pos then passes the end
            // and the loop stops. Two quotes side by side add nothing.
            const size_t end = close == std::string_view::npos ? pattern.size() : close;
            out.append(pattern.substr(pos + 1, end - pos - 1));
            pos = end + 1;
            continue;
        }
        const size_t run = RunLength(pattern, pos);
        std::optional<int> field;
        int width = static_cast<int>(run);
        switch (ch) {
            case 'y':
                // "yy" is the two-digit year; four or more letters the full year.
                field = run >= 4 ? value.year : value.year % 100;
                break;
            case 'M':
                field = value.month;
                break;
            case 'd':
                field = value.day;
                break;
            case 'H':
                field = value.hour;
                break;
            case 'm':
                field = value.minute;
                break;
            case 's':
                field = value.second;
                break;
            default:
                break;
        }
        // Characters that are no field letter, such as the dashes of kIsoDatePattern, are copied
        // as a whole run.
        if (!field) {
            out.append(pattern.substr(pos, run));
        } else {
            AppendField(out, *field, width);
        }
        pos += run;
    }
    return out;
}

std::string BuildMailto(std::string_view address) {
    if (HasLineBreak(address))
        return {};
    return "mailto:" + EscapeField(address);
}

// The position of a part tells what it is: with subject and body the text is
// "SMTP:address:subject:body", with a body alone "SMTP:address::body". Only the body may hold line
// breaks, as nothing follows it.
std::string BuildSmtp(std::string_view address, const std::optional<std::string>& subject,
                      const std::optional<std::string>& body) {
    if (HasLineBreak(address) || (subject && HasLineBreak(*subject)))
        return {};
    std::string text = "SMTP:" + EscapeField(address);
    if (subject)
        text += ":" + EscapeField(*subject);
    // Without a subject the body still sits in the third field.
    if (body)
        text += (subject ? ":" : "::") + EscapeField(*body);
    return text;
}

std::string BuildTel(std::string_view number) {
    if (HasLineBreak(number))
        return {};
    return "tel:" + EscapeField(number);
}

namespace {

// "smsto:NUMBER[:MESSAGE]" and its MMS twin: the message comes last, so it
// may hold line breaks; the number may not.
std::string MessageLink(std::string_view scheme, std::string_view number,
                        const std::optional<std::string>& message) {
    if (HasLineBreak(number))
        return {};
    std::string text = std::string(scheme) + ":" + EscapeField(number);
    if (message)
        text += ":" + EscapeField(*message);
    return text;
}

}  // namespace

std::string BuildSmsto(std::string_view number, const std::optional<std::string>& message) {
    return MessageLink("smsto", number, message);
}

std::string BuildMmsto(std::string_view number, const std::optional<std::string>& message) {
    return MessageLink("mmsto", number, message);
}

// The coordinates are joined as given, with no range check. "52.5" and "13.4" give
// "geo:52.5,13.4", and an altitude of "34" adds ",34".
std::string BuildGeo(std::string_view latitude, std::string_view longitude,
                     const std::optional<std::string>& altitude) {
    std::string text = "geo:";
    text += latitude;
    text += ",";
    text += longitude;
    if (altitude)
        text += "," + *altitude;
    return text;
}

std::string BuildGoogleMapsLink(std::string_view latitude, std::string_view longitude,
                                std::string_view label) {
    // The query is written already percent-encoded: %2C is the comma, %28 and %29 are the
    // parentheses round the label, '+' is a blank. The label itself goes in unchanged, so the
    // caller has to pass it in URL form.
    std::string path = "/maps?f=q&q=";
    path += latitude;
    path += "%2C";
    path += longitude;
    path += "+%28";
    path += label;
    path += "%29";
    // The hosts object returned here is a temporary; it lives until the end of the full
    // expression, which is long enough for the reference that WebLink takes.
    return WebLink(GetPayloadHosts().googleMaps, path);
}

std::string BuildBingMapsLink(std::string_view latitude, std::string_view longitude) {
    std::string path = "/maps/?v=2&cp=";
    path += latitude;
    path += "~";
    path += longitude;
    path += "&lvl=16&dir=0&sty=r";
    return WebLink(GetPayloadHosts().bingMaps, path);
}

std::string BuildMarketDetails(std::string_view packageName) {
    return "market://details?id=" + EscapeField(packageName);
}

std::string BuildMarketSearch(std::string_view query) {
    // Blanks are replaced over the whole link, which is harmless because the fixed prefix has
    // none; "my app" ends up as "q=my+app".
    return ReplaceBlanks("market://search?q=" + EscapeField(query));
}

std::string BuildItunesApp(std::int32_t applicationNumber) {
    std::string link(kStoreScheme);
    link += GetPayloadHosts().itunesStore;
    link += "/app/id" + std::to_string(applicationNumber);
    return link;
}

std::string BuildUrlto(std::string_view text) {
    return "urlto:" + std::string(text);
}

std::string BuildFoursquareVenue(std::string_view venueId) {
    return WebLink(GetPayloadHosts().foursquare, "/v/" + std::string(venueId));
}

std::string BuildBookmark(std::string_view title, std::string_view address) {
    if (HasLineBreak(title) || HasLineBreak(address))
        return {};
    return "MEBKM:TITLE:" + EscapeField(title) + ";URL:" + EscapeField(address);
}

std::string BuildWifi(std::string_view networkName, std::optional<bool> wep,
                      const std::optional<std::string>& key, std::optional<bool> hidden) {
    // The key is tested only when a security type is given, because otherwise it is not written at
    // all.
    if (HasLineBreak(networkName) || (wep && key && HasLineBreak(*key)))
        return {};
    std::string text = "WIFI:S:" + EscapeField(networkName) + ";";
    if (hidden)
        text += std::string("H:") + (*hidden ? "True" : "False") + ";";
    // The optional carries three cases: true writes "T:WEP", false "T:WPA", and no value means an
    // open network, written as "T:nopass" with the key ignored. A secured network without a key
    // gets an empty "P:" field.
    if (wep) {
        text += std::string("T:") + (*wep ? "WEP" : "WPA") + ";";
        text += "P:" + EscapeField(key.value_or(std::string()));
    } else {
        text += "T:nopass;";
    }
    return text + ";";
}

std::string BuildYoutube(std::string_view videoId) {
    return "youtube://" + EscapeField(videoId);
}

std::string BuildFacebookProfile(std::string_view profile) {
    return WebLink(GetPayloadHosts().facebook, "/" + std::string(profile));
}

std::string BuildTwitterProfile(std::string_view user) {
    return WebLink(GetPayloadHosts().twitter, "/" + std::string(user));
}

std::string BuildTwitterStatus(std::string_view statusText) {
    return WebLink(GetPayloadHosts().twitter,
                   "/home?status=" + ReplaceBlanks(std::string(statusText)));
}

std::string BuildEvent(std::string_view summary, const DateTime& start, const DateTime& end,
                       const std::optional<std::string>& location,
                       const std::optional<std::string>& description) {
    std::string text = "BEGIN:VEVENT";
    // The break goes in front of each line, so the record does not end with one. Content must
    // arrive escaped, since it is appended unchanged.
    auto line = [&text](std::string_view content) {
        text += kLineBreak;
        text += content;
    };
    line("SUMMARY:" + EscapeVcardText(summary));
    // An absent value leaves its line out; a value that is present but empty still writes the bare
    // property name.
    if (location)
        line("LOCATION:" + EscapeVcardText(*location));
    if (description)
        line("DESCRIPTION:" + EscapeVcardText(*description));
    line("DTSTART:" + FormatDateTime(start, kEventPattern));
    line("DTEND:" + FormatDateTime(end, kEventPattern));
    line("END:VEVENT");
    return text;
}

std::string BuildBbm(std::string_view first, std::string_view second, std::string_view third) {
    return "bbm://" + std::string(third) + "00000000" + std::string(first) + " " +
           std::string(second);
}

std::string BuildMecard(std::string_view familyName, std::string_view givenName,
                        const MecardFields& fields) {
    if (HasLineBreak(familyName) || HasLineBreak(givenName))
        return {};
    // Looping over pointers avoids copying the strings. The whole record is refused if one field
    // has a line break, and the birthday is left out because it is formatted from numbers.
    for (const std::optional<std::string>* value :
         {&fields.email, &fields.telephone, &fields.videoTelephone, &fields.secondWebAddress,
          &fields.webAddress}) {
        if (*value && HasLineBreak(**value))
            return {};
    }
    // The comma between the names is a bare separator, while a comma inside a name is escaped, so
    // the two stay distinguishable.
    std::string text = "MECARD:N:" + EscapeField(familyName) + "," + EscapeField(givenName) + ";";
    auto field = [&text](std::string_view name, const std::optional<std::string>& value) {
        if (!value)
            return;
        text += name;
        text += EscapeField(*value);
        text += ";";
    };
    field("TEL:", fields.telephone);
    field("TEL-AV:", fields.videoTelephone);
    field("EMAIL:", fields.email);
    field("URL:", fields.webAddress);
    if (fields.birthday)
        text += "BDAY:" + FormatDateTime(*fields.birthday, kDatePattern) + ";";
    // Readers expect the second address after the birthday.
    field("URL:", fields.secondWebAddress);
    // Each field brings its own semicolon and this one closes the record, as in
    // "MECARD:N:Doe,Jane;TEL:123;;".
    return text + ";";
}

std::string BuildVcard(std::string_view familyName, std::string_view givenName, bool company,
                       const VcardFields& fields) {
    std::string text = "BEGIN:VCARD";
    auto line = [&text](std::string_view content) {
        text += kLineBreak;
        text += content;
    };
    // Works on top of line: an absent field adds neither text nor an empty line. The name is
    // written unescaped because its ';' and ':' are vCard syntax.
    auto field = [&line](std::string_view name, const std::optional<std::string>& value) {
        if (value)
            line(std::string(name) + EscapeVcardText(*value));
    };
    line("VERSION:3.0");
    // The bare semicolons split the name into components, and the last two stay empty:
    // "N:Doe;Jane;;". Semicolons within a name are escaped and do not split it.
    line("N:" + EscapeVcardText(familyName) + ";" + EscapeVcardText(givenName) + ";;");
    if (company)
        line("X-ABShowAs:COMPANY");
    field("TN:", fields.tn);
    field("ORG:", fields.organisation);
    field("TITLE:", fields.title);
    field("EMAIL;type=INTERNET;type=WORK:", fields.workEmail);
    field("TEL;type=CELL:", fields.mobileTelephone);
    field("TEL;type=WORK:", fields.workTelephone);
    field("TEL;type=HOME:", fields.homeTelephone);
    field("TEL;type=WORK,FAX:", fields.workFax);
    field("TEL;type=HOME,FAX:", fields.homeFax);
    field("ADR;type=WORK:", fields.workAddress);
    field("ADR;type=HOME:", fields.homeAddress);
    // This date is written with dashes, "1990-04-07", where MECARD uses "19900407".
    if (fields.birthday)
        line("BDAY;value=date:" + FormatDateTime(*fields.birthday, kIsoDatePattern));
    field("URL;type=WORK:", fields.workWebAddress);
    field("URL;type=HOME:", fields.homeWebAddress);
    line("END:VCARD");
    return text;
}

}  // namespace payload
}  // namespace clickvane
