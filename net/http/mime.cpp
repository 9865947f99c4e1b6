/*
 * Maps file extensions to Content-Type lines, maps MIME types back to a file extension, and writes
 * the GMT date texts used in headers and cookies. Both mappings are linear searches over constant
 * tables, and each has cases decided before the main table is read: HTML in one direction, the
 * override list in the other. The two date functions differ only in the separator they pass to one
 * shared formatter. The only state that changes between calls is that formatter's last result,
 * kept per thread, so calls need no lock and no set order.
 */
#include "net/http/mime.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "sys/clock.h"

namespace clickvane {
namespace {

// Serves two tables. In kMimeTable the second field may list several extensions, while in
// kExtensionOverrides it is handed out whole, so a row there must hold one extension at most.
struct MimeRow {
    std::string_view type;
    std::string_view extensions;  // blank-separated, first one is the usual one
};

// Searched top to bottom; the first row holding an extension wins, so the order
// is part of the behaviour (rm is audio/x-pn-realaudio, not something later).
constexpr std::array<MimeRow, 93> kMimeTable{{
    {"text/css", "css"},
    {"text/html", "html htm"},
    {"application/xhtml+xml", "xhtml xht"},
    {"image/x-icon", "ico"},
    {"text/plain", "txt asc"},
    {"application/msword", "doc"},
    {"image/bmp", "bmp"},
    {"image/gif", "gif"},
    {"image/ief", "ief"},
    {"image/jpeg", "jpeg jpg jpe"},
    {"image/png", "png"},
    {"application/octet-stream", "exe bin dms lha lzh class so dll"},
    {"video/x-msvideo", "avi"},
    {"video/x-sgi-movie", "movie"},
    {"x-conference/x-cooltalk", "ice"},
    {"text/xml", "xsl xml"},
    {"application/json", "json"},
    {"video/mpeg", "mpeg mpg mpe"},
    {"application/pdf", "pdf"},
    {"application/andrew-inset", "ez"},
    {"application/mac-binhex40", "hqx"},
    {"application/mac-compactpro", "cpt"},
    {"application/oda", "oda"},
    {"application/postscript", "ai eps ps"},
    {"application/smil", "smi smil"},
    {"application/vnd.ms-powerpoint", "ppt"},
    {"application/vnd.wap.wbxml", "wbxml"},
    {"application/vnd.wap.wmlc", "wmlc wmlsc"},
    {"application/x-bcpio", "bcpio"},
    {"application/x-cdlink", "vcd"},
    {"application/x-chess-pgn", "pgn"},
    {"application/x-cpio", "cpio"},
    {"application/x-csh", "csh"},
    {"application/x-director", "dcr dir dxr"},
    {"application/x-dvi", "dvi"},
    {"application/x-futuresplash", "spl"},
    {"application/x-gtar", "gtar"},
    {"application/x-hdf", "hdf"},
    {"application/x-javascript", "js"},
    {"application/x-koan", "skp skd skt skm"},
    {"application/x-latex", "latex"},
    {"application/x-netcdf", "nc cdf"},
    {"application/x-sh", "sh"},
    {"application/x-shar", "shar"},
    {"application/x-shockwave-flash", "swf"},
    {"application/x-stuffit", "sit"},
    {"application/x-sv4cpio", "sv4cpio"},
    {"application/x-tex", "tex"},
    {"application/x-tcl", "tcl"},
    {"application/x-tar", "tar"},
    {"application/x-sv4crc", "sv4crc"},
    {"application/x-texinfo", "texinfo texi"},
    {"application/x-troff", "t tr roff"},
    {"application/x-troff-man", "man"},
    {"application/x-troff-me", "me"},
    {"application/x-troff-ms", "ms"},
    {"application/x-ustar", "ustar"},
    {"application/x-wais-source", "src"},
    {"application/zip", "zip"},
    {"audio/basic", "au snd"},
    {"audio/midi", "mid midi kar"},
    {"audio/mpeg", "mpga mp2 mp3"},
    {"audio/x-aiff", "aif aiff aifc"},
    {"audio/x-mpegurl", "m3u"},
    {"audio/x-pn-realaudio", "ram rm"},
    {"audio/x-pn-realaudio-plugin", "rpm"},
    {"audio/x-realaudio", "ra"},
    {"audio/x-wav", "wav"},
    {"chemical/x-pdb", "pdb"},
    {"image/tiff", "tiff tif"},
    {"image/vnd.djvu", "djvu djv"},
    {"image/vnd.wap.wbmp", "wbmp"},
    {"image/x-cmu-raster", "ras"},
    {"image/x-portable-anymap", "pnm"},
    {"image/x-portable-bitmap", "pbm"},
    {"image/x-portable-graymap", "pgm"},
    {"image/x-portable-pixmap", "ppm"},
    {"image/x-rgb", "rgb"},
    {"image/x-xbitmap", "xbm"},
    {"image/x-xpixmap", "xpm"},
    {"image/x-xwindowdump", "xwd"},
    {"model/iges", "igs iges"},
    {"model/mesh", "msh mesh silo"},
    {"model/vrml", "wrl vrml"},
    {"text/richtext", "rtx"},
    {"text/rtf", "rtf"},
    {"text/sgml", "sgml sgm"},
    {"text/tab-separated-values", "tsv"},
    {"text/vnd.wap.wml", "wml"},
    {"text/vnd.wap.wmlscript", "wmls"},
    {"text/x-setext", "etx"},
    {"video/quicktime", "qt mov"},
    {"video/vnd.mpegurl", "mxu"},
}};

// Types whose usual extension is not the first of their row, and a few types
// that have no row at all; consulted before the table.
constexpr std::array<MimeRow, 17> kExtensionOverrides{{
    {"text/html", "html"},
    {"text/plain", "text"},
    {"image/jpeg", "jpg"},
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
    {"application/json", ""},  // deliberately without an extension
}};

// Returned for a type found in neither table and for an override row whose extension is empty.
constexpr std::string_view kNoExtension = "vekr";

// Compares whole words, not substrings: for "html htm" and ext "htm" it tests "html" at 0..4,
// moves to pos 5, then matches "htm"; "ht" would match nothing. The comparison is case-sensitive,
// so ext must already be lower case.
bool RowHasExtension(std::string_view extensions, std::string_view ext) {
    size_t pos = 0;
    while (pos <= extensions.size()) {
        size_t end = extensions.find(' ', pos);
        if (end == std::string_view::npos)
            end = extensions.size();
        if (extensions.substr(pos, end - pos) == ext)
            return true;
        // After the last word this becomes size + 1, which ends the loop.
        pos = end + 1;
    }
    return false;
}

// With a single extension find returns npos, and substr then yields the whole string.
std::string_view FirstExtension(std::string_view extensions) {
    return extensions.substr(0, extensions.find(' '));
}

// Indexed directly by DayOfWeek(), which must therefore count from 0 for Sunday to 6 for Saturday.
// The fixed English names keep the text independent of the locale.
constexpr std::array<std::string_view, 7> kWeekdays{"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Formats the current time moved by dateCorrection hours and minutes minutes. The separator goes
// on both sides of the month name.
std::string FormatDate(int dateCorrection, int minutes, char dateSeparator) {
    // The clock's own UTC reading: the machine's zone, whatever its offset,
    // never enters the text. dateCorrection is a deliberate shift on top.
    const DateTime now = UtcNow();
    // A response or two per request asks for the same second again and again:
    // each thread keeps its last text.
    struct Key {
        // Everything that affects the text must be in this key. Both public functions share the
        // one cached entry, so without separator a cookie date could come back as a header date.
        int year, month, day, hour, minute, second, dateCorrection, minutes;
        char separator;
        bool operator==(const Key&) const = default;
    };
    // Built from the unshifted time, so a hit skips both the date arithmetic and the formatting.
    const Key key{now.year,   now.month,      now.day, now.hour,     now.minute,
                  now.second, dateCorrection, minutes, dateSeparator};
    thread_local std::optional<Key> lastKey;
    thread_local std::string lastText;
    if (lastKey == key)
        return lastText;
    // Both terms are seconds: minutes 30 with dateCorrection -1 gives 1800 - 3600 = -1800, half an
    // hour back. Working in double avoids the int overflow that large minute counts would cause.
    const double shift =
        static_cast<double>(minutes) * 60.0 + static_cast<double>(dateCorrection) * 3600.0;
    const DateTime t = now.AddSeconds(shift);
    // A month outside 1..12 falls back to January, so the index below stays within kMonths.
    const int month = (t.month >= 1 && t.month <= 12) ? t.month : 1;
    char buf[64];
    // The std::string temporaries give %s a terminated string, which a string_view does not
    // promise, and they live until the call returns.
    std::snprintf(buf, sizeof buf, "%s, %02d%c%s%c%d %02d:%02d:%02d GMT",
                  std::string(kWeekdays[static_cast<size_t>(t.DayOfWeek())]).c_str(), t.day,
                  dateSeparator, std::string(kMonths[static_cast<size_t>(month - 1)]).c_str(),
                  dateSeparator, t.year, t.hour, t.minute, t.second);
    lastKey = key;
    lastText = buf;
    return lastText;
}

}  // namespace

// Returns the header line without a line break. The extension is expected without its dot, since
// no table entry has one, and it is lower-cased in the caller's own variable, ASCII letters only.
std::string ContentTypeLine(std::string& extension, int htmlCharset) {
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // Handled before the table because only these two extensions depend on htmlCharset; "xhtml"
    // takes the table path and gets no charset.
    if (extension == "html" || extension == "htm") {
        return htmlCharset != 0 ? "Content-Type: text/html;charset=gb2312"
                                : "Content-Type: text/html";
    }
    if (!extension.empty()) {
        for (const MimeRow& row : kMimeTable) {
            if (RowHasExtension(row.extensions, extension)) {
                return "Content-Type: " + std::string(row.type);
            }
        }
    }
    return "Content-Type: application/octet-stream";
}

// Needs an exact, case-sensitive type: "text/html;charset=gb2312" matches no row because of its
// parameter. It is not a strict inverse of ContentTypeLine: "application/x-zip-compressed" gives
// "zip", which maps back to "application/zip".
std::string MimeTypeToExtension(std::string_view type) {
    for (const MimeRow& row : kExtensionOverrides) {
        if (row.type == type) {
            // An override ends the search even when its extension is empty, so "application/json"
            // never reaches the "json" row of the main table.
            return row.extensions.empty() ? std::string(kNoExtension) : std::string(row.extensions);
        }
    }
    for (const MimeRow& row : kMimeTable) {
        if (row.type == type)
            return std::string(FirstExtension(row.extensions));
    }
    return std::string(kNoExtension);
}

// Blank-separated form, such as "Sun, 06 Nov 1994 08:49:37 GMT". A positive minutes gives a time
// in the future, a negative one a time in the past.
std::string FormatHttpDate(int dateCorrection, int minutes) {
    return FormatDate(dateCorrection, minutes, ' ');
}

// Same text with dashes around the month, such as "Sun, 06-Nov-1994 08:49:37 GMT".
std::string FormatCookieDate(int dateCorrection, int minutes) {
    return FormatDate(dateCorrection, minutes, '-');
}

}  // namespace clickvane
