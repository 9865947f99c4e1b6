/*
 * Checks the conversion between calendar fields and serial seconds counted from 1970, the date
 * arithmetic built on it, and the local, UTC and uptime clocks. The clock installed through
 * SetLocalClockForTesting outlives the call that sets it and refers to a local variable of the
 * test, so each test that installs one hands over an empty function before that variable goes
 * away. The zone test also changes the process's time zone, one case at a time, and reads both the
 * real and the fixed clock under it.
 */
#include "sys/clock.h"

#include <gtest/gtest.h>

#include "tests/support/time_zone.h"

namespace clickvane {
namespace {

TEST(Clock, SerialSecondsRoundTripAcrossCalendarEdges) {
    // The leap day of a century year divisible by 400, a moment before 1970 whose serial is -0.5,
    // and March of 2100, a year without 29 February.
    const DateTime cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},        {2000, 2, 29, 23, 59, 59, 999}, {2019, 1, 7, 9, 5, 7, 0},
        {1969, 12, 31, 23, 59, 59, 500}, {2100, 3, 1, 12, 0, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTime::FromSerialSeconds(c.ToSerialSeconds()), c) << c.year << "-" << c.month;
    }
}

TEST(Clock, SerialSecondsRoundToTheNearestMillisecondHalvesAwayFromZero) {
    // 0.0025 s is 2.5 ms and becomes 3, not the even 2; -0.0015 s is -1.5 ms and becomes -2, which
    // reads as 998 ms in the last second of 1969.
    const struct {
        double seconds;
        DateTime expected;
    } cases[] = {
        {0.0005, {1970, 1, 1, 0, 0, 0, 1}},         {0.00049, {1970, 1, 1, 0, 0, 0, 0}},
        {0.0025, {1970, 1, 1, 0, 0, 0, 3}},         {-0.0005, {1969, 12, 31, 23, 59, 59, 999}},
        {-0.0015, {1969, 12, 31, 23, 59, 59, 998}}, {-0.00049, {1970, 1, 1, 0, 0, 0, 0}},
        {86399.9995, {1970, 1, 2, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTime::FromSerialSeconds(c.seconds), c.expected) << c.seconds;
    }
}

TEST(Clock, DayOfWeekAndAddSeconds) {
    EXPECT_EQ((DateTime{2019, 1, 7}.DayOfWeek()), 1);  // Monday
    EXPECT_EQ((DateTime{1970, 1, 1}.DayOfWeek()), 4);  // Thursday
    DateTime t{2019, 12, 31, 23, 0, 0, 0};
    EXPECT_EQ(t.AddSeconds(3600), (DateTime{2020, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(t.AddSeconds(-86400), (DateTime{2019, 12, 30, 23, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(SecondsBetween(t, t.AddSeconds(5.25)), 5.25);
}

TEST(Clock, TestClockReplacesLocalNow) {
    DateTime fixed{2019, 1, 7, 9, 5, 7, 0};
    SetLocalClockForTesting([&] { return fixed; });
    EXPECT_EQ(LocalNow(), fixed);
    SetLocalClockForTesting({});
    EXPECT_GT(LocalNow().year, 2020);
}

// UTC lies the zone's offset behind the local reading, with the real clock and
// with a test clock alike.
TEST(Clock, UtcNowIsLocalLessTheZoneOffset) {
    CLICKVANE_SKIP_WITHOUT_TIME_ZONES();
    // A POSIX rule counts westward, so its sign is the reverse of offsetSeconds: -5:45 gives 5 *
    // 3600 + 45 * 60 = 20700.
    const struct {
        const char* zone;
        double offsetSeconds;
    } cases[] = {{"UTC0", 0}, {"<+0545>-5:45", 20700}, {"<-0330>+3:30", -12600}, {"UTC+8", -28800}};
    for (const auto& c : cases) {
        testsupport::ScopedTimeZone zone(c.zone);
        EXPECT_NEAR(SecondsBetween(UtcNow(), LocalNow()), c.offsetSeconds, 1.0) << c.zone;
        DateTime fixed{2019, 1, 7, 9, 5, 7, 250};
        SetLocalClockForTesting([&] { return fixed; });
        // A fixed clock does not move between two readings, so this comparison is exact where the
        // one above needs a tolerance.
        EXPECT_EQ(UtcNow(), fixed.AddSeconds(-c.offsetSeconds)) << c.zone;
        SetLocalClockForTesting({});
    }
}

// In the machine's own zone, whatever it is: UTC and local readings lie the
// zone's offset apart.
TEST(Clock, UtcNowAndLocalNowDifferByTheOffset) {
    const DateTime local = LocalNow();
    const long offset = UtcOffsetSeconds(local);
    EXPECT_EQ(offset % 60, 0) << offset;
    EXPECT_LE(offset < 0 ? -offset : offset, 14 * 3600) << offset;
    EXPECT_NEAR(SecondsBetween(UtcNow(), local), static_cast<double>(offset), 2.0);
}

TEST(Clock, UptimeAdvancesWithSleep) {
    auto a = UptimeMillis64();
    SleepMillis(20);
    auto b = UptimeMillis64();
    // A coarse tick (Windows) may make the measured interval read short.
    const std::uint32_t resolution = UptimeResolutionMillis();
    ASSERT_GE(resolution, 1u);
    ASSERT_LE(resolution, 100u);
    // With a 16 ms tick the sleep may measure as 15 ms; 15 + 16 still reaches 20.
    EXPECT_GE(b - a + resolution, 20u);
    // The 32-bit count is the low half of the 64-bit one.
    EXPECT_LE(static_cast<std::uint32_t>(UptimeMillis() - static_cast<std::uint32_t>(b)), 1000u);
}

}  // namespace
}  // namespace clickvane
