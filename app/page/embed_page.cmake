# Turns the phone's page (INPUT) into a C++ header (OUTPUT) that holds its bytes
# as an array, so that the program serves the page as it is in the source tree.
# Called as: cmake -DINPUT=remote.html -DOUTPUT=.../remote_page_bytes.h -P embed_page.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
set(body "// Generated from app/page/remote.html by app/page/embed_page.cmake; do not edit.\n")
string(APPEND body "#pragma once\n\n#include <cstddef>\n\nnamespace clickvane::page {\n\n")
string(APPEND body "inline constexpr std::size_t kRemotePageSize = ${size};\n")
string(APPEND body "inline constexpr unsigned char kRemotePageBytes[${size}] = {\n${bytes}\n};\n\n")
string(APPEND body "}  // namespace clickvane::page\n")
file(WRITE ${OUTPUT}.tmp "${body}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
