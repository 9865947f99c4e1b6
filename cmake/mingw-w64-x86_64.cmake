# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads
# flavour, needed for std::thread) and runs the results under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CLICKVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CLICKVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CLICKVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CLICKVANE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CLICKVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wide Windows API everywhere; the program's own texts are UTF-8.
set(CMAKE_C_FLAGS_INIT "-DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE")
# Single-file executables: the C and C++ runtimes and winpthreads linked in, so
# that nothing but the system's own DLLs is needed on a bare Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs and build-time helpers run under 64-bit Wine, in a prefix of
# the build tree (created on first use).
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)

# pkg-config looks at the cross libraries only, never at the host's: without
# the cross one (Debian's mingw-w64-tools) CMake would take the host's, and the
# host's libraries would leak into the Windows build.
find_program(CLICKVANE_CROSS_PKG_CONFIG ${CLICKVANE_MINGW_TRIPLE}-pkg-config)
if(NOT CLICKVANE_CROSS_PKG_CONFIG)
  message(FATAL_ERROR "${CLICKVANE_MINGW_TRIPLE}-pkg-config not found: install mingw-w64-tools "
                      "(scripts/install-deps.sh --windows)")
endif()
set(PKG_CONFIG_EXECUTABLE ${CLICKVANE_CROSS_PKG_CONFIG} CACHE FILEPATH "pkg-config of the cross libraries" FORCE)
