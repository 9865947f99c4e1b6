// The process side of clickvane-qr, one file per platform: the command line as
// UTF-8, standard streams that carry bytes unchanged, and output files named
// in UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace clickvane::qrtool {

// The arguments after the program's name, as UTF-8 (Windows: from the wide
// command line; Linux: the bytes as given).
std::vector<std::string> ArgumentsAsUtf8(int argc, char** argv);

// Standard input and output pass bytes unchanged (no line-end translation);
// a console shows UTF-8 text as such.
void PrepareStandardStreams();

// True when standard output is a terminal or console.
bool StandardOutputIsTerminal();

// Opens (creating or truncating) a file for writing bytes; null on failure.
std::FILE* OpenForWriting(const std::string& utf8Path);

// The TEXT argument as UTF-8: on Linux it is in the locale's encoding
// (LocaleTextToUtf8); on Windows it came from the wide command line and is
// already UTF-8.
bool ArgumentTextToUtf8(std::string_view text, std::string& out, std::string& error);

}  // namespace clickvane::qrtool
