/*
 * Turns the argument list into an Options record and prints the help from the same table.
 * ParseOptions splits each argument into a name and a possible value, finds the row through
 * FindShort or FindLong, and calls the row's apply function, which checks the value and stores it.
 * The first problem ends parsing with a message, and ok becomes true only after the last check.
 * HelpText walks the same rows, then adds the output types and the payload commands, so a new row
 * is parsed and documented together.
 */
#include "tools/clickvane_qr/options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "tools/clickvane_qr/output.h"
#include "tools/clickvane_qr/payload_commands.h"

namespace clickvane::qrtool {

namespace {

// Limit for each single margin, in modules. The largest version 40 symbol has 177 modules a side,
// so a framed side stays within 1000 + 177 + 1000 = 2177.
constexpr int32_t kMaxMargin = 1000;

// Accepts text only if the whole of it is one decimal number within low..high. from_chars stops at
// the first foreign character, so "12x" is caught by ptr != end; blanks and a leading '+' are
// refused, and a number too large for int32_t sets ec. value is written only on success.
bool ParseInt(std::string_view text, int32_t low, int32_t high, int32_t& value) {
    int32_t parsed = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    if (text.empty() || ec != std::errc() || ptr != end || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

using Apply = bool (*)(Options& options, std::string_view value, std::string& error);

// An empty valueName makes the option a flag, which ParseOptions refuses to give a value;
// otherwise a value is required and the name appears in --help and in the "needs a value" message.
struct OptionSpec {
    char shortName;              // 0: long form only
    std::string_view longName;   // empty: short form only
    std::string_view valueName;  // empty: a flag without value
    std::string_view help;
    // Returns false with a reason in error when the value is refused. ParseOptions puts the option
    // in front, as in "--mask: mask must be a number from -1 to 7".
    Apply apply;
};

bool ApplyVersion(Options& o, std::string_view v, std::string& error) {
    int32_t n = 0;
    if (!ParseInt(v, 0, 40, n)) {
        error = "version must be a number from 0 to 40";
        return false;
    }
    // The cast cannot lose anything, as ParseInt has limited n to 0..40.
    o.version = static_cast<int16_t>(n);
    return true;
}

bool ApplyLevel(Options& o, std::string_view v, std::string& error) {
    static constexpr std::string_view kLevels = "LMQH";
    // Clearing bit 0x20 turns a lower-case ASCII letter into its capital, so 'q' (0x71) becomes
    // 'Q' (0x51). The length test comes first because v[0] must not be read from an empty value,
    // and it also refuses "LM".
    const size_t index = v.size() == 1 ? kLevels.find(static_cast<char>(v[0] & ~0x20)) : v.npos;
    if (index == v.npos) {
        error = "level must be L, M, Q or H";
        return false;
    }
    // The position in "LMQH" plus one is the level number: 'Q' is at index 2 and gives 3.
    o.level = static_cast<int16_t>(index + 1);
    return true;
}

bool ApplyMask(Options& o, std::string_view v, std::string& error) {
    int32_t n = 0;
    if (!ParseInt(v, -1, 7, n)) {
        error = "mask must be a number from -1 to 7";
        return false;
    }
    o.mask = static_cast<int16_t>(n);
    return true;
}

bool ApplyMargin(Options& o, std::string_view v, std::string& error) {
    int32_t n = 0;
    if (!ParseInt(v, 0, kMaxMargin, n)) {
        error = "margin must be a number from 0 to " + std::to_string(kMaxMargin);
        return false;
    }
    o.leftMargin = o.topMargin = o.rightMargin = o.bottomMargin = n;
    return true;
}

// Collects the four numbers in a local array, so the margins in o change together or not at all.
bool ApplyMargins(Options& o, std::string_view v, std::string& error) {
    int32_t values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // The first three numbers must end at a comma, while the fourth takes all that remains.
        // "1,2,3" fails at the third number, which has no comma after it; "1,2,3,4,5" fails at the
        // fourth, because "4,5" is not one number.
        const size_t comma = i < 3 ? v.find(',', start) : v.size();
        if (comma == v.npos ||
            !ParseInt(v.substr(start, comma - start), 0, kMaxMargin, values[i]) ||
            (i == 3 && comma != v.size())) {
            error = "margins must be four numbers L,T,R,B from 0 to " + std::to_string(kMaxMargin);
            return false;
        }
        start = comma + 1;
    }
    o.leftMargin = values[0];
    o.topMargin = values[1];
    o.rightMargin = values[2];
    o.bottomMargin = values[3];
    return true;
}

bool ApplyType(Options& o, std::string_view v, std::string& error) {
    // Refusing an unknown name here makes it a usage error, before any input is read. Only the
    // name is kept, and Run looks the row up again.
    if (FindOutputType(v) == nullptr) {
        error = "unknown output type '" + std::string(v) + "'";
        return false;
    }
    o.type = std::string(v);
    return true;
}

bool ApplyOutputFile(Options& o, std::string_view v, std::string& error) {
    if (v.empty()) {
        error = "output file name is empty";
        return false;
    }
    o.outputFile = std::string(v);
    return true;
}

// Shared limit for picture sizes, fill sizes and the svg and html drawing sides; offsets may reach
// it in either direction.
constexpr int32_t kMaxPictureSide = 32767;

// Splits at the first comma, so "1,2,3" is refused when "2,3" fails to parse as the second number.
// first may already be set when second fails, so callers must not use the pair after a false
// return.
bool ParseIntPair(std::string_view text, int32_t low, int32_t high, int32_t& first,
                  int32_t& second) {
    const size_t comma = text.find(',');
    return comma != text.npos && ParseInt(text.substr(0, comma), low, high, first) &&
           ParseInt(text.substr(comma + 1), low, high, second);
}

bool ApplySize(Options& o, std::string_view v, std::string& error) {
    int32_t n = 0;
    if (!ParseInt(v, 1, kMaxPictureSide, n)) {
        error = "size must be a number of pixels from 1 to " + std::to_string(kMaxPictureSide);
        return false;
    }
    o.size = n;
    return true;
}

bool ApplyFillSize(Options& o, std::string_view v, std::string& error) {
    int32_t w = 0;
    int32_t h = 0;
    if (!ParseIntPair(v, 1, kMaxPictureSide, w, h)) {
        error = "fill size must be W,H in pixels from 1 to " + std::to_string(kMaxPictureSide);
        return false;
    }
    o.fillWidth = w;
    o.fillHeight = h;
    return true;
}

bool ApplyOffset(Options& o, std::string_view v, std::string& error) {
    if (!ParseIntPair(v, -kMaxPictureSide, kMaxPictureSide, o.xOffset, o.yOffset)) {
        error = "offset must be X,Y in pixels from -" + std::to_string(kMaxPictureSide) + " to " +
                std::to_string(kMaxPictureSide);
        return false;
    }
    return true;
}

// RRGGBB as written in web pages (an optional leading '#'), stored as 0x00BBGGRR.
bool ParseColour(std::string_view v, uint32_t& colour, std::string& error) {
    if (!v.empty() && v[0] == '#') {
        v.remove_prefix(1);
    }
    uint32_t rgb = 0;
    const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), rgb, 16);
    // Exactly six characters must remain, all of them hexadecimal digits. "0x1234" has the right
    // length but is refused, because parsing stops at the 'x'.
    if (v.size() != 6 || ec != std::errc() || ptr != v.data() + v.size()) {
        error = "colour must be six hexadecimal digits RRGGBB";
        return false;
    }
    // Swaps the outer bytes and leaves green in place: "FF8000" is read as 0xFF8000 and stored as
    // 0x0080FF.
    colour = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    return true;
}

// Shared by --fill and --logo. Only an empty name is refused here; whether the file can be read
// does not show until later.
bool ApplyFile(std::optional<std::string>& target, std::string_view v, std::string& error) {
    if (v.empty()) {
        error = "file name is empty";
        return false;
    }
    target = std::string(v);
    return true;
}

// Shared by --width and --height. The message names neither, as ParseOptions adds the option in
// front.
bool ApplyDrawingSide(std::optional<int32_t>& target, std::string_view v, std::string& error) {
    int32_t n = 0;
    if (!ParseInt(v, 1, kMaxPictureSide, n)) {
        error = "must be a number from 1 to " + std::to_string(kMaxPictureSide);
        return false;
    }
    target = n;
    return true;
}

// Row order is the order in --help, and lookups return the first match, so names must be unique.
// The lambdas capture nothing and thus convert to plain function pointers. In the flag rows the
// assignment sets the field and also yields true, which reports success.
const OptionSpec kOptions[] = {
    {'v', "symversion", "N", "symbol version 0..40, 0 = the smallest that fits (default 0)",
     ApplyVersion},
    {'l', "level", "X", "error correction level L, M, Q or H (default M)", ApplyLevel},
    {'m', "mask", "N", "mask pattern -1..7, -1 selects pattern 0 (default -1)", ApplyMask},
    {0, "margin", "N", "light margin on all four sides, in modules (default 1)", ApplyMargin},
    {0, "margins", "L,T,R,B", "left, top, right and bottom margins, in modules", ApplyMargins},
    {0, "local-codepage", "", "encode the input bytes as given, without converting to UTF-8",
     [](Options& o, std::string_view, std::string&) { return o.localCodepage = true; }},
    {'t', "type", "TYPE", "output type (see below)", ApplyType},
    {'o', "", "FILE", "write to FILE instead of standard output", ApplyOutputFile},
    {'s', "size", "N", "picture types: side of the square in pixels (default: 1 per module)",
     ApplySize},
    {0, "fill", "FILE", "picture types: picture that shows through the dark modules",
     [](Options& o, std::string_view v, std::string& e) { return ApplyFile(o.fillFile, v, e); }},
    {0, "fill-size", "W,H", "picture types: size the fill picture is stretched to first",
     ApplyFillSize},
    {0, "offset", "X,Y", "picture types: shift of the symbol from the fill's centre", ApplyOffset},
    {0, "noise", "", "picture types: scatter light tiles over the fill around the symbol",
     [](Options& o, std::string_view, std::string&) { return o.noise = true; }},
    {0, "logo", "FILE", "picture types: picture laid unscaled over the symbol's centre",
     [](Options& o, std::string_view v, std::string& e) { return ApplyFile(o.logoFile, v, e); }},
    {0, "foreground", "RRGGBB", "picture and vector types: dark module colour (default 000000)",
     [](Options& o, std::string_view v, std::string& e) {
         return ParseColour(v, o.foreground, e);
     }},
    {0, "background", "RRGGBB", "picture and vector types: light module colour (default FFFFFF)",
     [](Options& o, std::string_view v, std::string& e) {
         return ParseColour(v, o.background, e);
     }},
    {0, "width", "N", "svg, html: width of the drawing",
     [](Options& o, std::string_view v, std::string& e) {
         return ApplyDrawingSide(o.width, v, e);
     }},
    {0, "height", "N", "svg, html: height of the drawing",
     [](Options& o, std::string_view v, std::string& e) {
         return ApplyDrawingSide(o.height, v, e);
     }},
    {0, "blocks", "", "text: draw dark modules as blocks instead of circles",
     [](Options& o, std::string_view, std::string&) { return o.textBlocks = true; }},
    {0, "info", "", "also print version, level, mask, size, bits and segments to standard error",
     [](Options& o, std::string_view, std::string&) { return o.info = true; }},
    {'h', "help", "", "show this help and exit",
     [](Options& o, std::string_view, std::string&) { return o.help = true; }},
    {'V', "version", "", "show the program version and exit",
     [](Options& o, std::string_view, std::string&) { return o.showVersion = true; }},
};

const OptionSpec* FindShort(char name) {
    for (const OptionSpec& spec : kOptions) {
        // Long-only rows hold 0 here and must not match any character.
        if (spec.shortName != 0 && spec.shortName == name) {
            return &spec;
        }
    }
    return nullptr;
}

const OptionSpec* FindLong(std::string_view name) {
    for (const OptionSpec& spec : kOptions) {
        // The -o row has no long name. Without the empty test, an argument such as "--=x", whose
        // name is empty, would match it.
        if (!spec.longName.empty() && spec.longName == name) {
            return &spec;
        }
    }
    return nullptr;
}

}  // namespace

// Options and TEXT may be mixed in any order, and a repeated option overwrites its earlier value.
// After an error the record may be partly filled, so the caller must look at ok before using it.
ParseResult ParseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    Options& options = result.options;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const OptionSpec* spec = nullptr;
        std::string_view name;
        std::optional<std::string_view> attached;
        // Only the first "--" is dropped; everything after it is TEXT, even if it starts with '-'.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 2 && arg.substr(0, 2) == "--") {
            const size_t equals = arg.find('=');
            // "--level=Q" has its '=' at index 7, so the name is the 5 characters from index 2 and
            // the attached value is "Q". "--level=" attaches an empty value, which differs from
            // attaching none.
            name = arg.substr(2, equals == arg.npos ? arg.npos : equals - 2);
            if (equals != arg.npos) {
                attached = arg.substr(equals + 1);
            }
            spec = FindLong(name);
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // A short option is one letter and the rest is its value: "-lQ" is level Q. Flags
            // therefore cannot be bundled, and "-hV" is refused because -h takes no value. A lone
            // "-" is too short for this branch and becomes TEXT.
            name = arg.substr(1, 1);
            if (arg.size() > 2) {
                attached = arg.substr(2);
            }
            spec = FindShort(arg[1]);
        } else {
            if (options.text.has_value()) {
                result.error = "more than one TEXT argument (quote text that has spaces)";
                return result;
            }
            options.text = std::string(arg);
            continue;
        }
        const std::string shown = (arg.substr(0, 2) == "--" ? "--" : "-") + std::string(name);
        if (spec == nullptr) {
            result.error = "unknown option " + shown;
            return result;
        }
        std::string_view value;
        if (spec->valueName.empty()) {
            if (attached.has_value()) {
                result.error = "option " + shown + " takes no value";
                return result;
            }
        } else if (attached.has_value()) {
            value = *attached;
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so "-m -1" and "--offset -5,3"
            // work. Advancing i keeps the loop from reading it again as an option.
            value = args[++i];
        } else {
            result.error = "option " + shown + " needs a value " + std::string(spec->valueName);
            return result;
        }
        std::string error;
        if (!spec->apply(options, value, error)) {
            result.error = shown + ": " + error;
            return result;
        }
    }
    // Composition happens on the stretched symbol only.
    const bool composes = options.fillFile.has_value() || options.fillWidth.has_value() ||
                          options.xOffset != 0 || options.yOffset != 0 || options.noise ||
                          options.logoFile.has_value();
    // Checked after the loop so that --size may come before or after the options that depend on
    // it. An offset of 0,0 equals the default and does not ask for it.
    if (composes && !options.size.has_value()) {
        result.error = "--fill, --fill-size, --offset, --noise and --logo need --size";
        return result;
    }
    result.ok = true;
    return result;
}

std::string HelpText() {
    std::string text =
        "Usage: clickvane-qr [OPTIONS] [TEXT]\n"
        "Encodes TEXT as a QR Code symbol, or all bytes of standard input when TEXT\n"
        "is absent or \"-\".\n\nOptions:\n";
    for (const OptionSpec& spec : kOptions) {
        std::string left = "  ";
        if (spec.shortName != 0) {
            left += std::string("-") + spec.shortName;
            // An option without a long form shows its value here, as in "-o FILE"; the others show
            // it after the long name.
            if (!spec.valueName.empty() && spec.longName.empty()) {
                left += " " + std::string(spec.valueName);
            }
            left += spec.longName.empty() ? "" : ", ";
        } else {
            // Four blanks stand in for "-x, ", so that the long names line up.
            left += "    ";
        }
        if (!spec.longName.empty()) {
            left += "--" + std::string(spec.longName);
            if (!spec.valueName.empty()) {
                left += " " + std::string(spec.valueName);
            }
        }
        // Descriptions start at column 26, or two blanks after a longer left part: "
        // --foreground RRGGBB" has 25 characters and is padded to 27.
        left.resize(std::max<size_t>(left.size() + 2, 26), ' ');
        text += left + std::string(spec.help) + "\n";
    }
    text += "\nOutput types:\n";
    for (const OutputType& type : OutputTypes()) {
        std::string left = "  " + std::string(type.name);
        left.resize(std::max<size_t>(left.size() + 2, 26), ' ');
        text += left + std::string(type.help) + "\n";
    }
    text += PayloadCommandsHelp();
    text +=
        "\nWithout --local-codepage the input is taken as text in the locale's encoding\n"
        "(LC_ALL, LC_CTYPE, LANG) and converted to UTF-8; input that is not valid in\n"
        "that encoding is refused with exit status 1.\n"
        "\nExit status: 0 on success; 1 when the data do not fit the version and level,\n"
        "the input is not valid text, or input or output fails; 2 on a usage error.\n";
    return text;
}

}  // namespace clickvane::qrtool
