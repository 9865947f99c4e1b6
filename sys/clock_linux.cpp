// Clocks on Linux: CLOCK_MONOTONIC for the uptime, localtime_r for the date.
#include <time.h>

#include <chrono>
#include <thread>

#include "sys/clock.h"
#include "sys/clock_native.h"

namespace clickvane {

// The monotonic clock does not jump when the wall clock is set, so differences between two
// readings stay meaningful.
std::uint64_t UptimeMillis64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint32_t UptimeMillis() {
    // Keeps the low 32 bits, which wrap after about 49.7 days; unsigned subtraction still gives
    // the right interval across one wrap.
    return static_cast<std::uint32_t>(UptimeMillis64());
}

std::uint32_t UptimeResolutionMillis() {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0)
        return 1;
    const std::uint64_t ns = static_cast<std::uint64_t>(res.tv_sec) * 1000000000u +
                             static_cast<std::uint64_t>(res.tv_nsec);
    // Rounded up, so the step is never understated: 1 ns gives 1, 4000000 ns gives 4, 4000001 ns
    // gives 5.
    return static_cast<std::uint32_t>(ns <= 1000000u ? 1 : (ns + 999999u) / 1000000u);
}

namespace {

// The current time, broken down by `breakDown` (localtime_r or gmtime_r).
DateTime NowBrokenDown(tm* (*breakDown)(const time_t*, tm*)) {
    timespec ts{};
    // One reading supplies both the seconds and the milliseconds, so they belong to the same
    // instant.
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    breakDown(&ts.tv_sec, &parts);
    DateTime t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
}

}  // namespace

DateTime detail::SystemLocalNow() {
    return NowBrokenDown(localtime_r);
}

DateTime detail::SystemUtcNow() {
    return NowBrokenDown(gmtime_r);
}

long UtcOffsetSeconds(const DateTime& local) {
    tm t{};
    t.tm_year = local.year - 1900;
    t.tm_mon = local.month - 1;
    t.tm_mday = local.day;
    t.tm_hour = local.hour;
    t.tm_min = local.minute;
    t.tm_sec = local.second;
    // Lets mktime decide from the zone's rules whether summer time applies on that date.
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    if (when == static_cast<time_t>(-1))
        return 0;
    // The instant is broken down again to read the offset in force at that moment, such as 7200
    // two hours east of UTC.
    tm back{};
    localtime_r(&when, &back);
    return back.tm_gmtoff;
}

void SleepMillis(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace clickvane
