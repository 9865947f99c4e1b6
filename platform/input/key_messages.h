// The words of the key backends' reports, notices and refusals, kept apart
// from the code that composes them so that the application can hand in the
// user's language. The backends read the table in use at the moment they
// speak; English is in use until SetKeyMessages chooses another.
//
// In a pattern "{1}" and "{2}" stand for the parts a message names (a backend's
// name, a display, a device path, a method of the portal, a system error);
// everything else is said as written.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace clickvane::input {

struct KeyMessages {
    // ChooseKeyBackend's report, one line for standard error.
    std::string_view chosen;               // {1} backend
    std::string_view chosenAsAsked;        // {1} backend
    std::string_view chosenAfterRefusals;  // {1} backend, {2} the refusals joined
    std::string_view xtestOnWayland;       // appended to the report
    std::string_view askedUnavailable;     // {1} why
    std::string_view noBackend;            // {1} the refusals joined
    std::string_view refusalSeparator;     // between two refusals in a report
    // Told before the portal may show the desktop's dialog.
    std::string_view portalAsking;
    std::string_view portalAskingAgain;
    // Refusals shared by several backends.
    std::string_view cannotLoadLibrary;  // {1} library file, {2} the loader's error
    std::string_view libraryLacksEntry;  // {1} library file, {2} the loader's error
    std::string_view onlyOnWindows;      // a Windows backend asked for on Linux
    std::string_view onlyOnLinux;        // a Linux backend asked for on Windows
    // The portal.
    std::string_view noSessionBus;  // {1} system error
    std::string_view busGaveNoName;
    std::string_view cannotListen;       // {1} system error
    std::string_view portalRefusedCall;  // {1} method, {2} the bus's error
    std::string_view busFailedWaiting;   // {1} system error
    std::string_view noAnswer;           // {1} method, {2} seconds
    std::string_view desktopRefused;     // {1} method, {2} userCancelled or response
    std::string_view userCancelled;
    std::string_view response;  // {1} the portal's response code
    std::string_view sessionWithoutHandle;
    std::string_view noKeyboardGranted;
    // XTest.
    std::string_view displayNotSet;
    std::string_view cannotOpenDisplay;  // {1} display
    std::string_view noXTestExtension;   // {1} display
    std::string_view noArrowKeys;        // {1} display
    // uinput.
    std::string_view cannotOpenDevice;      // {1} device path, {2} system error
    std::string_view cannotCreateKeyboard;  // {1} device path, {2} system error
    // SendInput.
    std::string_view noInputDesktop;  // {1} the system's error number
};

extern const KeyMessages kEnglishKeyMessages;

// The table the backends speak from from now on; it must outlive every use
// (the tables are constants). Safe to call from any thread.
void SetKeyMessages(const KeyMessages& messages);
const KeyMessages& Messages();

// `pattern` with "{1}" replaced by the first part and "{2}" by the second;
// any other brace is kept as it is.
std::string ComposeMessage(std::string_view pattern, std::initializer_list<std::string_view> parts);
// Why a library that a backend loads at run time cannot be used: it did not
// load, or it lacks an entry point; detail is the loader's own words.
std::string LibraryFailure(bool lacksEntry, std::string_view library, std::string_view detail);

}  // namespace clickvane::input
