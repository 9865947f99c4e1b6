/*
 * Keeps one process-wide pointer to the message table in use and fills that table's patterns with
 * parts. A caller fetches the table through Messages(), picks a pattern and hands it with its
 * parts to ComposeMessage, which builds a new string. Replacing the table affects later lookups
 * only; text already composed keeps its wording.
 */
#include "platform/input/key_messages.h"

#include <atomic>

namespace clickvane::input {

const KeyMessages kEnglishKeyMessages = {
    .chosen = "keys: {1}",
    .chosenAsAsked = "keys: {1} (as asked)",
    .chosenAfterRefusals = "keys: {1} ({2})",
    .xtestOnWayland = "; on a Wayland session XTest reaches only X programs",
    .askedUnavailable = "keys: the asked backend is not available: {1}",
    .noBackend =
        "keys: no key can be pressed here, the phone's taps will do nothing ({1}); "
        "--keys print only prints them",
    .refusalSeparator = "; ",
    .portalAsking =
        "keys: asking the desktop for keyboard control; allow it in the dialog the desktop shows",
    .portalAskingAgain = "keys: asking the desktop for keyboard control, as allowed before",
    .cannotLoadLibrary = "cannot load {1} ({2})",
    .libraryLacksEntry = "{1} lacks an entry point ({2})",
    .onlyOnWindows = "SendInput exists only on Windows",
    .onlyOnLinux = "the portal, XTest and uinput exist only on Linux",
    .noSessionBus = "no D-Bus session bus ({1})",
    .busGaveNoName = "the session bus gave no name to this program",
    .cannotListen = "cannot listen for the portal's answers ({1})",
    .portalRefusedCall = "the desktop's portal refused {1} ({2})",
    .busFailedWaiting = "the session bus failed while waiting for the desktop ({1})",
    .noAnswer = "no answer from the desktop to {1} within {2} s",
    .desktopRefused = "the desktop refused keyboard control at {1} ({2})",
    .userCancelled = "the user cancelled",
    .response = "response {1}",
    .sessionWithoutHandle = "the desktop's portal made a session without a handle",
    .noKeyboardGranted = "the desktop granted no keyboard",
    .displayNotSet = "DISPLAY is not set",
    .cannotOpenDisplay = "cannot open X display {1}",
    .noXTestExtension = "X display {1} has no XTEST extension",
    .noArrowKeys = "X display {1} has no Up/Down keys in its keymap",
    .cannotOpenDevice = "cannot open {1}: {2}",
    .cannotCreateKeyboard = "cannot create a virtual keyboard through {1}: {2}",
    .noInputDesktop = "no interactive desktop receives input (error {1})",
};

namespace {
// Initialised with a constant address and afterwards set only from a reference, so Messages() can
// dereference it without a null check.
std::atomic<const KeyMessages*> inUse{&kEnglishKeyMessages};
}  // namespace

void SetKeyMessages(const KeyMessages& messages) {
    // The default sequentially consistent store pairs with the load in Messages(): a thread that
    // sees the new pointer also sees the table contents written before it.
    inUse.store(&messages);
}

const KeyMessages& Messages() {
    return *inUse.load();
}

std::string ComposeMessage(std::string_view pattern,
                           std::initializer_list<std::string_view> parts) {
    std::string text;
    std::size_t from = 0;
    // `from` is the first pattern character not yet copied, `at` the next opening brace.
    for (std::size_t at; (at = pattern.find('{', from)) != std::string_view::npos;) {
        text.append(pattern.substr(from, at - from));
        std::size_t index = 0;
        // The length test comes first so that a brace near the end reads nothing past the pattern.
        // Exactly one digit from 1 to 9 counts; "{0}" and "{12}" leave index at 0 and stay
        // literal.
        if (at + 2 < pattern.size() && pattern[at + 2] == '}' && pattern[at + 1] >= '1' &&
            pattern[at + 1] <= '9')
            index = static_cast<std::size_t>(pattern[at + 1] - '0');
        if (index != 0 && index <= parts.size()) {
            // The part goes straight to the output and is not scanned, so a system error that
            // contains "{1}" is kept as it is.
            text.append(parts.begin()[index - 1]);
            from = at + 3;
        } else {
            // Only the brace is consumed, so a placeholder right behind it still works: "{{1}"
            // with the part "a" gives "{a".
            text.push_back('{');
            from = at + 1;
        }
    }
    // When the pattern ends in a placeholder, `from` equals its size, for which substr returns an
    // empty view.
    text.append(pattern.substr(from));
    return text;
}

std::string LibraryFailure(bool lacksEntry, std::string_view library, std::string_view detail) {
    // One reference for both patterns, which take library and detail in the same order.
    const KeyMessages& m = Messages();
    return ComposeMessage(lacksEntry ? m.libraryLacksEntry : m.cannotLoadLibrary,
                          {library, detail});
}

}  // namespace clickvane::input
