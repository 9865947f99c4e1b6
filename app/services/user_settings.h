// The settings the program remembers for a user between runs: the key pair
// the phone's arrows press, and the restore token of the desktop's approval of
// the portal key backend. Each lives in a small file of its own in the user's
// settings folder; nothing else is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/input/key_injector.h"

namespace clickvane {

inline constexpr std::string_view kKeyPairFile = "key-pair";
inline constexpr std::string_view kPortalTokenFile = "portal-restore-token";

// $XDG_CONFIG_HOME/clickvane, else $HOME/.config/clickvane on Linux;
// %APPDATA%\clickvane on Windows. UTF-8, no trailing separator; empty when the
// environment names no such place. The folder is not created here.
std::string UserConfigFolder();

// The pair saved in `folder`; nullopt when there is none or the file holds
// anything but a pair's name.
std::optional<input::KeyPair> LoadKeyPair(const std::string& folder);
// Creates the folder when needed. True when the pair was written.
bool SaveKeyPair(const std::string& folder, input::KeyPair pair);

// The pair for this run: the one asked for (which is then saved), else the
// saved one, else the default.
input::KeyPair ResolveKeyPair(const std::optional<input::KeyPair>& asked,
                              const std::string& folder);

// Where the portal keeps its restore token, the folder created; empty when
// there is no settings folder.
std::string PortalTokenPath(const std::string& folder);

// Where the key backends keep their state for this user (see PortalTokenPath);
// their notices go to standard error.
input::KeyBackendPlaces KeyBackendPlacesFor(const std::string& folder);

}  // namespace clickvane
