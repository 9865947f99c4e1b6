// Content types by file extension and back, and the two date layouts of the
// responses (RFC 1123 dates and the Netscape cookie expiry). Pure functions:
// no I/O beyond reading the local clock.
#pragma once

#include <string>
#include <string_view>

namespace clickvane {

// "Content-Type: ..." without its line break. The caller's extension is
// rewritten in lower case (ASCII letters only). Unknown or empty extensions give
// application/octet-stream; html and htm carry the gb2312 character set when
// htmlCharset is not 0.
std::string ContentTypeLine(std::string& extension, int htmlCharset);

// The usual extension of a content type, compared whole and case-sensitively;
// "vekr" when the type has none.
std::string MimeTypeToExtension(std::string_view type);

// GMT now + minutes + dateCorrection hours, whatever the machine's time zone
// (offsets in whole hours, with minutes, or with summer time alike); the
// application passes dateCorrection 0 for the true time.
// "Mon, 07 Jan 2019 01:05:07 GMT"
std::string FormatHttpDate(int dateCorrection, int minutes);
// The same instant as "Mon, 07-Jan-2019 01:05:07 GMT".
std::string FormatCookieDate(int dateCorrection, int minutes);

}  // namespace clickvane
