// The active window on X11, read through libxcb. xcb rather than Xlib: a
// request on a window that has just gone comes back as an error reply to that
// request instead of reaching a process-wide error handler, which the window
// toolkit and the XTest key backend own.
#include "platform/os/focus.h"
#include "sys/runtime_library.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace clickvane::os {

namespace {

// Asks the X server for the active window, then for that window's title and process id, over one
// connection kept between reads. The public Read takes the lock and hands over to State::Read,
// which has Connect load libxcb and open the display when needed, then fetches each value through
// Property. Atoms and the root window belong to a connection, so Connect looks them up anew
// whenever it opens one. A failure at the window id or in the connection ends in nullopt; a
// missing title or process id leaves that field at its default.
struct XcbFunctions {
    decltype(&xcb_connect) connect = nullptr;
    decltype(&xcb_disconnect) disconnect = nullptr;
    decltype(&xcb_connection_has_error) hasError = nullptr;
    decltype(&xcb_get_setup) getSetup = nullptr;
    decltype(&xcb_setup_roots_iterator) rootsIterator = nullptr;
    decltype(&xcb_screen_next) screenNext = nullptr;
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_get_property) getProperty = nullptr;
    decltype(&xcb_get_property_reply) getPropertyReply = nullptr;
    decltype(&xcb_get_property_value) propertyValue = nullptr;
    decltype(&xcb_get_property_value_length) propertyValueLength = nullptr;
};

// Null when libxcb or one of its entries is missing.
const XcbFunctions* LoadXcb() {
    // Declared before the flag because the flag's initializer fills it. That initializer runs once
    // even when threads race here, and a failed load is remembered, so later calls return null
    // without trying again.
    static XcbFunctions functions;
    static const bool loaded =
        sys::LoadLibraryEntries("libxcb.so.1",
                                {{"xcb_connect", functions.connect},
                                 {"xcb_disconnect", functions.disconnect},
                                 {"xcb_connection_has_error", functions.hasError},
                                 {"xcb_get_setup", functions.getSetup},
                                 {"xcb_setup_roots_iterator", functions.rootsIterator},
                                 {"xcb_screen_next", functions.screenNext},
                                 {"xcb_intern_atom", functions.internAtom},
                                 {"xcb_intern_atom_reply", functions.internAtomReply},
                                 {"xcb_get_property", functions.getProperty},
                                 {"xcb_get_property_reply", functions.getPropertyReply},
                                 {"xcb_get_property_value", functions.propertyValue},
                                 {"xcb_get_property_value_length", functions.propertyValueLength}})
            .result == sys::LoadResult::kLoaded;
    return loaded ? &functions : nullptr;
}

// ISO 8859-1, the encoding of a STRING property, to UTF-8.
std::string Latin1ToUtf8(const std::string& text) {
    std::string utf8;
    // The unsigned type matters: as a signed char, 0xE9 would be negative and pass for ASCII.
    // Worked through, 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9, the two UTF-8 bytes of é.
    for (unsigned char c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

}  // namespace

// Its methods take no lock themselves; the public Read holds it around them. A non-null connection
// implies that xcb is set, which Close relies on.
struct KeyTargetReader::State {
    std::mutex lock;
    // Wayland, or no display at all: the focus is not ours to know.
    bool silent = false;
    std::string display;
    const XcbFunctions* xcb = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = 0, wmName = 0, utf8String = 0, wmPid = 0;

    ~State() { Close(); }

    void Close() {
        if (connection != nullptr)
            xcb->disconnect(connection);
        connection = nullptr;
    }

    // Waits for the server's answer, and creates the atom if no client has yet. So 0 means that
    // the request failed, not that the window manager lacks the feature.
    xcb_atom_t Atom(const char* name) {
        auto cookie =
            xcb->internAtom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb->internAtomReply(connection, cookie, nullptr);
        if (reply == nullptr)
            return 0;
        xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    bool Connect() {
        // A connection that broke since the last read is noticed here, then closed and replaced.
        if (connection != nullptr && xcb->hasError(connection) == 0)
            return true;
        Close();
        if ((xcb = LoadXcb()) == nullptr)
            return false;
        int screen = 0;
        connection = xcb->connect(display.c_str(), &screen);
        // xcb_connect returns an object even when it fails, so the error state is what tells, and
        // the failed object still has to be disconnected.
        if (xcb->hasError(connection) != 0) {
            Close();
            return false;
        }
        auto roots = xcb->rootsIterator(xcb->getSetup(connection));
        // The display name picks the screen: ":0.1" gives 1, so one step to the second root. The
        // rem test stops at the last screen, keeping roots.data valid.
        for (int i = 0; i < screen && roots.rem > 1; ++i) xcb->screenNext(&roots);
        root = roots.data->root;
        activeWindow = Atom("_NET_ACTIVE_WINDOW");
        wmName = Atom("_NET_WM_NAME");
        utf8String = Atom("UTF8_STRING");
        wmPid = Atom("_NET_WM_PID");
        // Only this atom is indispensable. Without one of the others, the title falls back to
        // WM_NAME or own stays false.
        if (activeWindow == 0) {
            Close();
            return false;
        }
        return true;
    }

    // The property's bytes, or nullopt when the window or property is not
    // there or has another type.
    std::optional<std::string> Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        // 1 MiB of 32-bit units: more than any title needs.
        auto cookie = xcb->getProperty(connection, 0, window, property, type, 0, 1u << 18);
        // Receives the error for a window that has gone, which makes the reply null. It is ours to
        // free, and stays null when there was none.
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* reply = xcb->getPropertyReply(connection, cookie, &error);
        std::free(error);
        if (reply == nullptr)
            return std::nullopt;
        std::optional<std::string> value;
        // An absent property still gets a reply, with format 0; one of another type comes back
        // with its real type.
        if (reply->type == type && reply->format != 0) {
            int length = xcb->propertyValueLength(reply);
            auto* bytes = static_cast<const char*>(xcb->propertyValue(reply));
            value = std::string(bytes, bytes + std::max(length, 0) * (reply->format / 8));
        }
        std::free(reply);
        return value;
    }

    std::optional<KeyTarget> Read() {
        if (silent || !Connect())
            return std::nullopt;
        auto active = Property(root, activeWindow, XCB_ATOM_WINDOW);
        if (!active || active->size() < sizeof(xcb_window_t))
            return std::nullopt;
        xcb_window_t window = 0;
        std::memcpy(&window, active->data(), sizeof window);
        // Zero is how the window manager says that no window is active.
        if (window == 0)
            return std::nullopt;
        KeyTarget target;
        // A _NET_WM_NAME that is present but empty counts as the title; WM_NAME is asked only when
        // Property gives nullopt.
        if (auto name = Property(window, wmName, utf8String))
            target.title = *name;
        else if (auto old = Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING))
            target.title = Latin1ToUtf8(*old);
        if (auto pid = Property(window, wmPid, XCB_ATOM_CARDINAL); pid && pid->size() >= 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, pid->data(), sizeof value);
            target.own = value == static_cast<std::uint32_t>(getpid());
        }
        // A reply may have been lost to a broken connection: say nothing then.
        if (xcb->hasError(connection) != 0) {
            // Otherwise a connection lost after the window id arrived would pass for an untitled
            // window of another process. Closing lets the next read start afresh.
            Close();
            return std::nullopt;
        }
        return target;
    }
};

KeyTargetReader::KeyTargetReader() : state_(std::make_unique<State>()) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    state_->display = display != nullptr ? display : "";
    // A non-empty WAYLAND_DISPLAY wins even when DISPLAY is set too, as it is under Xwayland.
    state_->silent = (wayland != nullptr && *wayland != '\0') || state_->display.empty();
}

KeyTargetReader::KeyTargetReader(const std::string& xDisplay) : state_(std::make_unique<State>()) {
    state_->display = xDisplay;
}

// Defined here because unique_ptr needs the complete State to delete it.
KeyTargetReader::~KeyTargetReader() = default;

std::optional<KeyTarget> KeyTargetReader::Read() {
    // Held through connecting and every round trip, so concurrent callers take turns on the one
    // connection.
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->Read();
}

}  // namespace clickvane::os
