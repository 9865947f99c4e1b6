// The one clock each platform file (clock_linux.cpp, clock_win.cpp) supplies to
// clock.cpp besides the public uptime, time-zone and sleep functions.
#pragma once

#include "sys/clock.h"

namespace clickvane::detail {

// The system's local date-time, never the test clock.
DateTime SystemLocalNow();

}  // namespace clickvane::detail
