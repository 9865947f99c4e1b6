// The key pair hints against what was seen with each kind of program, in both
// languages.
#include <gtest/gtest.h>

#include <string>

#include "app/front/key_pair_guide.h"
#include "app/front/window_texts.h"
#include "tests/app/window_test_support.h"

namespace clickvane {
namespace {

using input::KeyPair;

// Tried by hand: the office suite's slide show, evince and okular presenting a
// PDF, a browser deck with vertical slide groups, the browser's PDF viewer.
struct Seen {
    KeyPair pair;
    SlideProgram program;
    bool turns;
};
constexpr Seen kSeen[] = {
    {KeyPair::UpDown, SlideProgram::OfficeSlideShow, true},
    {KeyPair::UpDown, SlideProgram::PdfPresentation, true},
    {KeyPair::UpDown, SlideProgram::BrowserDeck, false},       // stuck inside a group
    {KeyPair::UpDown, SlideProgram::BrowserPdfViewer, false},  // only scrolls
    {KeyPair::LeftRight, SlideProgram::OfficeSlideShow, true},
    {KeyPair::LeftRight, SlideProgram::PdfPresentation, true},
    {KeyPair::LeftRight, SlideProgram::BrowserDeck, false},      // skips the vertical slides
    {KeyPair::LeftRight, SlideProgram::BrowserPdfViewer, true},  // page by page
    {KeyPair::PageUpPageDown, SlideProgram::OfficeSlideShow, true},
    {KeyPair::PageUpPageDown, SlideProgram::PdfPresentation, true},
    {KeyPair::PageUpPageDown, SlideProgram::BrowserDeck, true},  // every slide in order
    {KeyPair::PageUpPageDown, SlideProgram::BrowserPdfViewer, false},
};

class KeyPairGuideTest : public ::testing::TestWithParam<Language> {
  protected:
    void SetUp() override { SetLanguage(GetParam()); }
    void TearDown() override { SetLanguage(Language::English); }
};

TEST_P(KeyPairGuideTest, HintsNameExactlyTheProgramsThePairTurns) {
    for (const Seen& seen : kSeen) {
        std::string what = std::string(input::KeyPairName(seen.pair)) + " with " +
                           std::string(SlideProgramName(seen.program));
        EXPECT_EQ(PairTurns(seen.pair, seen.program), seen.turns) << what;
        std::string hint = KeyPairHint(seen.pair);
        EXPECT_EQ(hint.find(SlideProgramName(seen.program)) != std::string::npos, seen.turns)
            << what << ": " << hint;
        EXPECT_NE(hint.find(KeyPairTitle(seen.pair)), std::string::npos) << hint;
    }
}

TEST_P(KeyPairGuideTest, EveryProgramHasAPairAndTheNamesDiffer) {
    for (SlideProgram program : kAllSlidePrograms) {
        bool some = false;
        for (KeyPair pair : input::kAllKeyPairs) some = some || PairTurns(pair, program);
        EXPECT_TRUE(some) << SlideProgramName(program);
        for (SlideProgram other : kAllSlidePrograms) {
            if (other == program)
                continue;
            // A name inside another would make the hint test above pass wrongly.
            EXPECT_EQ(SlideProgramName(other).find(SlideProgramName(program)),
                      std::string_view::npos);
        }
    }
    // Each pair is told apart on the selector, whatever the language.
    EXPECT_NE(KeyPairShortLabel(KeyPair::UpDown), KeyPairShortLabel(KeyPair::LeftRight));
    EXPECT_NE(KeyPairShortLabel(KeyPair::LeftRight), KeyPairShortLabel(KeyPair::PageUpPageDown));
    // The default pair keeps the programs the seed was made for.
    EXPECT_TRUE(PairTurns(input::kDefaultKeyPair, SlideProgram::OfficeSlideShow));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, KeyPairGuideTest,
                         ::testing::Values(Language::Chinese, Language::English),
                         testing_window::LanguageName);

}  // namespace
}  // namespace clickvane
