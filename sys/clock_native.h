// The clocks each platform file (clock_linux.cpp, clock_win.cpp) supplies to
// clock.cpp besides the public uptime, time-zone and sleep functions.
#pragma once

#include "sys/clock.h"

namespace clickvane::detail {

// The system's local and UTC date-times, never the test clock.
DateTime SystemLocalNow();
DateTime SystemUtcNow();

}  // namespace clickvane::detail
