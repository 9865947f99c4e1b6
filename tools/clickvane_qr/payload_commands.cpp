/*
 * Turns a subcommand name and its named options into the text that a symbol will carry. One static
 * table describes the subcommands: the options each accepts, with their kinds, and a function that
 * builds the text. ParsePayloadCommand finds the table row, checks and converts the options into a
 * Values store, then hands the store to the row's function, which calls a payload builder. The
 * check for required options comes before that call, and the row functions rely on it. Both help
 * texts are generated from the same table, so a new row shows up in parsing and help alike.
 */
#include "tools/clickvane_qr/payload_commands.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>

#include "qr/present/payload.h"

namespace clickvane::qrtool {

namespace {

using std::optional;
using std::string;
using std::string_view;

// The kind decides whether an option takes a value, how that value is checked and which map of
// Values receives it. Only kFlag takes no value; kText is stored exactly as typed, even when
// empty.
enum class Kind { kText, kFlag, kDate, kNumber };

// One option of a subcommand. The views do not own their characters, so they must point at text
// that outlives the table, as the string literals in Commands() do.
struct Arg {
    // Also the key under which the value is stored in Values, so it must match the name that the
    // row's build function asks for. A flag with its own spellings is still stored under this
    // name.
    string_view name;
    Kind kind;
    bool required;
    string_view help;
    // Flags: the spellings for true and false; empty = --NAME and --no-NAME.
    string_view trueSpelling = {};
    string_view falseSpelling = {};

    // Returned without the leading dashes. For the wifi flag "wep" the pair is "wep" and "wpa";
    // for "hidden", which sets no spellings, it is "hidden" and "no-hidden".
    string TrueSpelling() const { return string(trueSpelling.empty() ? name : trueSpelling); }
    string FalseSpelling() const {
        return falseSpelling.empty() ? "no-" + string(name) : string(falseSpelling);
    }
};

// The checked option values of one command line, kept in one map per type. The parser puts an
// option into the single map that fits its kind, so a getter of another type finds nothing under
// that name.
class Values {
  public:
    // Empty when the option was not given, which differs from an option given with an empty value:
    // that one returns an empty string.
    optional<string> Text(string_view name) const { return Find(texts_, name); }
    // The fallback to an empty string is not reached for options marked required, because the
    // parser refuses a command line without them before it calls build.
    string Required(string_view name) const { return Text(name).value_or(string()); }
    optional<bool> Flag(string_view name) const { return Find(flags_, name); }
    optional<DateTime> Date(string_view name) const { return Find(dates_, name); }
    int32_t Number(string_view name) const { return Find(numbers_, name).value_or(0); }

    // The first text value that holds a CR or LF.
    optional<string> NameOfTextWithLineBreak() const {
        // The map is sorted by name, so "first" means first in alphabetical order, not first on
        // the command line: with line breaks in both "subject" and "body", the result is "body".
        for (const auto& [name, text] : texts_) {
            if (payload::HasLineBreak(text))
                return name;
        }
        return std::nullopt;
    }

    // Tells whether the option was given at all, whatever its value: "--ssid=" stores an empty
    // text and still counts, so it satisfies a required option and blocks a second --ssid.
    bool Has(string_view name) const {
        return texts_.count(string(name)) || flags_.count(string(name)) ||
               dates_.count(string(name)) || numbers_.count(string(name));
    }
    void SetText(string_view name, string value) { texts_[string(name)] = std::move(value); }
    void SetFlag(string_view name, bool value) { flags_[string(name)] = value; }
    void SetDate(string_view name, DateTime value) { dates_[string(name)] = value; }
    void SetNumber(string_view name, int32_t value) { numbers_[string(name)] = value; }

  private:
    // Returns a copy of the stored value, or an empty optional when the name is absent. Looking up
    // with find rather than operator[] keeps the map unchanged, which the const getters need.
    template <typename T>
    static optional<T> Find(const std::map<string, T>& map, string_view name) {
        auto it = map.find(string(name));
        return it == map.end() ? optional<T>{} : optional<T>{it->second};
    }
    std::map<string, string> texts_;
    std::map<string, bool> flags_;
    std::map<string, DateTime> dates_;
    std::map<string, int32_t> numbers_;
};

// One row of the table. The build member is a plain function pointer, so the lambdas in the table
// can capture nothing and get their input through Values alone.
struct Command {
    string_view name;
    string_view help;
    std::vector<Arg> args;
    string (*build)(const Values&);
};

constexpr bool kRequired = true;
constexpr bool kOptional = false;

// The table is built on the first call and lives until the program ends, so references to its
// rows, such as the one ParsePayloadCommand holds, stay valid.
const std::vector<Command>& Commands() {
    using namespace payload;
    // A command name may use only lower-case letters and hyphens, since ParsePayloadCommand turns
    // away other words before it searches here; a digit would make the row unreachable. An option
    // must not be called "help" or "print-payload", because the parser takes those two before it
    // looks at the row. An option name used here also hides a usual option of the same name for
    // that subcommand.
    static const std::vector<Command> commands = {
        {"mailto",
         "e-mail address link",
         {{"address", Kind::kText, kRequired, "e-mail address"}},
         [](const Values& v) { return BuildMailto(v.Required("address")); }},
        {"smtp",
         "e-mail with subject and body",
         {{"address", Kind::kText, kRequired, "e-mail address"},
          {"subject", Kind::kText, kOptional, "subject"},
          {"body", Kind::kText, kOptional, "message body"}},
         [](const Values& v) {
             // Optional texts are passed on as optionals, so the builder can tell a subject left
             // out from an empty one.
             return BuildSmtp(v.Required("address"), v.Text("subject"), v.Text("body"));
         }},
        {"tel",
         "telephone number",
         {{"number", Kind::kText, kRequired, "telephone number"}},
         [](const Values& v) { return BuildTel(v.Required("number")); }},
        {"smsto",
         "SMS to a number",
         {{"number", Kind::kText, kRequired, "telephone number"},
          {"message", Kind::kText, kOptional, "message text"}},
         [](const Values& v) { return BuildSmsto(v.Required("number"), v.Text("message")); }},
        {"mmsto",
         "MMS to a number",
         {{"number", Kind::kText, kRequired, "telephone number"},
          {"message", Kind::kText, kOptional, "message text"}},
         [](const Values& v) { return BuildMmsto(v.Required("number"), v.Text("message")); }},
        {"geo",
         "geographic position",
         {{"latitude", Kind::kText, kRequired, "latitude"},
          {"longitude", Kind::kText, kRequired, "longitude"},
          {"altitude", Kind::kText, kOptional, "altitude"}},
         [](const Values& v) {
             // The coordinates are of kind kText and reach the builder as typed; the parser does
             // not check that they are numbers.
             return BuildGeo(v.Required("latitude"), v.Required("longitude"), v.Text("altitude"));
         }},
        {"google-maps",
         "Google Maps link to a labelled position",
         {{"latitude", Kind::kText, kRequired, "latitude"},
          {"longitude", Kind::kText, kRequired, "longitude"},
          {"label", Kind::kText, kRequired, "label shown at the position"}},
         [](const Values& v) {
             return BuildGoogleMapsLink(v.Required("latitude"), v.Required("longitude"),
                                        v.Required("label"));
         }},
        {"bing-maps",
         "Bing Maps link to a position",
         {{"latitude", Kind::kText, kRequired, "latitude"},
          {"longitude", Kind::kText, kRequired, "longitude"}},
         [](const Values& v) {
             return BuildBingMapsLink(v.Required("latitude"), v.Required("longitude"));
         }},
        {"market-details",
         "Android market page of a package",
         {{"package-name", Kind::kText, kRequired, "package name"}},
         [](const Values& v) { return BuildMarketDetails(v.Required("package-name")); }},
        {"market-search",
         "Android market search",
         {{"query", Kind::kText, kRequired, "search words"}},
         [](const Values& v) { return BuildMarketSearch(v.Required("query")); }},
        {"itunes-app",
         "iTunes store page of an application",
         {{"application-number", Kind::kNumber, kRequired, "application number"}},
         [](const Values& v) { return BuildItunesApp(v.Number("application-number")); }},
        {"urlto",
         "urlto: link",
         {{"text", Kind::kText, kRequired, "address text"}},
         [](const Values& v) { return BuildUrlto(v.Required("text")); }},
        {"foursquare-venue",
         "Foursquare venue link",
         {{"venue-id", Kind::kText, kRequired, "venue id"}},
         [](const Values& v) { return BuildFoursquareVenue(v.Required("venue-id")); }},
        {"bookmark",
         "titled web bookmark",
         {{"title", Kind::kText, kRequired, "title"},
          {"address", Kind::kText, kRequired, "web address"}},
         [](const Values& v) { return BuildBookmark(v.Required("title"), v.Required("address")); }},
        {"wifi",
         "Wi-Fi network settings",
         {{"ssid", Kind::kText, kRequired, "network name"},
          {"wep", Kind::kFlag, kOptional, "security: --wep or --wpa (neither: open network)", "wep",
           "wpa"},
          {"key", Kind::kText, kOptional, "network key"},
          {"hidden", Kind::kFlag, kOptional, "the network is hidden (--hidden / --no-hidden)"}},
         [](const Values& v) {
             // Both flags go on as optionals with three states. For "wep", --wep gives true, --wpa
             // gives false and neither gives an empty optional, which stands for an open network.
             return BuildWifi(v.Required("ssid"), v.Flag("wep"), v.Text("key"), v.Flag("hidden"));
         }},
        {"youtube",
         "YouTube video",
         {{"video-id", Kind::kText, kRequired, "video id"}},
         [](const Values& v) { return BuildYoutube(v.Required("video-id")); }},
        {"facebook-profile",
         "Facebook profile link",
         {{"profile", Kind::kText, kRequired, "profile name"}},
         [](const Values& v) { return BuildFacebookProfile(v.Required("profile")); }},
        {"twitter-profile",
         "Twitter profile link",
         {{"user", Kind::kText, kRequired, "user name"}},
         [](const Values& v) { return BuildTwitterProfile(v.Required("user")); }},
        {"twitter-status",
         "Twitter status to post",
         {{"status-text", Kind::kText, kRequired, "status text"}},
         [](const Values& v) { return BuildTwitterStatus(v.Required("status-text")); }},
        {"event",
         "calendar event",
         {{"summary", Kind::kText, kRequired, "summary"},
          {"start", Kind::kDate, kRequired, "start"},
          {"end", Kind::kDate, kRequired, "end"},
          {"location", Kind::kText, kOptional, "location"},
          {"description", Kind::kText, kOptional, "description"}},
         [](const Values& v) {
             // The dates are dereferenced without a test. This holds because both options are
             // marked required, so build is not called unless they were given; making either one
             // optional would need a check here.
             return BuildEvent(v.Required("summary"), *v.Date("start"), *v.Date("end"),
                               v.Text("location"), v.Text("description"));
         }},
        {"bbm",
         "BlackBerry Messenger contact",
         {{"first", Kind::kText, kRequired, "first text"},
          {"second", Kind::kText, kRequired, "second text"},
          {"third", Kind::kText, kRequired, "third text"}},
         [](const Values& v) {
             return BuildBbm(v.Required("first"), v.Required("second"), v.Required("third"));
         }},
        {"mecard",
         "MECARD contact",
         {{"family-name", Kind::kText, kRequired, "family name"},
          {"given-name", Kind::kText, kRequired, "given name"},
          {"email", Kind::kText, kOptional, "e-mail address"},
          {"telephone", Kind::kText, kOptional, "telephone"},
          {"video-telephone", Kind::kText, kOptional, "video telephone"},
          {"second-web-address", Kind::kText, kOptional, "second web address"},
          {"web-address", Kind::kText, kOptional, "web address"},
          {"birthday", Kind::kDate, kOptional, "birthday"}},
         [](const Values& v) {
             // The braced values are matched by position, not by name. Five of the six have the
             // same type, so a swap would compile and put a value in the wrong field; note that
             // the second web address stands before the first.
             return BuildMecard(
                 v.Required("family-name"), v.Required("given-name"),
                 {v.Text("email"), v.Text("telephone"), v.Text("video-telephone"),
                  v.Text("second-web-address"), v.Text("web-address"), v.Date("birthday")});
         }},
        {"vcard",
         "vCard 3.0 contact",
         {{"family-name", Kind::kText, kRequired, "family name"},
          {"given-name", Kind::kText, kRequired, "given name"},
          {"company", Kind::kFlag, kOptional,
           "show as a company (--company / --no-company, default no)"},
          {"tn", Kind::kText, kOptional, "TN text"},
          {"organisation", Kind::kText, kOptional, "organisation"},
          {"title", Kind::kText, kOptional, "job title"},
          {"work-email", Kind::kText, kOptional, "work e-mail"},
          {"mobile-telephone", Kind::kText, kOptional, "mobile telephone"},
          {"work-telephone", Kind::kText, kOptional, "work telephone"},
          {"home-telephone", Kind::kText, kOptional, "home telephone"},
          {"work-fax", Kind::kText, kOptional, "work fax"},
          {"home-fax", Kind::kText, kOptional, "home fax"},
          {"work-postal-address", Kind::kText, kOptional, "work postal address"},
          {"home-postal-address", Kind::kText, kOptional, "home postal address"},
          {"work-web-address", Kind::kText, kOptional, "work web address"},
          {"home-web-address", Kind::kText, kOptional, "home web address"},
          {"birthday", Kind::kDate, kOptional, "birthday"}},
         [](const Values& v) {
             // The optional fields are filled by member name, so their order here does not matter.
             // A field whose option was left out stays an empty optional.
             VcardFields fields;
             fields.tn = v.Text("tn");
             fields.organisation = v.Text("organisation");
             fields.title = v.Text("title");
             fields.workEmail = v.Text("work-email");
             fields.mobileTelephone = v.Text("mobile-telephone");
             fields.workTelephone = v.Text("work-telephone");
             fields.homeTelephone = v.Text("home-telephone");
             fields.workFax = v.Text("work-fax");
             fields.homeFax = v.Text("home-fax");
             fields.workAddress = v.Text("work-postal-address");
             fields.homeAddress = v.Text("home-postal-address");
             fields.workWebAddress = v.Text("work-web-address");
             fields.homeWebAddress = v.Text("home-web-address");
             fields.birthday = v.Date("birthday");
             // Leaving out the flag gives the same result as --no-company, in line with the
             // default named in the help text.
             return BuildVcard(v.Required("family-name"), v.Required("given-name"),
                               v.Flag("company").value_or(false), fields);
         }},
    };
    return commands;
}

// Accepts only a non-empty run of the digits 0 to 9 that fits an int. The check of every character
// is needed because from_chars takes a leading minus, so "-5" would otherwise pass as a
// two-character month. The value may be written even when the result is false, as with "1x", so
// use it only on true.
bool ParseDigits(string_view text, int& value) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The month must be 1 to 12, because it indexes the table without a check.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, while 1900 is not, being divisible by 100 but
    // not by 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, a real calendar date and time of day.
bool ParseDate(string_view text, DateTime& out) {
    // The two accepted lengths are settled first, so the fixed positions read below lie inside the
    // text.
    if (text.size() != 10 && text.size() != 19)
        return false;
    if (text[4] != '-' || text[7] != '-')
        return false;
    DateTime t;
    // The widths are fixed, so "2024-2-5" is refused and zeros must be written out. For
    // "2024-02-30" this gives year 2024, month 2 and day 30, which the range check below refuses
    // because that month has 29 days.
    if (!ParseDigits(text.substr(0, 4), t.year) || !ParseDigits(text.substr(5, 2), t.month) ||
        !ParseDigits(text.substr(8, 2), t.day)) {
        return false;
    }
    if (text.size() == 19) {
        if (text[10] != 'T' || text[13] != ':' || text[16] != ':')
            return false;
        if (!ParseDigits(text.substr(11, 2), t.hour) ||
            !ParseDigits(text.substr(14, 2), t.minute) ||
            !ParseDigits(text.substr(17, 2), t.second)) {
            return false;
        }
    }
    // The month is tested before DaysInMonth is called, and the short-circuit keeps a month such
    // as 13 away from its table. The time fields need no lower bound because ParseDigits admits no
    // minus sign. A seconds value of 60 is refused.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59) {
        return false;
    }
    // The caller's date is written only here, so a refused text leaves it untouched.
    out = t;
    return true;
}

// Unlike ParseDigits this accepts a leading minus. A plus sign, spaces or trailing characters are
// refused, and so is a value outside 32 bits: 2147483648 makes from_chars report an out-of-range
// error.
bool ParseNumber(string_view text, int32_t& out) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

// Builds the help from the row's own options, in table order, with the spellings that the parser
// accepts.
string CommandHelp(const Command& command) {
    string text =
        "Usage: clickvane-qr " + string(command.name) +
        " [PAYLOAD OPTIONS] [OPTIONS]\nBuilds and encodes the text of: " + string(command.help) +
        ".\n\nPayload options:\n";
    for (const Arg& arg : command.args) {
        string left = "  --";
        switch (arg.kind) {
            case Kind::kFlag:
                left += arg.TrueSpelling() + ", --" + arg.FalseSpelling();
                break;
            case Kind::kDate:
                left += string(arg.name) + " DATE";
                break;
            case Kind::kNumber:
                left += string(arg.name) + " N";
                break;
            case Kind::kText:
                left += string(arg.name) + " TEXT";
                break;
        }
        // Pads the left part so that the descriptions start in column 32, or two spaces after a
        // longer left part. "  --address TEXT" has 16 characters and gets 16 spaces.
        left.resize(std::max<size_t>(left.size() + 2, 32), ' ');
        text += left + string(arg.help) + (arg.required ? " (required)" : "") + "\n";
    }
    text +=
        "  --print-payload               print the built text instead of the symbol\n"
        "\nDATE is YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS (local time). An option left out\n"
        "is left out of the text; an empty value is written empty. The other options\n"
        "(-t, -o, --size, ...) are those of clickvane-qr --help.\n";
    return text;
}

}  // namespace

// Reads the arguments in one pass, sorting them into payload options and the rest, and checks for
// missing options only afterwards, so the order of options does not matter. The first error ends
// the work.
PayloadCommand ParsePayloadCommand(const std::vector<string>& args) {
    PayloadCommand result;
    // Command names are lower-case words joined by hyphens: anything else (an
    // option, a text such as an address) is no command, and the table is not
    // built for it.
    if (args.empty() || args[0].empty() || args[0][0] == '-' ||
        !std::all_of(args[0].begin(), args[0].end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; })) {
        return result;
    }
    const auto& commands = Commands();
    const auto found = std::find_if(commands.begin(), commands.end(),
                                    [&](const Command& c) { return c.name == args[0]; });
    if (found == commands.end())
        return result;
    const Command& command = *found;
    // Set before any option is read, so a later error returns matched true with ok false, which a
    // caller can tell apart from a first word that is no subcommand.
    result.matched = true;

    Values values;
    // Fills in the error and returns a copy of the result, so that each check can leave with a
    // single return statement. The value of ok is still false at that point.
    auto fail = [&](string message) {
        result.error = string(command.name) + ": " + std::move(message);
        return result;
    };
    for (size_t i = 1; i < args.size(); ++i) {
        const string_view arg = args[i];
        if (arg == "--print-payload") {
            result.printPayload = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            result.help = true;
            continue;
        }
        // Short options, plain words and a bare "--" are passed on in their original order. A bare
        // "--" does not end the search: payload options after it are still recognised.
        if (arg.size() <= 2 || arg.substr(0, 2) != "--") {
            result.rest.emplace_back(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        // Splits at the first equals sign only, so "--key=a=b" gives the name "key" and the value
        // "a=b". Without an equals sign the name runs to the end of the argument.
        const string_view name = arg.substr(2, equals == arg.npos ? arg.npos : equals - 2);
        const bool attached = equals != arg.npos;
        const string_view attachedValue = attached ? arg.substr(equals + 1) : string_view();
        const Arg* spec = nullptr;
        optional<bool> flagValue;
        // Flags are compared by their two spellings and other kinds by name. A flag's own name is
        // not tried separately, so it matches only when it is also one of the spellings.
        for (const Arg& candidate : command.args) {
            if (candidate.kind == Kind::kFlag) {
                if (name == candidate.TrueSpelling())
                    flagValue = true;
                else if (name == candidate.FalseSpelling())
                    flagValue = false;
                else
                    continue;
            } else if (name != candidate.name) {
                continue;
            }
            spec = &candidate;
            break;
        }
        // An unknown option is passed on whole, with any attached value. A separate value, as in
        // "--size 300", follows on the next turn as a plain word, so the pair stays together in
        // rest.
        if (spec == nullptr) {
            result.rest.emplace_back(arg);
            continue;
        }
        // Both spellings of a flag share one stored name, so "--wep --wpa" is caught here just
        // like "--wep --wep". The message names the later of the two.
        if (values.Has(spec->name)) {
            return fail("--" + string(name) + " repeats or contradicts an earlier option");
        }
        if (spec->kind == Kind::kFlag) {
            if (attached)
                return fail("--" + string(name) + " takes no value");
            // flagValue is set whenever a flag matched in the loop above, so it can be
            // dereferenced here.
            values.SetFlag(spec->name, *flagValue);
            continue;
        }
        string_view value;
        if (attached) {
            value = attachedValue;
        } else if (i + 1 < args.size()) {
            // Takes the next argument as the value whatever it looks like, and steps over it:
            // "--key --wpa" makes "--wpa" the key and does not set the flag. "--key=" is the way
            // to attach an empty value.
            value = args[++i];
        } else {
            return fail("--" + string(name) + " needs a value");
        }
        if (spec->kind == Kind::kDate) {
            DateTime date;
            if (!ParseDate(value, date)) {
                return fail("--" + string(name) + " must be YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS");
            }
            values.SetDate(spec->name, date);
        } else if (spec->kind == Kind::kNumber) {
            int32_t number = 0;
            if (!ParseNumber(value, number)) {
                return fail("--" + string(name) + " must be a 32-bit whole number");
            }
            values.SetNumber(spec->name, number);
        } else {
            values.SetText(spec->name, string(value));
        }
    }
    // Handled before the check for required options, so "wifi --help" works without --ssid. An
    // invalid option anywhere on the line still wins, because the loop has already returned its
    // error.
    if (result.help) {
        result.ok = true;
        result.text = CommandHelp(command);
        return result;
    }
    // The build functions depend on this check, above all the one for "event", which dereferences
    // its dates.
    for (const Arg& arg : command.args) {
        if (arg.required && !values.Has(arg.name))
            return fail("needs --" + string(arg.name));
    }
    result.text = command.build(values);
    // Builders refuse (an empty text) a line break where their format has no
    // way to write one.
    if (result.text.empty()) {
        // The builder returns only an empty text, not the reason, so the option to blame is looked
        // up in the stored texts. The "?" stands in when no stored text holds a line break.
        const optional<string> field = values.NameOfTextWithLineBreak();
        return fail("--" + field.value_or("?") +
                    " holds a line break, which this format cannot carry");
    }
    result.ok = true;
    return result;
}

string PayloadCommandsHelp() {
    string text =
        "\nPayload subcommands: clickvane-qr NAME [PAYLOAD OPTIONS] [OPTIONS] builds the\n"
        "text and encodes it; NAME --help lists its options, --print-payload prints\n"
        "the text instead.\n";
    // Lists the subcommands in table order, with descriptions in column 26 or two spaces after a
    // longer name.
    for (const Command& command : Commands()) {
        string left = "  " + string(command.name);
        left.resize(std::max<size_t>(left.size() + 2, 26), ' ');
        text += left + string(command.help) + "\n";
    }
    return text;
}

}  // namespace clickvane::qrtool
