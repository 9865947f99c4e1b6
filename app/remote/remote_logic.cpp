/*
 * Turns the text of a request into decisions and the decisions into keys, without touching a
 * socket or a file. A path loses its query and its secret prefix, is decoded, and is then compared
 * with fixed routes, so the route functions expect text that has been through those steps. Arrow
 * requests meet the command tick through RemoteFlags: a request sets a pending flag and the tick
 * clears it and presses the key. The rest draws the secret and the port, reads query, range and
 * language text, and escapes text for output. Unusable input mostly comes back as nullopt, false
 * or an empty string.
 */
#include "app/remote/remote_logic.h"

#include <array>

#include "app/remote/secure_random.h"

namespace clickvane {

namespace {

// Folds only a to f to upper case before the lookup, so the index in kDigits is the digit's value;
// -1 marks a character that is no hex digit.
int HexValue(char c) {
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    char upper = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    auto at = kDigits.find(upper);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

// Decodes exactly once: "%252e" becomes "%2e", not ".". Pluses are rewritten first, so "a+b" gives
// "a b" while an escaped "%2B" still yields a real plus.
std::string UrlDecode(std::string_view text) {
    std::string spaced;
    spaced.reserve(text.size());
    for (char c : text) {
        if (c == '+')
            spaced += "%20";
        else
            spaced.push_back(c);
    }
    std::string out;
    out.reserve(spaced.size());
    for (std::size_t i = 0; i < spaced.size(); ++i) {
        // Both digits must exist: "%4" at the end, or "%zz", is copied as it stands instead of
        // being refused.
        if (spaced[i] == '%' && i + 2 < spaced.size()) {
            int high = HexValue(spaced[i + 1]);
            int low = HexValue(spaced[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(spaced[i]);
    }
    return out;
}

// May return fewer than length characters when too many bytes are dropped; DrawSecret makes up the
// difference in further rounds.
std::string SecretFromBytes(std::span<const std::uint8_t> bytes, std::size_t length) {
    // The largest multiple of the alphabet's size that fits in 256. Bytes from there up are
    // dropped, because taking them modulo the size would make the first characters of the alphabet
    // more likely than the others.
    constexpr unsigned kUnbiasedBelow = 256 - 256 % kSecretAlphabet.size();
    std::string secret;
    for (std::uint8_t b : bytes) {
        if (secret.size() == length)
            break;
        if (b < kUnbiasedBelow)
            secret.push_back(kSecretAlphabet[b % kSecretAlphabet.size()]);
    }
    return secret;
}

// Gives a secret of full length or an empty string, when the random source fails or eight rounds
// are not enough. A caller must treat empty as failure: PathBelowSecret matches nothing against
// it.
std::string DrawSecret() {
    std::string secret;
    // Each round of 32 bytes almost always gives all ten characters.
    for (int round = 0; round < 8 && secret.size() < kSecretLength; ++round) {
        std::array<std::uint8_t, 32> bytes{};
        if (!SecureRandomBytes(bytes.data(), bytes.size()))
            return {};
        secret += SecretFromBytes(bytes, kSecretLength - secret.size());
    }
    return secret.size() == kSecretLength ? secret : std::string();
}

std::optional<std::string_view> PathBelowSecret(std::string_view path, std::string_view secret) {
    const std::size_t n = secret.size();
    // The shortest match is a slash, the secret and another slash, hence n + 2; this also keeps
    // the reads at path[i + 1] and path[n + 1] in range.
    if (n == 0 || path.size() < n + 2 || path[0] != '/')
        return std::nullopt;
    // Differences are gathered over the whole secret rather than returning at the first one, so
    // the time taken does not tell how many leading characters were right.
    unsigned difference = 0;
    for (std::size_t i = 0; i < n; ++i) {
        difference |=
            static_cast<unsigned char>(path[i + 1]) ^ static_cast<unsigned char>(secret[i]);
    }
    if (difference != 0 || path[n + 1] != '/')
        return std::nullopt;
    // Keeps the second slash, so with the secret "abc" the path "/abc/press" becomes "/press". The
    // result is a view into path and must not outlive it.
    return path.substr(n + 1);
}

RequestRoute RouteRequest(std::string_view decodedPath) {
    if (decodedPath == "/" || decodedPath == "/index.html")
        return RequestRoute::ControlPage;
    if (decodedPath == "/1.html")
        return RequestRoute::Up;
    if (decodedPath == "/2.html")
        return RequestRoute::Down;
    if (decodedPath.substr(0, 5) == "/img/")
        return RequestRoute::ImageFile;
    return RequestRoute::None;
}

// Takes a decoded path and gives one relative to the document root: "/img/a\b.png" becomes
// "img/a/b.png". Decoding must come first, or an escaped ".." would pass the segment test.
std::optional<std::string> ImageFileBelowRoot(std::string_view decodedPath) {
    if (RouteRequest(decodedPath) != RequestRoute::ImageFile)
        return std::nullopt;
    // A zero byte would end the name early in a call that takes a C string, so the file opened
    // could differ from the one checked here.
    if (decodedPath.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Both separators split segments, so an escaped backslash cannot hide a "..".
    std::string relative;
    std::size_t start = 1;  // after the leading "/"
    // Runs one step past the last character so that the final segment, which has no separator
    // after it, is checked and appended too.
    for (std::size_t i = start; i <= decodedPath.size(); ++i) {
        if (i == decodedPath.size() || decodedPath[i] == '/' || decodedPath[i] == '\\') {
            std::string_view segment = decodedPath.substr(start, i - start);
            if (segment == "..")
                return std::nullopt;
            relative.append(segment);
            if (i < decodedPath.size())
                relative.push_back('/');
            start = i + 1;
        }
    }
    return relative;
}

std::optional<std::string> RangeRouteFile(std::string_view path) {
    static constexpr std::string_view kRoutes[] = {"/1.jpg.fasong", "/2.jpg.fasong",
                                                   "/3.jpg.fasong", "/4.jpg.fasong"};
    for (std::string_view route : kRoutes) {
        if (path == route)
            return std::string(route.substr(1, 5));
    }
    return std::nullopt;
}

// Splits "0-99,200-" into ("0", "99") and ("200", ""); "-500" gives an empty first half. A piece
// without a dash, including empty text or one after a trailing comma, refuses the whole list. The
// halves stay text: whether they are numbers is not checked here.
std::optional<RangePieces> ParseRangeText(std::string_view text) {
    RangePieces pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view piece =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        std::size_t dash = piece.find('-');
        if (dash == std::string_view::npos)
            return std::nullopt;
        std::string_view rest = piece.substr(dash + 1);
        // Anything from a second dash on is dropped: "1-2-3" gives ("1", "2").
        std::string_view last = rest.substr(0, rest.find('-'));
        pieces.emplace_back(std::string(piece.substr(0, dash)), std::string(last));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return pieces;
}

int DrawPort(std::mt19937& generator) {
    return std::uniform_int_distribution<int>(kLowestPort, kHighestPort)(generator);
}

// Setting one direction withdraws the other, so of two opposite requests between ticks the later
// one counts. Repeated requests in one direction before a tick merge into a single press.
void RemoteFlags::RequestUp() {
    SectionGuard guard(flagLock);
    pendingUp.store(1);
    pendingDown.store(0);
}

void RemoteFlags::RequestDown() {
    SectionGuard guard(flagLock);
    pendingUp.store(0);
    pendingDown.store(1);
}

void RemoteFlags::SetConnected(bool pageSent) {
    SectionGuard guard(flagLock);
    connected.store(pageSent ? 1 : 0);
}

int RunCommandTick(RemoteFlags& flags, input::KeyInjector& keys, input::KeyPair pair) {
    input::KeyPairKeys pairKeys = input::KeysOf(pair);
    int presses = 0;
    // The exchange reads and clears in one step; a request that arrives just after it stays
    // pending for the next tick instead of being wiped by a separate store.
    if (flags.pendingUp.exchange(0) == 1) {
        keys.PressKey(pairKeys.previous);
        ++presses;
    }
    if (flags.pendingDown.exchange(0) == 1) {
        keys.PressKey(pairKeys.next);
        ++presses;
    }
    return presses;
}

PageRoute RoutePageRequest(std::string_view decodedPath) {
    if (decodedPath == "/press")
        return PageRoute::Press;
    if (decodedPath == "/status")
        return PageRoute::Status;
    if (decodedPath == "/pair")
        return PageRoute::Pair;
    return PageRoute::None;
}

std::optional<PressCommand> ParsePressCommand(std::string_view name) {
    static constexpr std::pair<std::string_view, PressCommand> kNames[] = {
        {"next", PressCommand::Next},
        {"previous", PressCommand::Previous},
        {"black", PressCommand::Black},
        {"start", PressCommand::Start},
        {"end", PressCommand::End}};
    for (auto [text, command] : kNames)
        if (name == text)
            return command;
    return std::nullopt;
}

// Only Next and Previous depend on the chosen pair; the other commands have fixed keys. The 0
// after the switch is reached only by a value outside the listed commands.
int VirtualKeyOf(PressCommand command, input::KeyPair pair) {
    switch (command) {
        case PressCommand::Next:
            return input::KeysOf(pair).next;
        case PressCommand::Previous:
            return input::KeysOf(pair).previous;
        case PressCommand::Black:
            return input::kVirtualKeyB;
        case PressCommand::Start:
            return input::kVirtualKeyF5;
        case PressCommand::End:
            return input::kVirtualKeyEscape;
    }
    return 0;
}

bool IsTapId(std::string_view text) {
    if (text.empty() || text.size() > kMaxTapIdLength)
        return false;
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Splits at the first question mark only and leaves the query undecoded, as QueryValue needs it.
// Both halves are views into path.
std::pair<std::string_view, std::string_view> SplitQuery(std::string_view path) {
    std::size_t mark = path.find('?');
    if (mark == std::string_view::npos)
        return {path, {}};
    return {path.substr(0, mark), path.substr(mark + 1)};
}

// The first field with the name wins. A field without "=" gives an empty string, while a missing
// name gives nullopt, so callers can tell the two apart.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        std::string_view field = query.substr(start, end - start);
        std::size_t equals = field.find('=');
        std::string_view key = field.substr(0, equals);
        // Names and values are decoded only after the split, so "c=a%26b" yields "a&b" rather than
        // ending at the ampersand.
        if (!field.empty() && UrlDecode(key) == name)
            return equals == std::string_view::npos ? std::string()
                                                    : UrlDecode(field.substr(equals + 1));
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// "q=0.5" -> 500; anything that is not a weight from 0 to 1 -> 1000.
int WeightOf(std::string_view parameter) {
    parameter = Trimmed(parameter);
    if (parameter.size() < 3 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=')
        return 1000;
    std::string_view value = parameter.substr(2);
    if (value.empty() || (value[0] != '0' && value[0] != '1'))
        return 1000;
    int weight = (value[0] - '0') * 1000;
    if (value.size() > 1) {
        if (value[1] != '.')
            return 1000;
        // Weights are counted in thousandths to avoid floating point: "0.85" adds 800 and 50.
        // After three decimals scale reaches 0, so a fourth digit makes the weight count as
        // malformed.
        int scale = 100;
        for (char c : value.substr(2)) {
            if (c < '0' || c > '9' || scale == 0)
                return 1000;
            weight += (c - '0') * scale;
            scale /= 10;
        }
    }
    return weight > 1000 ? 1000 : weight;
}

}  // namespace

// Finds the language with the highest weight and tells whether it is Chinese:
// "en;q=0.8,zh-CN;q=0.9" gives true. An empty header gives false.
bool PrefersChinese(std::string_view acceptLanguage) {
    int bestWeight = 0;
    bool bestChinese = false;
    std::size_t start = 0;
    while (start < acceptLanguage.size()) {
        std::size_t end = acceptLanguage.find(',', start);
        if (end == std::string_view::npos)
            end = acceptLanguage.size();
        std::string_view item = acceptLanguage.substr(start, end - start);
        start = end + 1;
        std::size_t semicolon = item.find(';');
        std::string_view tag = Trimmed(item.substr(0, semicolon));
        int weight =
            semicolon == std::string_view::npos ? 1000 : WeightOf(item.substr(semicolon + 1));
        // The strict comparison lets the earlier of two equal weights stand, so "en,zh" gives
        // false; it also skips languages with weight 0.
        if (tag.empty() || weight <= bestWeight)
            continue;
        bestWeight = weight;
        // Accepts "zh" alone or followed by a dash, in either case, but not a longer tag such as
        // "zha".
        bool zh = tag.size() >= 2 && (tag[0] == 'z' || tag[0] == 'Z') &&
                  (tag[1] == 'h' || tag[1] == 'H') && (tag.size() == 2 || tag[2] == '-');
        bestChinese = zh;
    }
    return bestChinese;
}

// Escapes the slash too, so it suits a single value, not a whole path. A space becomes "%20".
std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, since a byte from 0x80 up held in a signed char would give a negative index into
    // kHex.
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// The result includes the surrounding quotes. Bytes from 0x80 up pass through unchanged, so the
// text must already be UTF-8 for the JSON to be valid.
std::string JsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}

}  // namespace clickvane
