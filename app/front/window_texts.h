// Everything the user reads, shared by every toolkit the windows are built on
// (Qt on Linux, Win32 on Windows) and by the terminal front end. The windows'
// sizes, timers and layout are in main_window_model.h.
//
// The texts come in two languages, Chinese (the windows as first drawn) and
// English, chosen once from the user's locale: Chinese for zh locales, English
// for every other one. The terminal front end's messages are in the same table,
// so that a user reads one language whichever way the program runs.
#pragma once

#include <string>
#include <string_view>

#include "platform/input/key_messages.h"

namespace clickvane {

enum class Language { Chinese, English };

// Everything the user reads, in one language. Lines end in "\r\n" as the texts
// were written; the labels show them as breaks. The two picture names are
// artwork with words in it, drawn once per language (see res/).
struct WindowTexts {
    // Main window.
    std::string_view scanHint;
    std::string_view connectedText;
    std::string_view disconnectingText;
    std::string_view helpLink;
    std::string_view praiseLink;
    std::string_view noNetworkPicture;  // resource name
    std::string_view disconnectButton;  // resource base name of the three button images
    // The main window's context menu: the key pair the phone's arrows press,
    // and which key backend works (or why none does).
    std::string_view keyPairUpDown;
    std::string_view keyPairLeftRight;
    std::string_view keyPairPageUpPageDown;
    std::string_view keyBackend;  // followed by the backend's name
    // Shown in place of the scan hint when no backend can press keys.
    std::string_view noKeys;
    // Help window.
    std::string_view helpTitle;
    std::string_view helpText;
    std::string_view ok;
    // Terminal front end; each a whole line without its line end.
    std::string_view noNetworkLine;  // "{port}" stands for the listening port
    std::string_view phoneConnectedLine;
    std::string_view cannotWatchSignals;
    // The program's reports on standard error; "{1}" and "{2}" stand for the
    // parts named beside each (see input::ComposeMessage).
    std::string_view commandLineError;  // {1} what is wrong; two lines
    // What is wrong with a command line.
    std::string_view needsValue;          // {1} option
    std::string_view takesNoValue;        // {1} option
    std::string_view unknownArgument;     // {1} argument
    std::string_view needsOneOf;          // {1} option, {2} the names, {3} what was given
    std::string_view needsNumber;         // {1} option, {2} lowest, {3} highest, {4} what was given
    std::string_view needsSeconds;        // {1} option, {2} lowest, {3} highest, {4} what was given
    std::string_view programError;        // {1} what failed
    std::string_view runningInTerminal;   // {1} why the window did not open
    std::string_view noDisplayForWindow;  // {1} why no display can be used
    std::string_view windowCannotLoad;    // {1} the loader's error
    std::string_view windowModuleMissing;  // {1} module file, {2} install folder
    std::string_view windowModuleNoEntry;  // {1} entry name
    std::string_view windowModuleMismatch;
    std::string_view windowFailed;  // before the failure's own words, if any
    // Why a display cannot show the window (the parts of noDisplayForWindow).
    std::string_view noDisplayNamed;    // neither variable names a display
    std::string_view notAPlatformName;  // {1} what was given
    std::string_view platformRefused;   // {1} platform, {2} why
    std::string_view refusalSeparator;  // between two refusals
    std::string_view pluginMissing;     // {1} platform
    std::string_view waylandPluginMissing;
    std::string_view variableNotSet;  // {1} the environment variable
    std::string_view noWaylandDisplayNamed;
    std::string_view noRuntimeFolder;    // {1} the Wayland display
    std::string_view socketPathTooLong;  // {1} path
    std::string_view noSocket;           // {1} system error
    std::string_view waylandSilent;      // {1} socket path, {2} system error
    std::string_view xcbMissing;         // {1} the X display
    std::string_view xcbIncomplete;
    std::string_view xSilent;  // {1} the X display
    // The key backends' words (platform/input speaks them).
    const input::KeyMessages* keyMessages;
    // Where the keys go: the window that receives them, or a plea when it is
    // this program's own.
    std::string_view keysGoTo;  // {1} the window's title
    std::string_view untitledWindow;
    std::string_view clickYourSlideShow;
    // The button that shows the code again once a phone is connected, and hides it.
    std::string_view showCodeAgain;
    std::string_view hideCodeAgain;
    // The programs a key pair turns (see key_pair_guide.h), in the pairs' hints.
    std::string_view officeSlideShows;
    std::string_view pdfPresentations;
    std::string_view browserDecks;
    std::string_view browserPdfViewer;
    std::string_view keyPairHint;  // {1} the pair, {2} the programs it turns
    std::string_view listSeparator;
    // Terminal: the pair in use ({1} the pair, {2} the programs it turns), how
    // to start and stop, a new address after a disconnect.
    std::string_view keyPairLine;
    std::string_view scanOrOpenLine;
    std::string_view newAddressLine;  // {1} the address
    // No key backend works and none was asked for: the program goes on.
    std::string_view tapsOnlyShown;
    // Why the server did not start (see start_failure.h).
    std::string_view noPairingSecret;
    std::string_view portInUse;           // {1} port
    std::string_view portNeedsPrivilege;  // {1} port
    std::string_view portRefused;         // {1} port, {2} the system's words
    std::string_view noFreePort;          // {1} ports tried, {2} the last one
    std::string_view picturesNotWritten;  // {1} the last folder tried
};

// The language of a locale name as the environment or the system gives it
// ("zh_CN.UTF-8", "zh_TW", "zh-Hans-CN", "en_US.UTF-8", "C", ""): Chinese when
// the language part is "zh", English otherwise.
Language LanguageOfLocale(std::string_view locale);

// The user's language as the operating system tells it: on Linux the locale of
// messages (LC_ALL, then LC_MESSAGES, then LANG; LANGUAGE's first entry when
// that locale is not C or POSIX), on Windows the user's default locale.
Language UserLanguage();

const WindowTexts& TextsFor(Language language);

// The language the windows and messages use: UserLanguage() until SetLanguage
// chooses another (tests do; the program keeps the user's). Whenever the
// language is settled the key backends' messages follow it.
Language CurrentLanguage();
void SetLanguage(Language language);
inline const WindowTexts& Texts() {
    return TextsFor(CurrentLanguage());
}

// `line` with every "{port}" replaced by the port in decimal.
std::string WithPort(std::string_view line, int port);

}  // namespace clickvane
