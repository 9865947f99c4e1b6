/*
 * Answers which key pair turns the slides of which kind of program, and words that answer for the
 * user. PairTurns holds the facts; KeyPairPrograms runs it over kAllSlidePrograms and joins the
 * names of the matches, and KeyPairHint puts the pair's title in front. Nothing is stored, so a
 * call made after a language change gives the new words.
 */
#include "app/front/key_pair_guide.h"

#include "app/front/window_texts.h"

namespace clickvane {

// Read by pair, the table gives Up/Down the first two kinds, Left/Right those and the browser's
// PDF viewer, and the page keys those two and the browser deck. A new kind needs a case here and
// in SlideProgramName, and an entry in kAllSlidePrograms, or the hints will leave it out.
bool PairTurns(input::KeyPair pair, SlideProgram program) {
    using input::KeyPair;
    switch (program) {
        case SlideProgram::OfficeSlideShow:
        case SlideProgram::PdfPresentation:
            return true;
        case SlideProgram::BrowserDeck:
            return pair == KeyPair::PageUpPageDown;
        case SlideProgram::BrowserPdfViewer:
            return pair == KeyPair::LeftRight;
    }
    return false;
}

std::string_view SlideProgramName(SlideProgram program) {
    const WindowTexts& texts = Texts();
    switch (program) {
        case SlideProgram::OfficeSlideShow:
            return texts.officeSlideShows;
        case SlideProgram::PdfPresentation:
            return texts.pdfPresentations;
        case SlideProgram::BrowserDeck:
            return texts.browserDecks;
        case SlideProgram::BrowserPdfViewer:
            return texts.browserPdfViewer;
    }
    return {};
}

std::string_view KeyPairShortLabel(input::KeyPair pair) {
    switch (pair) {
        case input::KeyPair::UpDown:
            return "↑ ↓";
        case input::KeyPair::LeftRight:
            return "← →";
        case input::KeyPair::PageUpPageDown:
            return "PgUp PgDn";
    }
    return {};
}

std::string_view KeyPairTitle(input::KeyPair pair) {
    const WindowTexts& texts = Texts();
    switch (pair) {
        case input::KeyPair::UpDown:
            return texts.keyPairUpDown;
        case input::KeyPair::LeftRight:
            return texts.keyPairLeftRight;
        case input::KeyPair::PageUpPageDown:
            return texts.keyPairPageUpPageDown;
    }
    return {};
}

// The separator goes in front of a name once something is there, so it neither leads nor trails,
// even when the first kinds are skipped.
std::string KeyPairPrograms(input::KeyPair pair) {
    std::string programs;
    for (SlideProgram program : kAllSlidePrograms) {
        if (!PairTurns(pair, program))
            continue;
        if (!programs.empty())
            programs += Texts().listSeparator;
        programs += SlideProgramName(program);
    }
    return programs;
}

std::string KeyPairHint(input::KeyPair pair) {
    return input::ComposeMessage(Texts().keyPairHint,
                                 {std::string(KeyPairTitle(pair)), KeyPairPrograms(pair)});
}

}  // namespace clickvane
