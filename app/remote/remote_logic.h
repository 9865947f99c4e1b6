// The remote control's decisions, kept free of sockets and timers so that each
// can be checked on its own: URL decoding, the pairing secret and the path
// below it, the request, page and range routes, the range text, the port draw,
// the press commands and tap IDs, query fields, the page's language choice,
// header and JSON escaping, the flags the handlers share with the timers, and
// the command timer's coalescing.
//
// It sends nothing, presses no key by itself and owns no thread: the
// RemoteController (remote_controller.h) serves the answers, runs the timers and
// drives the key backend.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/input/key_injector.h"
#include "sys/critical_section.h"

namespace clickvane {

// The one-line page served under --classic-page: two arrow pictures, each a
// link to its command. Kept byte for byte for the older phone pages and
// bookmarks that expect exactly these 88 bytes and links.
inline constexpr std::string_view kControlPage =
    "<a href=1.html><img src=./img/1.png></a><br><br><a href=2.html><img src=./img/2.png></a>";

// "+" is a blank; "%" with two hexadecimal digits is that byte (a 0 byte
// included: the text goes on after it). A "%" without two hexadecimal digits
// after it stays as it is and the bytes after it are read normally.
std::string UrlDecode(std::string_view text);

// The pairing secret, carried by the address as its first path segment. Only
// upper-case letters and digits, so that the address stays short and its
// tail stays in the QR code's alphanumeric mode.
inline constexpr std::string_view kSecretAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// 10 characters of 36: about 51.7 bits.
inline constexpr std::size_t kSecretLength = 10;

// A secret from random bytes: each byte below 252 (7 x 36) gives one
// character and the others are skipped, so every character is equally likely.
// Shorter than length when the bytes run out.
std::string SecretFromBytes(std::span<const std::uint8_t> bytes, std::size_t length);
// A fresh secret of kSecretLength from the system's secure source; empty when
// that source fails.
std::string DrawSecret();

// The path below the secret: "/SECRET/rest" gives "/rest" and "/SECRET/" gives
// "/"; nullopt when the first segment is not the secret, is not followed by
// "/", or the secret is empty. The bytes are compared in a time that does not
// depend on where they differ.
std::optional<std::string_view> PathBelowSecret(std::string_view path, std::string_view secret);

enum class RequestRoute { ControlPage, Up, Down, ImageFile, None };

// Route of a decoded path: exact, case-sensitive, first match wins.
// /1.html and /2.html are kept for the classic page and older scripts that tap
// through them; their taps wait for the command timer (RunCommandTick).
RequestRoute RouteRequest(std::string_view decodedPath);

// For a path of the ImageFile route: the file below the document root, with
// native separators ("img/1.png"); nullopt when a segment is ".." or the path
// holds a 0 byte, so nothing outside the folder is ever named.
std::optional<std::string> ImageFileBelowRoot(std::string_view decodedPath);

// For a path as received: the picture file a ranged request reads
// ("1.jpg" .. "4.jpg"), or nullopt for any other path. The ".fasong" routes
// are kept only for older phone pages and scripts that still fetch them.
std::optional<std::string> RangeRouteFile(std::string_view path);

// "first-last,first-last,...": each piece split at its first "-" (a second
// "-" ends the last-byte text); nullopt when a piece has no "-".
using RangePieces = std::vector<std::pair<std::string, std::string>>;
std::optional<RangePieces> ParseRangeText(std::string_view text);

inline constexpr int kLowestPort = 1000;
inline constexpr int kHighestPort = 8000;
// A port from kLowestPort to kHighestPort, both ends possible.
int DrawPort(std::mt19937& generator);

// The state that the HTTP worker threads share with the timers on the main
// thread. The handlers write under flagLock; the timers read and clear without
// it, each flag being one aligned 32-bit value.
struct RemoteFlags {
    std::atomic<std::int32_t> pendingUp{0};
    std::atomic<std::int32_t> pendingDown{0};
    std::atomic<std::int32_t> connected{0};
    CriticalSection flagLock;

    // What a command request does: its own direction pending, the other cleared.
    void RequestUp();
    void RequestDown();
    void SetConnected(bool pageSent);
};

// One tick of the command timer: at most one press of the pair's key for the
// up arrow, then at most one of its key for the down arrow. All requests
// between two ticks therefore make one press, in the direction of the last of
// them. Each flag is taken and cleared in one step before its press, so a
// request that lands meanwhile stays pending for the next tick. Returns the
// number of presses made. Merging taps this way is kept only for the /1.html
// and /2.html routes that older pages and scripts use; the page's own
// press route presses every tap.
int RunCommandTick(RemoteFlags& flags, input::KeyInjector& keys,
                   input::KeyPair pair = input::kDefaultKeyPair);

// The phone page's own routes below the secret, on the decoded path without
// its query: "/press", "/status" and "/pair".
enum class PageRoute { Press, Status, Pair, None };
PageRoute RoutePageRequest(std::string_view decodedPath);

// The keys a press asks for: the pair's two, and the slide show's black
// screen (B), start (F5) and end (Escape).
enum class PressCommand { Next, Previous, Black, Start, End };
// "next", "previous", "black", "start", "end"; anything else -> nullopt.
std::optional<PressCommand> ParsePressCommand(std::string_view name);
int VirtualKeyOf(PressCommand command, input::KeyPair pair);

// A tap ID: 1 to kMaxTapIdLength letters, digits, "-" and "_". The page
// draws one part per load and counts its taps in the other.
inline constexpr std::size_t kMaxTapIdLength = 64;
bool IsTapId(std::string_view text);

// A path as received, split at its first "?": the path and the query.
std::pair<std::string_view, std::string_view> SplitQuery(std::string_view path);
// The URL-decoded value of the first "name=" field of an "a=1&b=2" query;
// nullopt when there is none ("name" alone gives an empty value).
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

// Whether an Accept-Language header puts Chinese first: the language of the
// highest weight (the first of equals) is "zh" or "zh-...". Weights that do
// not parse count as 1; "q=0" excludes.
bool PrefersChinese(std::string_view acceptLanguage);

// Every byte but letters, digits and "-._~" as %XX: a header-safe text.
std::string PercentEncode(std::string_view text);
// A JSON string literal, quotes included; control bytes escaped, other
// bytes passed through (the text is UTF-8).
std::string JsonString(std::string_view text);

}  // namespace clickvane
