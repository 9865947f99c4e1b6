// Runs a test under a chosen time zone: TZ set and the C library told, the
// previous zone restored at the end. Set it before any thread that reads the
// clock starts, and let it go after they have stopped.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace clickvane::testsupport {

class ScopedTimeZone {
public:
    // A POSIX rule ("<+0545>-5:45", "UTC+8": 8 hours west) or a name of the
    // tz database ("Asia/Kathmandu", needs tzdata).
    explicit ScopedTimeZone(const std::string& zone) {
        if (const char* old = getenv("TZ")) previous_ = old;
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) setenv("TZ", previous_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace clickvane::testsupport
