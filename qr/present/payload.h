// Payload builders: the texts that phone scanners recognise as actions or
// records (e-mail, telephone, SMS/MMS, positions, map/store/social links, a
// bookmark, Wi-Fi credentials, a calendar event, MECARD and vCard 3.0).
// They only build text for a caller to encode; they do not encode, validate
// addresses or numbers, or touch any symbol. QrCode's Build* operations
// forward here.
//
// Every field is escaped as its format says, so that no value can end its
// field or start a line of its own: vCard 3.0 and calendar events write a
// backslash before "\\", ";" and "," and a line break (CR LF, CR or LF) as
// "\n"; MECARD, bookmarks, Wi-Fi and the colon-separated schemes (mailto, tel,
// SMTP, SMS, MMS, ...) a backslash before "\\", ";", ",", ":" and '"'. Those
// last formats have no way to write a line break: a field with CR or LF where
// it could start a line is refused, and the builder returns an empty text
// (the body of SMTP and the message of SMS/MMS come last and may hold
// line breaks). HasLineBreak tells a caller which value was refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sys/clock.h"

namespace clickvane {

// Host of each web service the link builders point at. One setting per
// service so a deployment can move a link without touching the builders.
struct PayloadHosts {
    std::string googleMaps = "maps.google.com";
    std::string bingMaps = "www.bing.com";
    std::string itunesStore = "itunes.apple.com";
    std::string foursquare = "foursquare.com";
    std::string facebook = "www.facebook.com";
    std::string twitter = "twitter.com";
};

// The hosts used by the builders below (defaults: the services' real hosts).
PayloadHosts GetPayloadHosts();
void SetPayloadHosts(const PayloadHosts& hosts);

namespace payload {

// Date patterns understood by FormatDateTime.
inline constexpr std::string_view kDatePattern = "yyyyMMdd";
inline constexpr std::string_view kIsoDatePattern = "yyyy-MM-dd";
inline constexpr std::string_view kEventPattern = "yyyyMMdd'T'HHmmss";

// Backslash, semicolon, comma, colon and double quote each get a backslash in
// front; the backslash goes first so added backslashes are not doubled.
std::string EscapeField(std::string_view text);
// vCard 3.0 / calendar text: "\\", ";" and "," get a backslash; CR LF, a
// lone CR and LF become "\n"; everything else is written as it is.
std::string EscapeVcardText(std::string_view text);
// True when text holds a CR or an LF.
bool HasLineBreak(std::string_view text);

// Writes the fields of `value` as `pattern` says: yyyy, MM, dd, HH, mm, ss
// are zero-padded fields, text in single quotes is copied, any other
// character is copied as it is.
std::string FormatDateTime(const DateTime& value, std::string_view pattern);

std::string BuildMailto(std::string_view address);
std::string BuildSmtp(std::string_view address, const std::optional<std::string>& subject,
                      const std::optional<std::string>& body);
std::string BuildTel(std::string_view number);
std::string BuildSmsto(std::string_view number, const std::optional<std::string>& message);
std::string BuildMmsto(std::string_view number, const std::optional<std::string>& message);
std::string BuildGeo(std::string_view latitude, std::string_view longitude,
                     const std::optional<std::string>& altitude);
std::string BuildGoogleMapsLink(std::string_view latitude, std::string_view longitude,
                                std::string_view label);
std::string BuildBingMapsLink(std::string_view latitude, std::string_view longitude);
std::string BuildMarketDetails(std::string_view packageName);
std::string BuildMarketSearch(std::string_view query);
std::string BuildItunesApp(std::int32_t applicationNumber);
std::string BuildUrlto(std::string_view text);
std::string BuildFoursquareVenue(std::string_view venueId);
std::string BuildBookmark(std::string_view title, std::string_view address);
std::string BuildWifi(std::string_view networkName, std::optional<bool> wep,
                      const std::optional<std::string>& key, std::optional<bool> hidden);
std::string BuildYoutube(std::string_view videoId);
std::string BuildFacebookProfile(std::string_view profile);
std::string BuildTwitterProfile(std::string_view user);
std::string BuildTwitterStatus(std::string_view statusText);
std::string BuildEvent(std::string_view summary, const DateTime& start, const DateTime& end,
                       const std::optional<std::string>& location,
                       const std::optional<std::string>& description);
std::string BuildBbm(std::string_view first, std::string_view second, std::string_view third);

// The optional fields of a MECARD.
struct MecardFields {
    std::optional<std::string> email;
    std::optional<std::string> telephone;
    std::optional<std::string> videoTelephone;
    std::optional<std::string> secondWebAddress;
    std::optional<std::string> webAddress;
    std::optional<DateTime> birthday;
};

std::string BuildMecard(std::string_view familyName, std::string_view givenName,
                        const MecardFields& fields = {});

// The optional fields of a vCard, in the order they are taken.
struct VcardFields {
    std::optional<std::string> tn;
    std::optional<std::string> organisation;
    std::optional<std::string> title;
    std::optional<std::string> workEmail;
    std::optional<std::string> mobileTelephone;
    std::optional<std::string> workTelephone;
    std::optional<std::string> homeTelephone;
    std::optional<std::string> workFax;
    std::optional<std::string> homeFax;
    std::optional<std::string> workAddress;
    std::optional<std::string> homeAddress;
    std::optional<std::string> workWebAddress;
    std::optional<std::string> homeWebAddress;
    std::optional<DateTime> birthday;
};

std::string BuildVcard(std::string_view familyName, std::string_view givenName, bool company,
                       const VcardFields& fields = {});

}  // namespace payload
}  // namespace clickvane
