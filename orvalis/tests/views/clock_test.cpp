/*
 * Checks UTC and civil time conversion against a calendar count written separately here, so a
 * mistake in the tested arithmetic is not repeated in the expected values. unix_of supplies the
 * input seconds, and the tests then compare the summer flag, the formatted texts, the last Sundays
 * of March and October and the split into date and time. The last test covers the cache that keeps
 * the built texts until the second changes.
 */
#include "gui/view/civil_clock.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

// Seconds of a UTC date and time, counted independently of the code under test.
uint64_t unix_of(int y, int mo, int d, int h, int mi, int s) {
    auto leap = [](int yy) { return (yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0; };
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint64_t days = 0;
    for (int yy = 1970; yy < y; ++yy)
        days += leap(yy) ? 366 : 365;
    for (int m = 1; m < mo; ++m)
        days += kDays[m - 1] + (m == 2 && leap(y) ? 1 : 0);
    days += d - 1;
    return days * 86400 + h * 3600 + mi * 60 + s;
}

// Civil time is one hour ahead of UTC in winter and two in summer. In March the clock jumps from
// 01:59:59 to 03:00:00; in October it falls from 02:59:59 back to 02:00:00, so the flag is what
// tells the repeated hour apart. The late evening rows make the offset carry into the next day,
// and once into the next year.
TEST(Clock, SummerTimeSwitchesAtOneUtc) {
    struct Case {
        uint64_t t;
        bool summer;
        const char *civil_time;
        const char *civil_date;
    } cases[] = {
        {unix_of(2026, 3, 29, 0, 59, 59), false, "01:59:59", "2026-03-29"},
        {unix_of(2026, 3, 29, 1, 0, 0), true, "03:00:00", "2026-03-29"},
        {unix_of(2026, 10, 25, 0, 59, 59), true, "02:59:59", "2026-10-25"},
        {unix_of(2026, 10, 25, 1, 0, 0), false, "02:00:00", "2026-10-25"},
        {unix_of(2026, 3, 28, 12, 0, 0), false, "13:00:00", "2026-03-28"},
        {unix_of(2026, 7, 1, 12, 0, 0), true, "14:00:00", "2026-07-01"},
        {unix_of(2026, 12, 31, 23, 30, 0), false, "00:30:00", "2027-01-01"},
        {unix_of(2026, 10, 24, 23, 0, 0), true, "01:00:00", "2026-10-25"},
        {0, false, "01:00:00", "1970-01-01"},
    };
    for (const auto &c : cases) {
        const ClockTexts t = build_clock_texts(c.t);
        EXPECT_EQ(t.summer, c.summer) << c.t;
        EXPECT_EQ(t.civil_time, c.civil_time) << c.t;
        EXPECT_EQ(t.civil_date, c.civil_date) << c.t;
    }
    const ClockTexts epoch = build_clock_texts(0);
    EXPECT_EQ(epoch.utc_time, "00:00:00");
    EXPECT_EQ(epoch.utc_date, "1970-01-01");
}

TEST(Clock, LastSundaysMatchTheCalendar) {
    EXPECT_EQ(last_sunday_of_march(2026), 29);
    EXPECT_EQ(last_sunday_of_october(2026), 25);
    EXPECT_EQ(last_sunday_of_march(2024), 31);
    EXPECT_EQ(last_sunday_of_october(2024), 27);
    // Against a day-of-week count from the epoch (1970-01-01 was a Thursday).
    for (int y = 1970; y < 2200; ++y) {
        for (int month : {3, 10}) {
            int last = 0;
            // Both months have 31 days, so the last Sunday lies in the final seven. Adding 4 makes
            // Sunday 0: day 87, 1970-03-29, gives 91 % 7 = 0.
            for (int d = 25; d <= 31; ++d)
                if ((unix_of(y, month, d, 0, 0, 0) / 86400 + 4) % 7 == 0) last = d;
            EXPECT_EQ(month == 3 ? last_sunday_of_march(y) : last_sunday_of_october(y), last) << y << "-" << month;
        }
    }
}

TEST(Clock, CalendarAcrossLeapYears) {
    struct Case {
        uint64_t t;
        ClockTime c;
    } cases[] = {
        {unix_of(2024, 2, 29, 12, 34, 56), {2024, 2, 29, 12, 34, 56}},
        {unix_of(2100, 2, 28, 23, 59, 59), {2100, 2, 28, 23, 59, 59}},
        {unix_of(2100, 2, 28, 23, 59, 59) + 1, {2100, 3, 1, 0, 0, 0}},
        {unix_of(2000, 2, 29, 0, 0, 0), {2000, 2, 29, 0, 0, 0}},
        {unix_of(1999, 12, 31, 23, 59, 59), {1999, 12, 31, 23, 59, 59}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(civil_time_from_unix(c.t, 0), c.c) << c.t;
    // The second argument is an offset in hours, which here has to carry past midnight onto the
    // leap day.
    EXPECT_EQ(civil_time_from_unix(unix_of(2024, 2, 28, 23, 30, 0), 1), (ClockTime{2024, 2, 29, 0, 30, 0}));
    // Every day of a span of years, one by one.
    uint64_t t = unix_of(2023, 1, 1, 0, 0, 0);
    ClockTime prev = civil_time_from_unix(t, 0);
    // 1098 steps from 2023-01-01 end on 2026-01-03, so the walk crosses 29 February 2024 and three
    // year ends.
    for (int i = 0; i < 3 * 366; ++i) {
        t += 86400;
        const ClockTime c = civil_time_from_unix(t, 0);
        const bool next_day = c.day == prev.day + 1 && c.month == prev.month && c.year == prev.year;
        const bool next_month = c.day == 1 && (c.month == prev.month + 1 || (c.month == 1 && c.year == prev.year + 1));
        EXPECT_TRUE(next_day || next_month) << clock_date_text(prev) << " -> " << clock_date_text(c);
        prev = c;
    }
}

TEST(Clock, CacheRebuildsOncePerSecond) {
    ClockCache cache;
    cache.refresh(100);
    EXPECT_EQ(cache.texts.utc_time, "00:01:40");
    // The marker survives a second refresh with the same time, which shows that the texts were not
    // rebuilt.
    cache.texts.utc_time = "kept";
    cache.refresh(100);
    EXPECT_EQ(cache.texts.utc_time, "kept");
    cache.refresh(101);
    EXPECT_EQ(cache.texts.utc_time, "00:01:41");
}

} // namespace
} // namespace orvalis
