// Embedded artwork: the arrow pictures served to the phone, the state pictures
// and the fill gradient of the main window, and the images of its picture
// buttons, all as PNG file bytes compiled into the program. It only hands out
// bytes by name; decoding and drawing are left to the callers (gfx/, the UI).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clickvane {
namespace res {

struct EmbeddedFile {
    const char* name;
    const uint8_t* data;
    size_t size;
};

// Names of the pictures (the file names in res/art without ".png").
inline constexpr std::string_view kUpArrow = "up_arrow";      // 110 x 110, written as img/1.png
inline constexpr std::string_view kDownArrow = "down_arrow";  // 150 x 150, written as img/2.png
inline constexpr std::string_view kFill = "fill";             // 250 x 250 gradient under the code
inline constexpr std::string_view kNoNetwork = "no_network";  // 270 x 254, Chinese caption
inline constexpr std::string_view kNoNetworkEnglish = "no_network_en";  // the same, English caption
inline constexpr std::string_view kConnected = "connected";             // 121 x 72
inline constexpr std::string_view kDisconnected = "disconnected";       // 121 x 72
inline constexpr std::string_view kTitle = "title";                     // 250 x 32
inline constexpr std::string_view kIcon = "icon";  // 128 x 128, window and desktop icon
// Picture buttons: each has "<button>_normal", "<button>_hot" and "<button>_pressed".
inline constexpr std::string_view kMinimizeButton = "minimize";      // 28 x 23
inline constexpr std::string_view kCloseButton = "close";            // 33 x 23
inline constexpr std::string_view kDisconnectButton = "disconnect";  // 66 x 30, reads 断开连接
inline constexpr std::string_view kDisconnectButtonEnglish = "disconnect_en";  // reads Disconnect

// The table that embed.cmake generates from res/art.
extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

}  // namespace res

// The PNG bytes of the embedded picture with this name; empty when there is none.
std::vector<uint8_t> GetResource(std::string_view name);

// The same bytes without a copy; an empty view when there is no such picture.
// The bytes live as long as the program.
std::span<const uint8_t> GetResourceView(std::string_view name);

// The names of all embedded pictures, sorted.
std::vector<std::string> GetResourceNames();

}  // namespace clickvane
