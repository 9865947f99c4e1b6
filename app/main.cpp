// clickvane: the phone browser as a slide-show remote. It opens its window when
// a display answers; with --headless, or when the window cannot be opened, it
// runs in the terminal. The terminal mode never loads the window's toolkit.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/front/terminal/headless.h"
#include "app/services/standard_streams.h"
#include "app/front/window_launch.h"
#include "app/front/window_texts.h"

int main(int argc, char** argv) {
    using namespace clickvane;
    ConnectStandardStreams();
    // Every report from here on, the key backends' included, in the user's language.
    SetLanguage(UserLanguage());
    CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, "%s\n",
                     input::ComposeMessage(Texts().commandLineError, {line.error}).c_str());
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
    if (!line.headless) {
        std::string why;
        if (auto status = RunWindowIfPossible(line, argc, argv, why))
            return *status;
        if (!why.empty())
            std::fprintf(stderr, "%s\n",
                         input::ComposeMessage(Texts().runningInTerminal, {why}).c_str());
    }
    return RunHeadless(line);
}
