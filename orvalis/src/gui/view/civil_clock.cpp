/*
 * Turns a Unix second into the four texts the clock shows: time and date in UTC and in Central
 * European civil time. build_clock_texts works out the UTC fields first, lets them decide whether
 * summer time holds, then converts the same second again with an offset of 2 or 1 hours.
 * ClockCache keeps the result, and refresh redoes the work when the second differs. refresh takes
 * no lock itself, so callers sharing the cache hold its mutex across refresh and the reading of
 * the texts.
 */
#include "gui/view/civil_clock.hpp"

#include <cstdio>

namespace orvalis {

namespace {
// Proleptic Gregorian date of a day count from 1970-01-01 (H. Hinnant's
// civil_from_days), the same calendar as counting years and months one by one
// but without a loop that a far-off clock could make long.
void date_from_days(int64_t z, int64_t &y, int32_t &m, int32_t &d) {
    // Moves day zero to 1 March of year 0, so a leap day falls at the end of the counted year and
    // month lengths need no leap test. Day 0 becomes 719468, which gives era 4, year of era 369
    // and day of year 306, hence 1 January 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    // Month 0 here is March, so 10 and 11 are January and February, which belong to the next
    // calendar year.
    m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

int32_t sunday_k(int32_t y) {
    // Adds 5 per century rather than subtracting 2, the same modulo 7, so the sum stays
    // non-negative for years from 0 and the remainder is 0 to 6.
    return 5 * (y / 100) + (y / 400) + (y % 100) + ((y % 100) / 4);
}
} // namespace

ClockTime civil_time_from_unix(uint64_t unix_seconds, uint32_t offset_hours) {
    // The offset goes in before the split into days and seconds, so 23:30 with offset 1 becomes
    // 00:30 of the next day.
    const uint64_t t = unix_seconds + static_cast<uint64_t>(offset_hours) * 3600;
    ClockTime c;
    int64_t y = 0;
    date_from_days(static_cast<int64_t>(t / 86400), y, c.month, c.day);
    c.year = static_cast<int32_t>(y);
    const uint64_t s = t % 86400;
    c.hour = static_cast<int32_t>(s / 3600);
    c.minute = static_cast<int32_t>((s / 60) % 60);
    c.second = static_cast<int32_t>(s % 60);
    return c;
}

int32_t last_sunday_of_march(int32_t y) {
    // For 2026 sunday_k gives 137, and 177 % 7 is 2, hence 29 March. The result lies between 25
    // and 31.
    return 31 - ((sunday_k(y) + 40) % 7);
}
int32_t last_sunday_of_october(int32_t y) {
    return 31 - ((sunday_k(y) + 58) % 7);
}

bool central_european_summer(const ClockTime &u) {
    if (u.month >= 4 && u.month <= 9) return true;
    if (u.month == 3) {
        const int32_t last = last_sunday_of_march(u.year);
        return u.day > last || (u.day == last && u.hour >= 1);
    }
    if (u.month == 10) {
        const int32_t last = last_sunday_of_october(u.year);
        return u.day < last || (u.day == last && u.hour == 0);
    }
    return false;
}

std::string clock_time_text(const ClockTime &t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string clock_date_text(const ClockTime &t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

ClockTexts build_clock_texts(uint64_t unix_seconds) {
    ClockTexts c;
    const ClockTime u = civil_time_from_unix(unix_seconds, 0);
    c.summer = central_european_summer(u);
    const ClockTime l = civil_time_from_unix(unix_seconds, c.summer ? 2 : 1);
    c.built = true;
    c.second = unix_seconds;
    c.utc_time = clock_time_text(u);
    c.utc_date = clock_date_text(u);
    c.civil_time = clock_time_text(l);
    c.civil_date = clock_date_text(l);
    return c;
}

void ClockCache::refresh(uint64_t unix_seconds) {
    // The built flag is needed because a fresh cache holds second 0, which would otherwise match a
    // request for second 0. Comparing for inequality also rebuilds when the clock steps back.
    if (!texts.built || texts.second != unix_seconds) texts = build_clock_texts(unix_seconds);
}

ClockCache &clock_cache() {
    static ClockCache cache;
    return cache;
}

} // namespace orvalis
