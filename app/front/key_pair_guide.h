// Which key pair turns the slides of which kind of program, as tried by hand
// with each: the hints beside the pair selector, in the window and in the
// terminal, come from this table, so that what they promise is what was seen.
#pragma once

#include <string>
#include <string_view>

#include "platform/input/key_injector.h"

namespace clickvane {

enum class SlideProgram {
    OfficeSlideShow,   // a presentation program's slide show
    PdfPresentation,   // a PDF viewer (evince, okular) in presentation mode
    BrowserDeck,       // a web slide deck with vertical slide groups
    BrowserPdfViewer,  // the browser's own PDF viewer
};
inline constexpr SlideProgram kAllSlidePrograms[] = {
    SlideProgram::OfficeSlideShow, SlideProgram::PdfPresentation, SlideProgram::BrowserDeck,
    SlideProgram::BrowserPdfViewer};

// Whether the pair's two keys go to the previous and next slide, one at a time
// and every slide in order. Up and Down keep a browser deck inside one
// vertical group and only scroll the browser's PDF viewer; Left and Right skip
// a deck's vertical slides; the page keys scroll the PDF viewer by a screen.
bool PairTurns(input::KeyPair pair, SlideProgram program);

// The program kind's name in the current language.
std::string_view SlideProgramName(SlideProgram program);

// The pair as the selector labels it, the same in every language: "↑ ↓",
// "← →", "PgUp PgDn".
std::string_view KeyPairShortLabel(input::KeyPair pair);

// The pair's name in the current language ("Up / Down arrow keys").
std::string_view KeyPairTitle(input::KeyPair pair);

// What the pair turns, one line: "Up / Down arrow keys: office slide shows,
// PDF viewers in presentation mode".
std::string KeyPairHint(input::KeyPair pair);

// The programs it turns alone, joined: "office slide shows, ...".
std::string KeyPairPrograms(input::KeyPair pair);

}  // namespace clickvane
