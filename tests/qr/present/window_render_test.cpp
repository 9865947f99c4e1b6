/*
 * Paints encoded symbols into windows of a headless backend and compares the surface with pixels
 * computed independently from the placement rules. Most tests encode a symbol, create a window,
 * attach with ShowOnWindow, paint, and then read the surface back through ExpectWindow or At. The
 * fixture holds both the backend, which the ui functions reach through a global installation, and
 * the symbol object, so their setup and teardown order matters. The last tests check the noise
 * tiles drawn around a symbol, either against hand-counted bits or against a slow reference walk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gfx/bmp.h"
#include "gfx/codec/codec.h"
#include "gfx/picture.h"
#include "platform/ui/headless_ui.h"
#include "qr/present/qr_code.h"
#include "qr/present/symbol_picture.h"
#include "qr/present/window_painter.h"
#include "tests/qr/present/present_test_util.h"

namespace clickvane {
namespace {

using testutil::Nearest;
using ui::HeadlessUi;
using ui::WindowHandle;

constexpr const char* kAppAddress = "http://192.168.1.5:8000";
// Paint fills the surface with this first, so a pixel the renderer skips shows up as a mismatch
// instead of passing on what an earlier paint left there.
constexpr std::uint32_t kUntouched = 0x00ABCDEF;  // surface colour before a paint

// The expected window: what each pixel shows, computed from the placement
// rules on their own (symbol square, fill rectangle, background).
struct Expectation {
    // The pixel function is called once for each client coordinate from (0, 0) to (width - 1,
    // height - 1), and the client area must have exactly this size.
    int width = 0;
    int height = 0;
    std::function<Colour(int x, int y)> pixel;
};

// Owns the backend and the symbol object for one test. The object is created on first use, so the
// tests can also cover attaching before anything is encoded and destroying the object while a
// window is still attached.
class WindowRenderTest : public ::testing::Test {
  protected:
    void SetUp() override { ui::InstallBackend(&ui_); }
    // The object goes first: its destructor gives attached windows their procedure back, which
    // needs the backend still installed. The backend is then uninstalled before ui_ itself is
    // destroyed, so no global pointer to it is left.
    void TearDown() override {
        qr_.reset();
        ui::InstallBackend(nullptr);
    }

    // Creates the object on demand, which puts its construction after SetUp has installed the
    // backend. After a test has reset qr_, another call would make a fresh object without a
    // symbol.
    QrCode& Qr() {
        if (!qr_) {
            qr_ = std::make_unique<QrCode>();
        }
        return *qr_;
    }

    // The application's symbol: version 5, level Q, no margins.
    void EncodeApp() {
        // Version 5 has 4 * 5 + 17 = 37 modules a side; without margins the bitmap is 37 pixels
        // wide, which is the 37 in the expectations below. A failed ASSERT leaves just this
        // helper, and the calling test carries on.
        ASSERT_TRUE(Qr().Encode(kAppAddress, false, 5, 3, -1, std::nullopt, std::nullopt,
                                std::nullopt, 0, 0, 0, 0));
    }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void, and this one
    // returns the handle.
    WindowHandle Paint(WindowHandle w) {
        ui_.FillSurface(w, kUntouched);
        EXPECT_TRUE(ui_.PaintWindow(w));
        return w;
    }

    // Reads row by row storage without a range check, so x and y must lie inside the client area.
    // The cast makes the index product a size_t rather than an int.
    Colour At(WindowHandle w, int x, int y) const {
        const ui::PixelImage* s = ui_.Surface(w);
        return PixelToColour(s->pixels[static_cast<size_t>(y) * s->width + x]);
    }

    // Symbol pixel (module or margin) of the symbol bitmap.
    Colour SymbolPixel(int sx, int sy) const { return Qr().GetSymbolBitmap()->GetPixel(sx, sy); }
    // Lets the const helpers read the symbol. Unlike the other overload it creates nothing, so the
    // object must already exist, normally through EncodeApp.
    const QrCode& Qr() const { return *qr_; }

    // Compares the whole client area. A wrong size returns at once, before any pixel is read, and
    // five mismatches end both loops so that one misplaced rectangle does not flood the log.
    void ExpectWindow(WindowHandle w, const Expectation& e) {
        ASSERT_EQ(ui::GetClientSize(w), (ui::Size{e.width, e.height}));
        int mismatches = 0;
        for (int y = 0; y < e.height && mismatches < 5; ++y) {
            for (int x = 0; x < e.width && mismatches < 5; ++x) {
                const Colour want = e.pixel(x, y);
                const Colour got = At(w, x, y);
                if (want != got) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": want " << std::hex << want
                                  << " got " << got;
                    ++mismatches;
                }
            }
        }
    }

    // Symbol stretched over the square (left, top, side): the colour at (x, y)
    // or empty outside it.
    std::optional<Colour> SymbolOver(int left, int top, int side, int x, int y) const {
        // The square is half open: left 50 and side 200 cover x = 50 to 249. The corner may be
        // negative, which is how a symbol clipped by the window is described.
        if (x < left || y < top || x >= left + side || y >= top + side) {
            return std::nullopt;
        }
        // Uses the real bitmap width, so symbols with margins work too. Nearest takes the offset
        // inside the square, the source length and the target length.
        const int sw = Qr().GetSymbolWidth();
        return SymbolPixel(Nearest(x - left, sw, side), Nearest(y - top, sw, side));
    }

    // Declared before qr_, so the object is destroyed before the backend it draws through.
    HeadlessUi ui_;
    std::unique_ptr<QrCode> qr_;
};

TEST_F(WindowRenderTest, ApplicationWindowShowsTheGradientThroughDarkModules) {
    EncodeApp();
    const std::vector<uint8_t> fillPng = testutil::GradientPng(250, 250);
    WindowHandle w = ui::CreateWindow(0, 230, 230);
    // The symbol size, the fill size and the window are all 230, so placement 0 needs no scaling
    // and the symbol covers the fill completely.
    ASSERT_TRUE(Qr().ShowOnWindow(w, 0, std::nullopt, 230, std::span<const uint8_t>(fillPng), 230,
                                  230, 0, 0));
    Paint(w);
    // The fill as prepared at 230 x 230 by the picture layer.
    const Bitmap fill = PictureToBitmap(fillPng, 230, 230);
    ASSERT_EQ(fill.Width(), 230);
    ExpectWindow(w, {230, 230, [&](int x, int y) {
                         // The square covers the whole window, so the optional has a value for
                         // each pixel. White ORed with the fill stays white, and black ORed with
                         // it gives the fill.
                         const Colour module = *SymbolOver(0, 0, 230, x, y);
                         return module == testutil::kWhite ? testutil::kWhite : fill.GetPixel(x, y);
                     }});
}

// Without a fill picture: placement 0 centres the largest square that fits,
// 1 stretches the symbol over the client area, an anchor without a size
// takes the symbol's own width.
TEST_F(WindowRenderTest, PlacementsWithoutFillOrSize) {
    EncodeApp();
    struct Case {
        const char* name;
        int width;
        int height;
        std::optional<int32_t> placement;
        std::optional<Colour> background;
        std::function<Colour(int x, int y)> pixel;
    };
    // The first case omits both options and must match placement 0 on white: (300 - 200) / 2 = 50
    // gives the left edge. The anchored case has no size and so uses 37 pixels, ending flush with
    // the corner at 60 - 37 = 23.
    const Case cases[] = {
        {"wide window centres a square of the client height", 300, 200, std::nullopt, std::nullopt,
         [&](int x, int y) { return SymbolOver(50, 0, 200, x, y).value_or(testutil::kWhite); }},
        // (141 - 100) / 2 = 20.5 -> 20
        {"tall window centres a square of the client width", 100, 141, 0, 0x00FF00,
         [&](int x, int y) { return SymbolOver(0, 20, 100, x, y).value_or(0x00FF00); }},
        {"stretch covers the client area", 111, 50, 1, std::nullopt,
         [&](int x, int y) { return SymbolPixel(Nearest(x, 37, 111), Nearest(y, 37, 50)); }},
        {"bottom anchor at the symbol's own width", 60, 60, 7, std::nullopt,
         [&](int x, int y) { return SymbolOver(23, 23, 37, x, y).value_or(testutil::kWhite); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHandle w = ui::CreateWindow(0, c.width, c.height);
        ASSERT_TRUE(Qr().ShowOnWindow(w, c.placement, c.background));
        Paint(w);
        ExpectWindow(w, {c.width, c.height, c.pixel});
    }
}

TEST_F(WindowRenderTest, AnchoredPlacementsWithoutFill) {
    EncodeApp();
    // Placement 2 is the centre; 3 to 10 run clockwise from the top-left corner to the middle of
    // the left edge. With a side of 50 the free space is 250 x 150, so a centred axis starts at
    // 125 or 75 and a far edge at 250 or 150.
    struct Case {
        int placement, x, y;
    } cases[] = {
        {2, 125, 75},  {3, 0, 0},     {4, 125, 0}, {5, 250, 0}, {6, 250, 75},
        {7, 250, 150}, {8, 125, 150}, {9, 0, 150}, {10, 0, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement);
        WindowHandle w = ui::CreateWindow(0, 300, 200);
        ASSERT_TRUE(Qr().ShowOnWindow(w, c.placement, 0x0000FF, 50));
        Paint(w);
        ExpectWindow(w, {300, 200, [&](int x, int y) {
                             return SymbolOver(c.x, c.y, 50, x, y).value_or(0x0000FF);
                         }});
    }
}

TEST_F(WindowRenderTest, TopRightFillWithSymbolInItsMiddle) {
    EncodeApp();
    const Bitmap fill = testutil::Gradient(100, 80);
    const std::vector<uint8_t> fillPng = EncodePng(fill);
    WindowHandle w = ui::CreateWindow(0, 300, 200);
    // No fill size is given, so the picture keeps its 100 x 80 and ends at the right edge: 300 -
    // 100 = 200. The symbol is centred in the fill, not in the window: 200 + (100 - 60) / 2 = 220
    // and (80 - 60) / 2 = 10.
    ASSERT_TRUE(Qr().ShowOnWindow(w, 5, std::nullopt, 60, std::span<const uint8_t>(fillPng)));
    Paint(w);
    // Fill at (200, 0) at its own size; symbol square 60 at (220, 10), ORed.
    ExpectWindow(w, {300, 200, [&](int x, int y) -> Colour {
                         if (x < 200 || y >= 80) {
                             return testutil::kWhite;
                         }
                         const Colour under = fill.GetPixel(x - 200, y);
                         if (auto s = SymbolOver(220, 10, 60, x, y)) {
                             return *s | under;
                         }
                         return under;
                     }});
}

TEST_F(WindowRenderTest, FillOffsetsMoveTheSymbol) {
    EncodeApp();
    const Bitmap fill = testutil::Gradient(100, 80);
    const std::vector<uint8_t> fillPng = EncodePng(fill);
    WindowHandle w = ui::CreateWindow(0, 100, 80);
    // The window is as large as the fill, so no background shows, and an anchored placement
    // applies the offsets unscaled.
    ASSERT_TRUE(Qr().ShowOnWindow(w, 3, std::nullopt, 40, std::span<const uint8_t>(fillPng),
                                  std::nullopt, std::nullopt, -7, 5));
    Paint(w);
    // (100 - 40) / 2 - 7 = 23, (80 - 40) / 2 + 5 = 25
    ExpectWindow(w, {100, 80, [&](int x, int y) -> Colour {
                         const Colour under = fill.GetPixel(x, y);
                         if (auto s = SymbolOver(23, 25, 40, x, y)) {
                             return *s | under;
                         }
                         return under;
                     }});
}

TEST_F(WindowRenderTest, FillGeometryOfEveryKindOfPlacement) {
    EncodeApp();
    // A solid fill of 100 x 80 shows exactly where the fill rectangle went;
    // S = 60, offsets (5, -3).
    const Colour fillColour = 0x600000;
    const std::vector<uint8_t> fillPng = EncodePng(Bitmap(100, 80, fillColour));
    struct Rect4 {
        int x, y, w, h;
    };
    struct Case {
        const char* name;
        int placement, width, height;
        // Expected rectangles in client pixels, with halves cut off. Anchored placements scale
        // nothing: bottom-right puts the fill at (300 - 100, 200 - 80) = (200, 120) and the symbol
        // at (200 + 20 + 5, 120 + 10 - 3) = (225, 127). In the centre case 100.5 + 20 + 5 = 125.5
        // becomes 125.
        Rect4 fill, symbol;
    } cases[] = {
        // k = 200 / 80 = 2.5: fill 250 x 200 centred; symbol 150 at
        // (5k + 75, -3k + 25) = (87.5, 17.5)
        {"fit, wide", 0, 300, 200, {25, 0, 250, 200}, {87, 17, 150, 150}},
        // k = 200 / 100 = 2: fill 200 x 160 at y 70; symbol 120 at (50, 84)
        {"fit, tall", 0, 200, 300, {0, 70, 200, 160}, {50, 84, 120, 120}},
        // qx = 3, qy = 2.5: symbol (15 + 60, -7.5 + 25) = (75, 17.5), 180 x 150
        {"stretch", 1, 300, 200, {0, 0, 300, 200}, {75, 17, 180, 150}},
        {"bottom-right", 7, 300, 200, {200, 120, 100, 80}, {225, 127, 60, 60}},
        {"left-centre", 10, 300, 200, {0, 60, 100, 80}, {25, 67, 60, 60}},
        {"centre", 2, 301, 201, {100, 60, 100, 80}, {125, 67, 60, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHandle w = ui::CreateWindow(0, c.width, c.height);
        ASSERT_TRUE(Qr().ShowOnWindow(w, c.placement, std::nullopt, 60,
                                      std::span<const uint8_t>(fillPng), std::nullopt, std::nullopt,
                                      5, -3));
        Paint(w);
        auto in = [](const Rect4& r, int x, int y) {
            return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
        };
        ExpectWindow(w, {c.width, c.height, [&](int x, int y) -> Colour {
                             const Colour under = in(c.fill, x, y) ? fillColour : testutil::kWhite;
                             if (!in(c.symbol, x, y)) {
                                 return under;
                             }
                             // SymbolOver handles squares, but the stretch case makes the symbol
                             // 180 x 150, so each axis is mapped with its own length. A white
                             // module hides the fill colour and a black one shows it.
                             return under | SymbolPixel(Nearest(x - c.symbol.x, 37, c.symbol.w),
                                                        Nearest(y - c.symbol.y, 37, c.symbol.h));
                         }});
    }
}

TEST_F(WindowRenderTest, OversizedSymbolIsTruncatedTowardZeroAndClipped) {
    // 23 pixels, 10 per module at S = 230, in a 229 x 100 window: x = -0.5
    // becomes 0 (not -1), y = -65 exactly.
    ASSERT_TRUE(Qr().Encode(""));
    WindowHandle w = ui::CreateWindow(0, 229, 100);
    ASSERT_TRUE(Qr().ShowOnWindow(w, 2, std::nullopt, 230));
    Paint(w);
    // The 230-pixel square starting at (0, -65) covers all of the 229 x 100 window, so the
    // optional has a value at each pixel. Window row 0 shows row 65 of the stretched symbol.
    ExpectWindow(w, {229, 100, [&](int x, int y) { return *SymbolOver(0, -65, 230, x, y); }});
}

TEST_F(WindowRenderTest, BackgroundMinusOneLeavesTheNewBufferAsItIs) {
    EncodeApp();
    WindowHandle w = ui::CreateWindow(0, 80, 60);
    ASSERT_TRUE(Qr().ShowOnWindow(w, 3, kNoBackground, 37));
    Paint(w);
    // A new back buffer is black; without a fill nothing covers it there.
    ExpectWindow(w, {80, 60, [&](int x, int y) {
                         // Black rather than kUntouched is expected around the symbol: the whole
                         // buffer is copied to the window, including the parts nothing was drawn
                         // on.
                         return SymbolOver(0, 0, 37, x, y).value_or(testutil::kBlack);
                     }});
}

TEST_F(WindowRenderTest, LogoIsCentredOnTheSymbol) {
    const std::vector<uint8_t> logo = EncodePng(Bitmap(6, 4, 0x0000FF));
    ASSERT_TRUE(Qr().Encode(kAppAddress, false, 5, 3, -1, std::nullopt, std::nullopt,
                            std::span<const uint8_t>(logo), 0, 0, 0, 0));
    // The logo's corner is the symbol's corner plus half the difference in size, cut to whole
    // pixels. Placement 0 gives 50 + (200 - 6) / 2 = 147 and (200 - 4) / 2 = 98; placement 3 gives
    // 15.5 -> 15 and 16.5 -> 16.
    struct Case {
        int placement, width, height;
        int lx, ly, lw, lh;  // where the logo lands
    } cases[] = {
        {0, 300, 200, 50 + 97, 98, 6, 4},  // own size, centred in the square
        {1, 300, 200, 147, 98, 6, 4},      // own size, centred in the client
        {3, 300, 200, 15, 16, 6, 4},       // centred on the 37-pixel square at (0, 0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement);
        WindowHandle w = ui::CreateWindow(0, c.width, c.height);
        ASSERT_TRUE(Qr().ShowOnWindow(w, c.placement));
        Paint(w);
        for (int y = c.ly - 1; y <= c.ly + c.lh; ++y) {
            for (int x = c.lx - 1; x <= c.lx + c.lw; ++x) {
                const bool inLogo = x >= c.lx && y >= c.ly && x < c.lx + c.lw && y < c.ly + c.lh;
                if (inLogo) {
                    EXPECT_EQ(At(w, x, y), 0x0000FFu) << x << "," << y;
                }
            }
        }
        // Just outside the logo it is the symbol again, never the logo colour.
        EXPECT_NE(At(w, c.lx - 1, c.ly), 0x0000FFu);
        // lx + lw is the first column past the logo. There is no fill here, so the symbol's black
        // or white cannot be mistaken for the logo colour.
        EXPECT_NE(At(w, c.lx + c.lw, c.ly), 0x0000FFu);
    }
}

// The 100-pixel fill doubles to cover the window, and the symbol and logo grow by the same factor.
// The logo becomes 20 pixels wide and starts at (200 - 20) / 2 = 90.
TEST_F(WindowRenderTest, FilledLogoIsScaledLikeTheFill) {
    const std::vector<uint8_t> logo = EncodePng(Bitmap(10, 10, 0x0000FF));
    ASSERT_TRUE(Qr().Encode(kAppAddress, false, 5, 3, -1, std::nullopt, std::nullopt,
                            std::span<const uint8_t>(logo), 0, 0, 0, 0));
    const std::vector<uint8_t> fillPng = testutil::GradientPng(100, 100);
    WindowHandle w = ui::CreateWindow(0, 200, 200);
    // Placement 0, k = 2: the logo is 20 x 20 at (90, 90).
    ASSERT_TRUE(Qr().ShowOnWindow(w, 0, std::nullopt, 100, std::span<const uint8_t>(fillPng)));
    Paint(w);
    for (int y = 89; y <= 110; ++y) {
        for (int x = 89; x <= 110; ++x) {
            const bool inLogo = x >= 90 && y >= 90 && x < 110 && y < 110;
            if (inLogo) {
                // An exact match means the logo is copied, not ORed; over a white module an OR
                // would leave white.
                ASSERT_EQ(At(w, x, y), 0x0000FFu) << x << "," << y;
            }
        }
    }
}

TEST_F(WindowRenderTest, AttachingTwiceKeepsOneEntryAndOneReplacement) {
    EncodeApp();
    WindowHandle w = ui::CreateWindow(0, 50, 50);
    // Taken before the first attach, as this is the procedure that removal has to bring back.
    const ui::WindowProcedure original = ui::GetWindowProcedure(w);
    ASSERT_TRUE(Qr().ShowOnWindow(w));
    const ui::WindowProcedure renderer = ui::GetWindowProcedure(w);
    EXPECT_NE(renderer, original);
    ASSERT_TRUE(Qr().ShowOnWindow(w, 1));
    // The second attach must not record the renderer as the procedure to restore, or removal would
    // put the renderer back in place of the original.
    EXPECT_EQ(ui::GetWindowProcedure(w), renderer);
    EXPECT_TRUE(Qr().IsShownOnWindow(w));

    // One removal restores the original procedure and detaches completely.
    EXPECT_TRUE(Qr().RemoveFromWindow(w));
    EXPECT_FALSE(Qr().IsShownOnWindow(w));
    EXPECT_EQ(ui::GetWindowProcedure(w), original);
    // No property may stay behind on the window after it is detached.
    EXPECT_TRUE(ui_.PropertyNames(w).empty());
    Paint(w);
    EXPECT_EQ(At(w, 25, 25), PixelToColour(HeadlessUi::kDefaultWindowColour));
}

TEST_F(WindowRenderTest, HandlesThatAreNotWindowsAndBadPlacementsChangeNothing) {
    EncodeApp();
    WindowHandle w = ui::CreateWindow(0, 50, 50);
    // The null handle, an arbitrary small number, and the value next to the one real window.
    for (WindowHandle notWindow : {WindowHandle{0}, WindowHandle{3}, w + 1}) {
        EXPECT_FALSE(Qr().ShowOnWindow(notWindow));
        EXPECT_FALSE(Qr().RemoveFromWindow(notWindow));
        EXPECT_FALSE(Qr().IsShownOnWindow(notWindow));
    }
    // Valid placements run from 0 to 10, so -1 and 11 are the nearest values outside.
    for (int placement : {-1, 11, 1000}) {
        EXPECT_FALSE(Qr().ShowOnWindow(w, placement));
    }
    EXPECT_FALSE(Qr().IsShownOnWindow(w));
    EXPECT_TRUE(ui_.PropertyNames(w).empty());
    // The rejected calls must not even ask for a repaint.
    EXPECT_EQ(ui_.InvalidateCount(w), 0);

    // A window that was never attached: true, and it is still invalidated.
    EXPECT_TRUE(Qr().RemoveFromWindow(w));
    EXPECT_EQ(ui_.InvalidateCount(w), 1);
    EXPECT_TRUE(ui_.LastInvalidateErased(w));
}

// Kept at namespace scope because a window procedure is a plain function and cannot carry a
// reference to the test. The test clears it before use.
std::vector<ui::MessageKind> seenByOwner;
std::intptr_t OwnerProcedure(WindowHandle window, const ui::Message& message) {
    seenByOwner.push_back(message.kind);
    return ui::DefaultWindowProcedure(window, message);
}

TEST_F(WindowRenderTest, OtherMessagesAndSymbollessPaintsReachThePreviousProcedure) {
    seenByOwner.clear();
    WindowHandle w = ui::CreateWindow(0, 40, 40);
    // Installed before attaching, so that it becomes the previous procedure the renderer forwards
    // to.
    ui::SetWindowProcedure(w, &OwnerProcedure);
    // No symbol yet: the renderer passes the paint on.
    ASSERT_TRUE(Qr().ShowOnWindow(w));
    EXPECT_TRUE(ui_.IsInvalid(w));
    Paint(w);
    EXPECT_EQ(At(w, 0, 0), PixelToColour(HeadlessUi::kDefaultWindowColour));
    ui::SetTimer(w, 7, 1000);
    ui_.FireTimer(w, 7);

    EncodeApp();
    ASSERT_TRUE(Qr().ShowOnWindow(w, 1));
    Paint(w);
    EXPECT_EQ(At(w, 0, 0), testutil::kBlack);  // the finder's corner
    // Two paints took place but just the first is listed: once a symbol is attached, the renderer
    // handles the paint itself and does not pass it on.
    EXPECT_EQ(seenByOwner,
              (std::vector<ui::MessageKind>{ui::MessageKind::Paint, ui::MessageKind::Timer}));
    EXPECT_TRUE(Qr().RemoveFromWindow(w));
    EXPECT_EQ(ui::GetWindowProcedure(w), &OwnerProcedure);
}

TEST_F(WindowRenderTest, WindowKeepsItsPictureUntilAttachedAgain) {
    EncodeApp();
    WindowHandle w = ui::CreateWindow(0, 37, 37);
    ASSERT_TRUE(Qr().ShowOnWindow(w, 1));
    Paint(w);
    // A copy, since the next paint writes over the surface.
    const std::vector<std::uint32_t> before = ui_.Surface(w)->pixels;
    // A new symbol replaces the object's bitmap; the window still draws the
    // one it was given until it is attached again.
    ASSERT_TRUE(Qr().Encode("something else entirely", std::nullopt, 5, 3, -1, std::nullopt,
                            std::nullopt, std::nullopt, 0, 0, 0, 0));
    Paint(w);
    // Paint wipes the surface beforehand, so equality means the old symbol was really drawn again,
    // not simply left standing.
    EXPECT_EQ(ui_.Surface(w)->pixels, before);
    ASSERT_TRUE(Qr().ShowOnWindow(w, 1));
    Paint(w);
    // The new text uses the same version and level, so the size stays at 37 and the difference
    // comes from the modules.
    EXPECT_NE(ui_.Surface(w)->pixels, before);
}

TEST_F(WindowRenderTest, DestroyingTheObjectGivesWindowsBack) {
    EncodeApp();
    WindowHandle w = ui::CreateWindow(0, 20, 20);
    const ui::WindowProcedure original = ui::GetWindowProcedure(w);
    ASSERT_TRUE(Qr().ShowOnWindow(w));
    qr_.reset();
    // The window outlives the object. The paint below would otherwise run a renderer whose symbol
    // object is gone.
    EXPECT_EQ(ui::GetWindowProcedure(w), original);
    EXPECT_TRUE(ui_.PropertyNames(w).empty());
    Paint(w);
}

TEST_F(WindowRenderTest, UnreadableFillAttachesWithoutFill) {
    EncodeApp();
    // A PNG signature followed by two bytes: it starts like a picture but cannot be decoded. The
    // call still succeeds, and the noise it asks for is not drawn either, as the expected window
    // is the bare symbol at 74 / 37 = 2 pixels per module.
    const std::vector<uint8_t> garbage = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};
    WindowHandle w = ui::CreateWindow(0, 74, 74);
    ASSERT_TRUE(Qr().ShowOnWindow(w, 1, std::nullopt, 74, std::span<const uint8_t>(garbage), 74, 74,
                                  0, 0, true));
    Paint(w);
    // Symbol copied, dark modules black: no fill, no OR.
    ExpectWindow(w, {74, 74, [&](int x, int y) { return SymbolPixel(x / 2, y / 2); }});
}

TEST_F(WindowRenderTest, HostileFillSizesNeitherHangNorCrash) {
    EncodeApp();
    const std::vector<uint8_t> fillPng = testutil::GradientPng(20, 20);
    WindowHandle w = ui::CreateWindow(0, 64, 48);
    struct Case {
        int placement;
        // The requested fill width, fill height and symbol size. Each fits in 32 bits, but
        // doubling 2000000000 already goes past 2147483647, so the geometry cannot be worked out
        // in plain int.
        std::optional<int32_t> fw, fh, size;
    } cases[] = {
        {0, 0, 0, 37},          {1, 0, 0, 37},     {2, 2000000000, 2000000000, 1},
        {0, 2000000000, 1, 0},  {5, -5, -5, -100}, {2, 20, std::nullopt, 2000000000},
        {9, 1, 1, -2000000000},
    };
    // No pixels are compared; attaching must succeed and the paint must return.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement);
        ASSERT_TRUE(Qr().ShowOnWindow(w, c.placement, std::nullopt, c.size,
                                      std::span<const uint8_t>(fillPng), c.fw, c.fh, 3, -3, true));
        Paint(w);
    }
}

// --- noise tiles ---

// The window's noise walk written out tile by tile, the slow and obvious way.
void ReferenceNoise(Bitmap& target, const TileArea& f, const TileArea& s, int sw, int sh,
                    Colour colour, const std::vector<uint8_t>& bytes) {
    // Tiles are the module size cut to whole pixels: 150 / 37 gives 4. The minimum of 1 keeps the
    // loops moving when the symbol is empty or smaller than its module count. sw and sh must not
    // be zero.
    const int64_t tw = std::max<int64_t>(1, s.width / sw);
    const int64_t th = std::max<int64_t>(1, s.height / sh);
    // Integer division in C++ rounds toward zero, which would start the grid too far right when
    // the fill begins left of the symbol: -19 / 8 gives -2, while the floor is -3.
    auto floorDiv = [](int64_t a, int64_t b) {
        return static_cast<int64_t>(std::floor(static_cast<double>(a) / b));
    };
    // The grid is aligned with the symbol and starts at or just before the fill's edge. With the
    // fill at 3, the symbol at 22 and tiles of 8, it starts at 22 + 8 * -3 = -2.
    const int64_t x0 = s.x + tw * floorDiv(f.x - s.x, tw);
    const int64_t y0 = s.y + th * floorDiv(f.y - s.y, th);
    // Numbers the noise bits from 1 and runs on from row to row, so each tile's bit depends on all
    // the tiles walked before it, visible or not.
    int64_t counter = 1;
    // The bound is inclusive: a row starting exactly on the fill's bottom edge still takes bits,
    // and a fill of height 0 still gets one row.
    for (int64_t y = y0; y <= f.y + f.height; y += th) {
        for (int64_t x = x0;; x += tw) {
            // Tiles over the symbol take no bit. The far side stops one tile early: with the
            // symbol at 40, 150 wide and tiles of 4, x = 40 to 184 is inside, but the tile at 188
            // gets noise although the symbol reaches 189.
            const bool inside =
                x + tw > s.x && x < s.x + s.width - tw && y + th > s.y && y < s.y + s.height - th;
            if (!inside) {
                // The wrap comes before the last bit is used, so n bytes give 8n - 1 usable bits.
                // bytes must not be empty, because the wrapped counter still reads byte 0.
                if (counter >= static_cast<int64_t>(bytes.size()) * 8) {
                    counter = 1;
                }
                const int64_t bit = counter - 1;
                ++counter;
                // Bits are taken from the least significant end: number 11 is index 10, which is
                // byte 1, shifted by 2.
                if ((bytes[bit / 8] >> (bit % 8)) & 1) {
                    FillRect(target,
                             Rect{static_cast<int>(x), static_cast<int>(y),
                                  static_cast<int>(x + tw), static_cast<int>(y + th)},
                             colour);
                }
            }
            // Tested after the tile is handled, so each row has at least one tile and ends with
            // the first one that passes the fill's right edge.
            if (x + tw > f.x + f.width) {
                break;
            }
        }
    }
}

TEST(WindowNoise, FirstBitsGoToTheFirstTilesLeastSignificantFirst) {
    // 1 x 1 symbol modules of 1 pixel in the middle of an 8 x 2 fill: the tiles
    // of row 0 take bits 1..9; byte 0x05 = bits 1 and 3; the 8th bit of a
    // one-byte noise is never used, so bit 8 is bit 1 again.
    Bitmap target(9, 1);
    // The symbol lies far away, so no tile counts as inside. Height 0 gives a single row, and
    // width 8 gives nine tiles because the one starting on the right edge is included, hence the
    // 9-pixel target.
    PaintWindowNoise(target, TileArea{0, 0, 8, 0}, TileArea{100, 100, 1, 1}, 1, 1, 0xFFFFFF,
                     std::vector<uint8_t>{0x05});
    std::string row;
    for (int x = 0; x < 9; ++x) {
        row += target.GetPixel(x, 0) == 0xFFFFFFu ? '1' : '0';
    }
    // bits: 1 0 1 0 0 0 0 | 1 0  (wrapped after bit 7)
    EXPECT_EQ(row, "101000010");
}

TEST(WindowNoise, MatchesTheTileByTileWalk) {
    // 97 bytes give 775 usable bits. The application case walks 58 x 58 tiles, 37 x 37 of them
    // inside, so 1995 take a bit and the sequence wraps twice.
    std::vector<uint8_t> bytes(97);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>((i * 73 + 19) ^ (i >> 1));
    }
    struct Case {
        const char* name;
        int width, height;
        TileArea fill, symbol;
        int sw, sh;
    } cases[] = {
        {"app window", 230, 230, {0, 0, 230, 230}, {40, 40, 150, 150}, 37, 37},
        {"fill wider than window", 60, 40, {-35, -20, 130, 90}, {5, 3, 37, 37}, 37, 37},
        {"big tiles, uneven", 90, 70, {3, 1, 80, 61}, {22, 17, 41, 41}, 5, 5},
        {"symbol left of the fill", 50, 50, {10, 10, 40, 40}, {-20, 5, 25, 25}, 5, 5},
        {"fill far beyond", 40, 30, {-500, -700, 2000, 3000}, {7, 9, 21, 21}, 21, 21},
        {"empty symbol", 30, 30, {0, 0, 30, 30}, {10, 10, 0, 0}, 21, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap fast(c.width, c.height);
        Bitmap slow(c.width, c.height);
        PaintWindowNoise(fast, c.fill, c.symbol, c.sw, c.sh, 0x00FF00, bytes);
        ReferenceNoise(slow, c.fill, c.symbol, c.sw, c.sh, 0x00FF00, bytes);
        EXPECT_TRUE(fast == slow);
        // Guards against two blank pictures passing as equal.
        int lit = 0;
        for (uint32_t p : fast.Pixels()) {
            lit += p != 0 ? 1 : 0;
        }
        EXPECT_GT(lit, 0);
    }
}

TEST(WindowNoise, HugeFillAreaCostsOnlyTheVisiblePart) {
    Bitmap target(16, 16);
    // With all bits set, each visible tile must be lit whichever bit it takes, so the check does
    // not depend on the position in the sequence.
    const std::vector<uint8_t> bytes(1000, 0xFF);
    // Billions of one-pixel tiles; only 256 are visible.
    PaintWindowNoise(target, TileArea{-1000000000, -1000000000, 2000000000, 2000000000},
                     TileArea{1000, 1000, 1, 1}, 1, 1, 0x0000FF, bytes);
    for (uint32_t p : target.Pixels()) {
        ASSERT_NE(p, 0u);
    }
}

TEST_F(WindowRenderTest, NoiseTilesSurroundTheSymbolInTheApplicationWindow) {
    EncodeApp();
    // As long as the object's own noise, because the length decides where the sequence wraps.
    std::vector<uint8_t> bytes(Qr().GetNoiseBytes().size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    // Known bytes make the picture predictable; they have to be in place before the window is
    // attached and painted.
    Qr().SetNoiseBytesForTesting(bytes);
    const std::vector<uint8_t> fillPng = testutil::GradientPng(250, 250);
    WindowHandle w = ui::CreateWindow(0, 230, 230);
    // Symbol 150 in a 230 fill: tiles of trunc(150 / 37) = 4 pixels.
    ASSERT_TRUE(Qr().ShowOnWindow(w, 0, std::nullopt, 150, std::span<const uint8_t>(fillPng), 230,
                                  230, 0, 0, true));
    Paint(w);

    // Expected: fill, noise by the tile walk, then the symbol ORed at (40, 40).
    Bitmap expected = PictureToBitmap(fillPng, 230, 230);
    ReferenceNoise(expected, TileArea{0, 0, 230, 230}, TileArea{40, 40, 150, 150}, 37, 37, 0xFFFFFF,
                   bytes);
    // The symbol comes last. Tiles at x = 188 reach under its last two columns, and ORing the
    // symbol over them keeps their white even where a module is dark.
    StretchBlt(expected, 40, 40, 150, 150, *Qr().GetSymbolBitmap(), 0, 0, 37, 37, RasterOp::Or);
    ExpectWindow(w, {230, 230, [&](int x, int y) { return expected.GetPixel(x, y); }});
}

}  // namespace
}  // namespace clickvane
