/*
 * Checks the embedded pictures through the resource lookups, using one table of expected names and
 * sizes as the reference. The size test and the name-list test both walk that table, so adding,
 * removing or resizing a picture means changing its row too. Sizes are read straight from the PNG
 * header, so no image decoder is needed. The remaining tests compare pictures with each other byte
 * by byte and check that near-miss names find nothing.
 */
#include "res/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <string>
#include <vector>

namespace clickvane {
namespace {

// Width and height from a PNG's IHDR chunk, or {0, 0} when the bytes are not a PNG.
std::pair<uint32_t, uint32_t> PngSize(std::span<const uint8_t> png) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The 24 bytes are the signature (8), the chunk length (4), the chunk type (4), the width (4)
    // and the height (4). The length test comes first because the comparison and the reads below
    // rely on those bytes being there.
    if (png.size() < 24 || !std::equal(kSignature, kSignature + 8, png.begin()))
        return {0, 0};
    if (std::string(png.begin() + 12, png.begin() + 16) != "IHDR")
        return {0, 0};
    // PNG stores integers with the high byte first: 0, 0, 1, 14 gives 256 + 14 = 270. The casts
    // keep the shifts unsigned, since a plain byte would be promoted to signed int.
    auto be32 = [&](size_t at) {
        return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 |
               png[at + 3];
    };
    return {be32(16), be32(20)};
}

struct PictureCase {
    std::string name;
    uint32_t width;
    uint32_t height;
};

// The sizes the window layout and the phone page are drawn for.
const PictureCase kPictures[] = {
    {"up_arrow", 110, 110},
    {"down_arrow", 150, 150},
    {"fill", 250, 250},
    {"no_network", 270, 254},
    {"connected", 121, 72},
    {"disconnected", 121, 72},
    {"title", 250, 32},
    {"icon", 128, 128},
    {"minimize_normal", 28, 23},
    {"minimize_hot", 28, 23},
    {"minimize_pressed", 28, 23},
    {"close_normal", 33, 23},
    {"close_hot", 33, 23},
    {"close_pressed", 33, 23},
    {"disconnect_normal", 66, 30},
    {"disconnect_hot", 66, 30},
    {"disconnect_pressed", 66, 30},
    // The pictures with words in them, drawn again in English.
    {"no_network_en", 270, 254},
    {"disconnect_en_normal", 66, 30},
    {"disconnect_en_hot", 66, 30},
    {"disconnect_en_pressed", 66, 30},
};

TEST(Resources, EveryPictureIsAPngOfItsLayoutSize) {
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = GetResource(c.name);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(PngSize(bytes), std::make_pair(c.width, c.height));
        std::span<const uint8_t> view = GetResourceView(c.name);
        // The four-iterator form also compares lengths, so a view that is cut short or too long
        // fails.
        EXPECT_TRUE(std::equal(view.begin(), view.end(), bytes.begin(), bytes.end()));
    }
}

TEST(Resources, NamesListEveryPictureOnceAndSorted) {
    std::vector<std::string> names = GetResourceNames();
    // Together with the count of one per table name below, the equal total rules out names that
    // the table lacks.
    EXPECT_EQ(names.size(), std::size(kPictures));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const PictureCase& c : kPictures)
        EXPECT_EQ(std::count(names.begin(), names.end(), c.name), 1) << c.name;
}

TEST(Resources, ButtonStatesDifferFromEachOther) {
    for (std::string_view button : {res::kMinimizeButton, res::kCloseButton, res::kDisconnectButton,
                                    res::kDisconnectButtonEnglish}) {
        std::string base(button);
        std::vector<uint8_t> normal = GetResource(base + "_normal");
        std::vector<uint8_t> hot = GetResource(base + "_hot");
        std::vector<uint8_t> pressed = GetResource(base + "_pressed");
        EXPECT_NE(normal, hot) << base;
        EXPECT_NE(hot, pressed) << base;
    }
}

TEST(Resources, EnglishVariantsAreDrawingsOfTheirOwn) {
    const std::pair<std::string, std::string> kVariants[] = {
        {"no_network", "no_network_en"},
        {"disconnect_normal", "disconnect_en_normal"},
        {"disconnect_hot", "disconnect_en_hot"},
        {"disconnect_pressed", "disconnect_en_pressed"},
    };
    for (const auto& [chinese, english] : kVariants) {
        std::vector<uint8_t> original = GetResource(chinese);
        ASSERT_FALSE(original.empty()) << chinese;
        EXPECT_NE(original, GetResource(english)) << english;
        EXPECT_EQ(PngSize(original), PngSize(GetResource(english))) << english;
    }
}

TEST(Resources, UnknownOrPartialNamesGiveNothing) {
    for (std::string_view name : {"", "up", "up_arrow.png", "UP_ARROW", "close"}) {
        EXPECT_TRUE(GetResource(name).empty()) << name;
        EXPECT_TRUE(GetResourceView(name).empty()) << name;
    }
    // The length of 9 keeps the trailing NUL in the name, so a lookup that stopped at the NUL
    // would wrongly find "up_arrow".
    EXPECT_TRUE(GetResource(std::string_view("up_arrow\0", 9)).empty());
}

}  // namespace
}  // namespace clickvane
