/*
 * Counts every terminal as taking colour; pipes, files and null do not.
 */
#include <unistd.h>

#include "app/front/terminal/terminal_qr.h"

namespace clickvane {

bool TerminalTakesColour(std::FILE* stream) {
    return stream != nullptr && isatty(fileno(stream)) == 1;
}

}  // namespace clickvane
