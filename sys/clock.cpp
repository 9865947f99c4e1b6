/*
 * Converts calendar date-times to seconds since 1970 and back by way of a day count, and answers
 * the current local and UTC time. AddSeconds goes through serial seconds, so its result is rounded
 * to a whole millisecond. LocalNow and UtcNow use the test clock if one is set, otherwise the
 * platform's clock. The flag is only a hint read without the lock; the function behind it is
 * touched only under the mutex.
 */
#include "sys/clock.h"

#include <atomic>
#include <limits>
#include <mutex>

#include "sys/clock_native.h"

namespace clickvane {
namespace {

// std::llround without the maths library (which a program would otherwise
// load for this one call): nearest integer, halves away from zero. Beyond
// the range of long long, and for NaN, the value x86's llround gives.
long long RoundToLongLong(double x) {
    // Negated so that NaN, which fails both comparisons, is caught before the cast, which is
    // undefined for it.
    if (!(x > -9.2e18 && x < 9.2e18)) {
        return std::numeric_limits<long long>::min();
    }
    const long long whole = static_cast<long long>(x);   // toward zero
    const double rest = x - static_cast<double>(whole);  // exact: |x| < 2^63
    return rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
}

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years begin in March here, so the leap day comes last. 1970-01-01 is day 306 of 1969, day
    // 135080 of era 4, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

std::mutex clockLock;
// Whether a test clock is set: read first, so the real clock takes no lock.
std::atomic<bool> testClockSet{false};
std::function<DateTime()>& testClock() {
    static auto* f = new std::function<DateTime()>;
    return *f;
}

}  // namespace

int DateTime::DayOfWeek() const {
    long long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    long long w = (days + 4) % 7;  // 1970-01-01 was a Thursday
    // Before 1970 the remainder can be negative: day -5 gives -1, moved to 6, a Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

double DateTime::ToSerialSeconds() const {
    long long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second +
           millisecond / 1000.0;
}

DateTime DateTime::FromSerialSeconds(double seconds) {
    long long totalMs = RoundToLongLong(seconds * 1000.0);
    // Rounds down, so the time of day is never negative: -1 ms gives day -1 and 86399999 ms,
    // 1969-12-31 23:59:59.999.
    long long days = totalMs >= 0 ? totalMs / 86400000 : -((-totalMs + 86399999) / 86400000);
    long long msOfDay = totalMs - days * 86400000;
    DateTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(msOfDay / 3600000);
    t.minute = static_cast<int>(msOfDay / 60000 % 60);
    t.second = static_cast<int>(msOfDay / 1000 % 60);
    t.millisecond = static_cast<int>(msOfDay % 1000);
    return t;
}

DateTime DateTime::AddSeconds(double seconds) const {
    return FromSerialSeconds(ToSerialSeconds() + seconds);
}

DateTime LocalNow() {
    if (testClockSet.load(std::memory_order_acquire)) {
        std::lock_guard g(clockLock);
        // Checked again under the lock, as the clock may have been removed since the flag was
        // read. It runs with the lock held, so it must not call LocalNow or UtcNow itself.
        if (testClock())
            return testClock()();
    }
    return detail::SystemLocalNow();
}

DateTime UtcNow() {
    if (testClockSet.load(std::memory_order_acquire)) {
        std::lock_guard g(clockLock);
        if (testClock()) {
            const DateTime local = testClock()();
            // The offset is local minus UTC, so it is subtracted: 12:00 at +7200 becomes 10:00.
            return local.AddSeconds(-static_cast<double>(UtcOffsetSeconds(local)));
        }
    }
    return detail::SystemUtcNow();
}

double SecondsBetween(const DateTime& from, const DateTime& to) {
    return to.ToSerialSeconds() - from.ToSerialSeconds();
}

double SecondsSince(const DateTime& since) {
    return SecondsBetween(since, LocalNow());
}

void SetLocalClockForTesting(std::function<DateTime()> clock) {
    std::lock_guard g(clockLock);
    // Tested before the move, which leaves `clock` in an unspecified state.
    testClockSet.store(static_cast<bool>(clock), std::memory_order_release);
    testClock() = std::move(clock);
}

}  // namespace clickvane
