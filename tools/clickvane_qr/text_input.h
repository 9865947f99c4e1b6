// Input of clickvane-qr: all bytes of a stream, and the conversion of text in
// the locale's encoding to UTF-8.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace clickvane::qrtool {

// Standard input is read up to this many bytes: a symbol holds at most
// 7,089 characters, and endless input must not grow without bound.
inline constexpr std::size_t kMaxInputBytes = 1 << 20;

enum class ReadResult { kOk, kError, kTooLong };

// All bytes of the stream; kTooLong (reading stops there) once more than
// `limit` bytes came, kError when the stream reports a read error.
ReadResult ReadAll(std::FILE* stream, std::string& out, std::size_t limit = kMaxInputBytes);

// Converts text from the encoding of the environment's LC_CTYPE locale to
// UTF-8. Input that is not valid in that encoding is refused (false, with a
// one-line reason naming the byte offset), never repaired or dropped. ASCII
// text under the C locale or a UTF-8 one is already its own UTF-8 and is
// passed on without loading the locale; anything else selects the
// environment's LC_CTYPE (setlocale) and converts through iconv.
bool LocaleTextToUtf8(std::string_view text, std::string& out, std::string& error);

}  // namespace clickvane::qrtool
