// QrCode's payload builders forward to the free functions of payload.h, which
// need no QrCode and are what the command-line tool and tests call directly.
#include "qr/present/payload.h"
#include "qr/present/qr_code.h"

namespace clickvane {

using std::optional;
using std::string;

// The payload:: prefix is essential in each of these forwards: without it the name would resolve
// to this member function, which would then call itself without end. None of them reads the
// object's state, so they work before Encode has been called and leave the current symbol alone.
string QrCode::BuildMailto(const string& address) const {
    return payload::BuildMailto(address);
}
// An empty optional and an empty string differ: the first leaves the subject out, the second
// writes it as an empty field.
string QrCode::BuildSmtp(const string& address, const optional<string>& subject,
                         const optional<string>& body) const {
    return payload::BuildSmtp(address, subject, body);
}
string QrCode::BuildTel(const string& number) const {
    return payload::BuildTel(number);
}
string QrCode::BuildSmsto(const string& number, const optional<string>& message) const {
    return payload::BuildSmsto(number, message);
}
string QrCode::BuildMmsto(const string& number, const optional<string>& message) const {
    return payload::BuildMmsto(number, message);
}
string QrCode::BuildGeo(const string& latitude, const string& longitude,
                        const optional<string>& altitude) const {
    return payload::BuildGeo(latitude, longitude, altitude);
}
// The string arguments turn into views for the length of the call only; the result is a string of
// its own and does not depend on them afterwards.
string QrCode::BuildGoogleMapsLink(const string& latitude, const string& longitude,
                                   const string& label) const {
    return payload::BuildGoogleMapsLink(latitude, longitude, label);
}
string QrCode::BuildBingMapsLink(const string& latitude, const string& longitude) const {
    return payload::BuildBingMapsLink(latitude, longitude);
}
string QrCode::BuildMarketDetails(const string& packageName) const {
    return payload::BuildMarketDetails(packageName);
}
string QrCode::BuildMarketSearch(const string& query) const {
    return payload::BuildMarketSearch(query);
}
// The host is looked up during the call, so a later SetPayloadHosts does not alter links that were
// already built.
string QrCode::BuildItunesApp(int32_t applicationNumber) const {
    return payload::BuildItunesApp(applicationNumber);
}
string QrCode::BuildUrlto(const string& text) const {
    return payload::BuildUrlto(text);
}
string QrCode::BuildFoursquareVenue(const string& venueId) const {
    return payload::BuildFoursquareVenue(venueId);
}
string QrCode::BuildBookmark(const string& title, const string& address) const {
    return payload::BuildBookmark(title, address);
}
// Without a value for wep the key is ignored, so callers with a password must also state the
// security type.
string QrCode::BuildWifi(const string& networkName, optional<bool> wep, const optional<string>& key,
                         optional<bool> hidden) const {
    return payload::BuildWifi(networkName, wep, key, hidden);
}
string QrCode::BuildYoutube(const string& videoId) const {
    return payload::BuildYoutube(videoId);
}
string QrCode::BuildFacebookProfile(const string& profile) const {
    return payload::BuildFacebookProfile(profile);
}
string QrCode::BuildTwitterProfile(const string& user) const {
    return payload::BuildTwitterProfile(user);
}
string QrCode::BuildTwitterStatus(const string& statusText) const {
    return payload::BuildTwitterStatus(statusText);
}
string QrCode::BuildEvent(const string& summary, const DateTime& start, const DateTime& end,
                          const optional<string>& location,
                          const optional<string>& description) const {
    return payload::BuildEvent(summary, start, end, location, description);
}
string QrCode::BuildBbm(const string& first, const string& second, const string& third) const {
    return payload::BuildBbm(first, second, third);
}
// Takes the optional fields one by one and gathers them into a MecardFields for the builder.
string QrCode::BuildMecard(const string& familyName, const string& givenName,
                           const optional<string>& email, const optional<string>& telephone,
                           const optional<string>& videoTelephone,
                           const optional<string>& secondWebAddress,
                           const optional<string>& webAddress,
                           const optional<DateTime>& birthday) const {
    // The braces fill MecardFields by position. Five of its members have the same type, so a
    // changed order here or in the struct would still compile and put values under the wrong
    // names, for instance the e-mail under "TEL:".
    return payload::BuildMecard(
        familyName, givenName,
        {email, telephone, videoTelephone, secondWebAddress, webAddress, birthday});
}
// The optional fields arrive here as one struct, so they are passed by name and a new one needs no
// change in this forward.
string QrCode::BuildVcard(const string& familyName, const string& givenName, bool company,
                          const payload::VcardFields& fields) const {
    return payload::BuildVcard(familyName, givenName, company, fields);
}

}  // namespace clickvane
