// Clocks on Windows: the tick counts for the uptime, GetLocalTime for the date,
// and the time-zone rules of the given local date for the offset from UTC.
#include <windows.h>

#include "sys/clock.h"
#include "sys/clock_native.h"

namespace clickvane {
namespace {

SYSTEMTIME ToSystemTime(const DateTime& t) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(t.year);
    st.wMonth = static_cast<WORD>(t.month);
    st.wDay = static_cast<WORD>(t.day);
    st.wHour = static_cast<WORD>(t.hour);
    st.wMinute = static_cast<WORD>(t.minute);
    st.wSecond = static_cast<WORD>(t.second);
    st.wMilliseconds = static_cast<WORD>(t.millisecond);
    return st;
}

DateTime FromSystemTime(const SYSTEMTIME& st) {
    DateTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    t.millisecond = st.wMilliseconds;
    return t;
}

}  // namespace

std::uint32_t UptimeMillis() {
    return GetTickCount();
}

std::uint64_t UptimeMillis64() {
    return GetTickCount64();
}

std::uint32_t UptimeResolutionMillis() {
    // The tick counts advance once per clock interrupt; its period comes in
    // units of 100 ns.
    DWORD adjustment = 0, increment = 0;
    BOOL disabled = FALSE;
    if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled) || increment == 0)
        return 16;
    return static_cast<std::uint32_t>((increment + 9999) / 10000);
}

DateTime detail::SystemLocalNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return FromSystemTime(st);
}

DateTime detail::SystemUtcNow() {
    SYSTEMTIME st{};
    GetSystemTime(&st);
    return FromSystemTime(st);
}

long UtcOffsetSeconds(const DateTime& local) {
    // SYSTEMTIME holds years 1601..30827 only; outside it there is no rule.
    if (local.year < 1601 || local.year > 30827 || local.month < 1 || local.month > 12)
        return 0;
    DateTime whole = local;
    whole.millisecond = 0;
    SYSTEMTIME localSt = ToSystemTime(whole);
    SYSTEMTIME utcSt{};
    // The bias that applies on that date (standard or daylight), as Windows
    // itself converts the local time.
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &localSt, &utcSt))
        return 0;
    return static_cast<long>(whole.ToSerialSeconds() - FromSystemTime(utcSt).ToSerialSeconds());
}

void SleepMillis(std::uint32_t ms) {
    Sleep(ms);
}

}  // namespace clickvane
