/*
 * Process services for Linux, where arguments and paths are passed on as bytes and only the TEXT
 * argument is converted from the locale's encoding.
 */
#include <unistd.h>

#include "tools/clickvane_qr/process_io.h"
#include "tools/clickvane_qr/text_input.h"

namespace clickvane::qrtool {

std::vector<std::string> ArgumentsAsUtf8(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

// Nothing to do: Linux streams have no text mode.
void PrepareStandardStreams() {}

bool StandardOutputIsTerminal() {
    return isatty(1) != 0;
}

std::FILE* OpenForWriting(const std::string& utf8Path) {
    return std::fopen(utf8Path.c_str(), "wb");
}

bool ArgumentTextToUtf8(std::string_view text, std::string& out, std::string& error) {
    return LocaleTextToUtf8(text, out, error);
}

}  // namespace clickvane::qrtool
