// clickvane: the phone browser as a slide-show remote. It opens its window when
// a display answers; with --headless, or without a display, it runs in the
// terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/standard_streams.h"
#ifdef CLICKVANE_WITH_WINDOW
#include "app/window_main.h"
#endif

int main(int argc, char** argv) {
    using namespace clickvane;
    ConnectStandardStreams();
    CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, "clickvane: %s\nTry 'clickvane --help'.\n", line.error.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
#ifdef CLICKVANE_WITH_WINDOW
    if (!line.headless) {
        std::string why;
        if (HasDisplay(why)) return RunWindow(line, argc, argv);
        std::fprintf(stderr, "clickvane: no display for the window (%s); running headless\n", why.c_str());
    }
#endif
    return RunHeadless(line);
}
