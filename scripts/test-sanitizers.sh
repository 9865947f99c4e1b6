#!/usr/bin/env bash
# Unit tests of the non-GUI libraries under address+undefined, and the tests
# labelled "tsan" under the thread sanitizer. Usage: scripts/test-sanitizers.sh [asan|tsan]...
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
presets=("$@")
((${#presets[@]})) || presets=(asan tsan)
# intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 takes a dynamic TLS
# block whose address happens to sit at a set offset in its page for one with an
# old glibc header, reads a made-up range from it and the leak checker's tracer
# dies at exit (SIGSEGV, "LeakSanitizer has encountered a fatal error"). That
# happens in clickvane-qr once the JPEG codec module has touched libjpeg's
# thread-local state; heap leaks are still reported without the interception.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for p in "${presets[@]}"; do
  scripts/build.sh "$p"
  ctest --preset "$p"
done
