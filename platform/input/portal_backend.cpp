// Portal backend: key presses through the desktop's RemoteDesktop portal
// (org.freedesktop.portal.RemoteDesktop on the session bus), the one way a
// Wayland desktop lets an ordinary program type into other programs' windows.
//
// The conversation: CreateSession, SelectDevices (keyboard only, persisting
// until the user revokes it, with the restore token of the last approval), Start
// (where the desktop asks the user once), a first keysym that no keyboard has
// (see AnnounceKeyboard), then NotifyKeyboardKeysym press and release per key.
// Each of the first three returns a request object whose Response signal
// carries the answer; the signal is subscribed to before the call, at the path
// the portal derives from our bus name and handle token, so that no answer can
// come before we listen.
//
// libsystemd (sd-bus) is loaded when the backend is opened, so that programs
// that never open it do not map it.
#include "platform/input/key_injector.h"
#include "sys/runtime_library.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace clickvane::input {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// Device types and persist modes of the RemoteDesktop interface.
constexpr std::uint32_t kKeyboardDevice = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Key states of NotifyKeyboardKeysym.
constexpr std::uint32_t kReleased = 0;
constexpr std::uint32_t kPressed = 1;
// U+E000, the first private-use code point, as a keysym: no keyboard layout
// has a key for it, so pressing it reaches the desktop's input handling and no
// window.
constexpr std::int32_t kKeysymOfNoKey = 0x0100e000;
// How long a window with the focus is given to take the keyboard the desktop
// has just announced.
constexpr int kKeyboardSettleMillis = 500;

// The X keysyms the portal takes, by virtual key.
std::int32_t KeysymOf(int virtualKey) {
    switch (virtualKey) {
        case kVirtualKeyPageUp:
            return 0xff55;  // Prior
        case kVirtualKeyPageDown:
            return 0xff56;  // Next
        case kVirtualKeyLeft:
            return 0xff51;
        case kVirtualKeyUp:
            return 0xff52;
        case kVirtualKeyRight:
            return 0xff53;
        case kVirtualKeyDown:
            return 0xff54;
        case kVirtualKeyB:
            return 0x62;  // b
        case kVirtualKeyF5:
            return 0xffc2;
        case kVirtualKeyEscape:
            return 0xff1b;
        default:
            return 0;
    }
}

// The sd-bus entry points the backend calls.
constexpr const char* kSdBusLibrary = "libsystemd.so.0";
struct SdBus {
    decltype(&sd_bus_open_user) openUser = nullptr;
    decltype(&sd_bus_flush_close_unref) flushCloseUnref = nullptr;
    decltype(&sd_bus_get_unique_name) getUniqueName = nullptr;
    decltype(&sd_bus_match_signal) matchSignal = nullptr;
    decltype(&sd_bus_slot_unref) slotUnref = nullptr;
    decltype(&sd_bus_call_method) callMethod = nullptr;
    decltype(&sd_bus_message_unref) messageUnref = nullptr;
    decltype(&sd_bus_message_read) read = nullptr;
    decltype(&sd_bus_message_enter_container) enterContainer = nullptr;
    decltype(&sd_bus_message_exit_container) exitContainer = nullptr;
    decltype(&sd_bus_message_peek_type) peekType = nullptr;
    decltype(&sd_bus_message_skip) skip = nullptr;
    decltype(&sd_bus_process) process = nullptr;
    decltype(&sd_bus_wait) wait = nullptr;
    decltype(&sd_bus_error_free) errorFree = nullptr;
};

const SdBus* LoadSdBus(std::string& whyNot) {
    static SdBus bus;
    static const sys::LibraryLoad load = sys::LoadLibraryEntries(
        kSdBusLibrary, {{"sd_bus_open_user", bus.openUser},
                        {"sd_bus_flush_close_unref", bus.flushCloseUnref},
                        {"sd_bus_get_unique_name", bus.getUniqueName},
                        {"sd_bus_match_signal", bus.matchSignal},
                        {"sd_bus_slot_unref", bus.slotUnref},
                        {"sd_bus_call_method", bus.callMethod},
                        {"sd_bus_message_unref", bus.messageUnref},
                        {"sd_bus_message_read", bus.read},
                        {"sd_bus_message_enter_container", bus.enterContainer},
                        {"sd_bus_message_exit_container", bus.exitContainer},
                        {"sd_bus_message_peek_type", bus.peekType},
                        {"sd_bus_message_skip", bus.skip},
                        {"sd_bus_process", bus.process},
                        {"sd_bus_wait", bus.wait},
                        {"sd_bus_error_free", bus.errorFree}});
    if (load.result != sys::LoadResult::kLoaded) {
        whyNot = LibraryFailure(load.result == sys::LoadResult::kMissingEntry, kSdBusLibrary,
                                load.detail);
        return nullptr;
    }
    return &bus;
}

std::string ErrnoText(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

// What a Response signal said.
struct Answer {
    bool arrived = false;
    std::uint32_t response = 2;
    std::string sessionHandle;
    std::string restoreToken;
    std::uint32_t devices = 0;
};

struct Listener {
    const SdBus* bus;
    Answer answer;
};

// Reads the a{sv} results of a Response; keys of no interest are skipped.
int OnResponse(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* listener = static_cast<Listener*>(userdata);
    const SdBus& bus = *listener->bus;
    Answer& answer = listener->answer;
    answer.arrived = true;
    if (bus.read(message, "u", &answer.response) < 0) {
        answer.response = 2;
        return 0;
    }
    if (bus.enterContainer(message, 'a', "{sv}") <= 0)
        return 0;
    while (bus.enterContainer(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (bus.read(message, "s", &key) < 0)
            break;
        char type = 0;
        const char* contents = nullptr;
        std::string name = key ? key : "";
        bool taken = false;
        if (bus.peekType(message, &type, &contents) > 0 && type == 'v' && contents != nullptr) {
            std::string signature = contents;
            if ((name == "session_handle" || name == "restore_token") &&
                (signature == "s" || signature == "o")) {
                const char* text = nullptr;
                if (bus.enterContainer(message, 'v', contents) > 0) {
                    if (bus.read(message, contents, &text) >= 0 && text != nullptr)
                        (name == "session_handle" ? answer.sessionHandle : answer.restoreToken) =
                            text;
                    bus.exitContainer(message);
                    taken = true;
                }
            } else if (name == "devices" && signature == "u") {
                if (bus.enterContainer(message, 'v', "u") > 0) {
                    bus.read(message, "u", &answer.devices);
                    bus.exitContainer(message);
                    taken = true;
                }
            }
        }
        if (!taken && bus.skip(message, "v") < 0)
            break;
        bus.exitContainer(message);
    }
    bus.exitContainer(message);
    return 0;
}

class PortalKeyInjector : public KeyInjector {
  public:
    PortalKeyInjector(const SdBus& bus, sd_bus* connection, std::string session)
        : bus_(bus), connection_(connection), session_(std::move(session)) {}
    ~PortalKeyInjector() override {
        sd_bus_error error{};
        bus_.callMethod(connection_, kPortalName, session_.c_str(), kSession, "Close", &error,
                        nullptr, "");
        bus_.errorFree(&error);
        bus_.flushCloseUnref(connection_);
    }
    std::string_view Name() const override { return "portal"; }
    bool PressKey(int virtualKey) override {
        std::int32_t keysym = KeysymOf(virtualKey);
        if (keysym == 0)
            return false;
        return Notify(keysym, kPressed) && Notify(keysym, kReleased);
    }

    // The desktop makes the session's virtual keyboard at Start, but GNOME's
    // mutter tells the windows about it only when the first key event reaches
    // its input thread; on a seat without another keyboard the focused window
    // then asks for the keyboard after that event went by, and the user's
    // first tap was lost. A key that no layout has announces the keyboard
    // without typing anything; the pause lets the focused window take it
    // before the first real key (mutter notes in its log that no key has that
    // keysym). A portal that refuses the key changes nothing, so the answer is
    // not used.
    void AnnounceKeyboard() {
        Notify(kKeysymOfNoKey, kPressed);
        Notify(kKeysymOfNoKey, kReleased);
        std::this_thread::sleep_for(std::chrono::milliseconds(kKeyboardSettleMillis));
    }

  private:
    bool Notify(std::int32_t keysym, std::uint32_t state) {
        sd_bus_error error{};
        int r = bus_.callMethod(connection_, kPortalName, kPortalPath, kRemoteDesktop,
                                "NotifyKeyboardKeysym", &error, nullptr, "oa{sv}iu",
                                session_.c_str(), 0, keysym, state);
        bus_.errorFree(&error);
        return r >= 0;
    }

    const SdBus& bus_;
    sd_bus* connection_;
    std::string session_;
};

// One conversation with the portal while a session is being set up.
class Conversation {
  public:
    Conversation(const SdBus& bus, sd_bus* connection, std::string sender)
        : bus_(bus), connection_(connection), sender_(std::move(sender)) {}

    // Calls `method` with the handle token made here and waits for its Response.
    // The call's own arguments are appended by `call`, which gets the token.
    template <typename Call>
    bool Ask(const char* method, Call call, Answer& answer, std::string& whyNot) {
        std::string token = "clickvane" + std::to_string(getpid()) + "_" + std::to_string(++asked_);
        std::string path = std::string(kPortalPath) + "/request/" + sender_ + "/" + token;
        Listener listener{&bus_, {}};
        sd_bus_slot* slot = nullptr;
        int r = bus_.matchSignal(connection_, &slot, nullptr, path.c_str(), kRequest, "Response",
                                 &OnResponse, &listener);
        if (r < 0) {
            whyNot = ComposeMessage(Messages().cannotListen, {ErrnoText(r)});
            return false;
        }
        sd_bus_error error{};
        r = call(token, &error);
        if (r < 0) {
            std::string busError = (error.name ? error.name : ErrnoText(r)) +
                                   (error.message ? std::string(": ") + error.message : "");
            whyNot = ComposeMessage(Messages().portalRefusedCall, {method, busError});
            bus_.errorFree(&error);
            bus_.slotUnref(slot);
            return false;
        }
        bus_.errorFree(&error);
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(kPortalAnswerSeconds);
        while (!listener.answer.arrived) {
            r = bus_.process(connection_, nullptr);
            if (r > 0)
                continue;
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (r < 0 || left.count() <= 0)
                break;
            r = bus_.wait(connection_, static_cast<std::uint64_t>(left.count()));
            if (r < 0)
                break;
        }
        bus_.slotUnref(slot);
        if (!listener.answer.arrived) {
            whyNot = r < 0 ? ComposeMessage(Messages().busFailedWaiting, {ErrnoText(r)})
                           : ComposeMessage(Messages().noAnswer,
                                            {method, std::to_string(kPortalAnswerSeconds)});
            return false;
        }
        answer = std::move(listener.answer);
        if (answer.response != 0) {
            std::string how =
                answer.response == 1
                    ? std::string(Messages().userCancelled)
                    : ComposeMessage(Messages().response, {std::to_string(answer.response)});
            whyNot = ComposeMessage(Messages().desktopRefused, {method, how});
            return false;
        }
        return true;
    }

  private:
    const SdBus& bus_;
    sd_bus* connection_;
    std::string sender_;
    int asked_ = 0;
};

std::string ReadToken(const std::string& path) {
    if (path.empty())
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string token((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    // A token is a short printable text; anything else is not offered.
    if (token.size() > 512)
        return {};
    for (char c : token)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return {};
    return token;
}

// Written to a new file that then replaces the old one, readable by this user only.
void WriteToken(const std::string& path, const std::string& token) {
    if (path.empty() || token.empty())
        return;
    std::string temporary = path + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    std::string text = token + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0)
        unlink(temporary.c_str());
}

}  // namespace

std::unique_ptr<KeyInjector> OpenPortal(std::string& whyNot, const std::string& tokenPath,
                                        const std::function<void(const std::string&)>& notice) {
    const SdBus* bus = LoadSdBus(whyNot);
    if (bus == nullptr)
        return nullptr;
    sd_bus* connection = nullptr;
    int r = bus->openUser(&connection);
    if (r < 0) {
        whyNot = ComposeMessage(Messages().noSessionBus, {ErrnoText(r)});
        return nullptr;
    }
    const char* unique = nullptr;
    r = bus->getUniqueName(connection, &unique);
    if (r < 0 || unique == nullptr || unique[0] != ':') {
        whyNot = Messages().busGaveNoName;
        bus->flushCloseUnref(connection);
        return nullptr;
    }
    // ":1.42" -> "1_42", as the portal names the request objects of a caller.
    std::string sender = unique + 1;
    for (char& c : sender)
        if (c == '.')
            c = '_';

    Conversation conversation(*bus, connection, sender);
    Answer created, selected, started;
    std::string sessionToken = "clickvane" + std::to_string(getpid());
    bool ok = conversation.Ask(
        "CreateSession",
        [&](const std::string& token, sd_bus_error* error) {
            return bus->callMethod(connection, kPortalName, kPortalPath, kRemoteDesktop,
                                   "CreateSession", error, nullptr, "a{sv}", 2, "handle_token", "s",
                                   token.c_str(), "session_handle_token", "s",
                                   sessionToken.c_str());
        },
        created, whyNot);
    if (ok && created.sessionHandle.empty()) {
        whyNot = Messages().sessionWithoutHandle;
        ok = false;
    }
    const std::string& session = created.sessionHandle;
    std::string restoreToken = ReadToken(tokenPath);
    ok = ok && conversation.Ask(
                   "SelectDevices",
                   [&](const std::string& token, sd_bus_error* error) {
                       if (restoreToken.empty())
                           return bus->callMethod(connection, kPortalName, kPortalPath,
                                                  kRemoteDesktop, "SelectDevices", error, nullptr,
                                                  "oa{sv}", session.c_str(), 3, "handle_token", "s",
                                                  token.c_str(), "types", "u", kKeyboardDevice,
                                                  "persist_mode", "u", kPersistUntilRevoked);
                       return bus->callMethod(
                           connection, kPortalName, kPortalPath, kRemoteDesktop, "SelectDevices",
                           error, nullptr, "oa{sv}", session.c_str(), 4, "handle_token", "s",
                           token.c_str(), "types", "u", kKeyboardDevice, "persist_mode", "u",
                           kPersistUntilRevoked, "restore_token", "s", restoreToken.c_str());
                   },
                   selected, whyNot);
    if (ok && notice)
        notice(std::string(restoreToken.empty() ? Messages().portalAsking
                                                : Messages().portalAskingAgain));
    ok = ok && conversation.Ask(
                   "Start",
                   [&](const std::string& token, sd_bus_error* error) {
                       return bus->callMethod(connection, kPortalName, kPortalPath, kRemoteDesktop,
                                              "Start", error, nullptr, "osa{sv}", session.c_str(),
                                              "", 1, "handle_token", "s", token.c_str());
                   },
                   started, whyNot);
    if (ok && (started.devices & kKeyboardDevice) == 0) {
        whyNot = Messages().noKeyboardGranted;
        ok = false;
    }
    if (!ok) {
        if (!session.empty()) {
            sd_bus_error error{};
            bus->callMethod(connection, kPortalName, session.c_str(), kSession, "Close", &error,
                            nullptr, "");
            bus->errorFree(&error);
        }
        bus->flushCloseUnref(connection);
        return nullptr;
    }
    // Each approval hands out a new token; the old one is spent.
    WriteToken(tokenPath, started.restoreToken);
    auto keys = std::make_unique<PortalKeyInjector>(*bus, connection, session);
    keys->AnnounceKeyboard();
    return keys;
}

}  // namespace clickvane::input
