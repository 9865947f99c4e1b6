// Runs a test under a chosen time zone: TZ set and the C library told, the
// previous zone restored at the end. Set it before any thread that reads the
// clock starts, and let it go after they have stopped.
//
// Windows takes the zone from the system's settings, never from the process's
// environment, so there a test cannot choose one: kAvailable is false, the
// object does nothing, and tests that need a zone skip themselves.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace clickvane::testsupport {

#ifdef _WIN32

class ScopedTimeZone {
  public:
    static constexpr bool kAvailable = false;
    explicit ScopedTimeZone(const std::string&) {}
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
};

#else

class ScopedTimeZone {
  public:
    static constexpr bool kAvailable = true;

    // A POSIX rule ("<+0545>-5:45", "UTC+8": 8 hours west) or a name of the
    // tz database ("Asia/Kathmandu", needs tzdata).
    explicit ScopedTimeZone(const std::string& zone) {
        if (const char* old = getenv("TZ"))
            previous_ = old;
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> previous_;
};

#endif

// For the first statement of a test that needs a chosen zone.
#define CLICKVANE_SKIP_WITHOUT_TIME_ZONES()                                   \
    do {                                                                      \
        if (!::clickvane::testsupport::ScopedTimeZone::kAvailable)            \
            GTEST_SKIP() << "this platform cannot set a process's time zone"; \
    } while (false)

}  // namespace clickvane::testsupport
