// Clocks and sleeping: the millisecond uptime, the local wall-clock date-time
// with milliseconds, and elapsed seconds between two date-times.
#pragma once

#include <cstdint>
#include <functional>

namespace clickvane {

// Local wall-clock time as the calendar shows it; all zero means "no time".
struct DateTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool IsZero() const { return year == 0 && month == 0 && day == 0; }
    // 0 = Sunday .. 6 = Saturday (proleptic Gregorian calendar).
    int DayOfWeek() const;
    // Seconds since 1970-01-01 00:00:00 of the same calendar, time zone ignored.
    double ToSerialSeconds() const;
    static DateTime FromSerialSeconds(double seconds);
    // The same wall-clock time moved by a number of seconds (may be negative).
    DateTime AddSeconds(double seconds) const;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Milliseconds since the system started, wrapping like a 32-bit tick count.
std::uint32_t UptimeMillis();
// The same without the wrap.
std::uint64_t UptimeMillis64();
// How far apart the uptime's successive values can be, in milliseconds (at
// least 1): 1 on Linux, the system timer's period (typically 16) on Windows.
// An interval measured with the uptime may read short by up to this much.
std::uint32_t UptimeResolutionMillis();

// The current local date-time.
DateTime LocalNow();
// The same instant in UTC. Under a test clock, the test's local time less the
// local zone's offset at that time (so zones with minutes and summer time count).
DateTime UtcNow();
// Seconds from `from` to `to` as a real number (negative when `to` is earlier).
double SecondsBetween(const DateTime& from, const DateTime& to);
// Seconds elapsed since `since`, by the local clock.
double SecondsSince(const DateTime& since);
// The local time zone's offset from UTC in seconds at `local` (east positive).
long UtcOffsetSeconds(const DateTime& local);

void SleepMillis(std::uint32_t ms);

// Replaces the local clock for tests; an empty function restores the real one.
void SetLocalClockForTesting(std::function<DateTime()> clock);

}  // namespace clickvane
