#pragma once
// UTC and Central European civil time from the Unix second, by the EU
// summer-time rule and never the computer's own time zone.
#include <cstdint>
#include <mutex>
#include <string>

namespace orvalis {

struct ClockTime {
    int32_t year = 1970;
    int32_t month = 1; // 1-12
    int32_t day = 1;   // 1-31
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;

    friend bool operator==(const ClockTime &, const ClockTime &) = default;
};

// The Gregorian date and time of unix_seconds + offset_hours x 3600.
ClockTime civil_time_from_unix(uint64_t unix_seconds, uint32_t offset_hours);

// Day of the last Sunday of March and of October of year y.
int32_t last_sunday_of_march(int32_t y);
int32_t last_sunday_of_october(int32_t y);

// Summer time (CEST) runs from 01:00 UTC on the last Sunday of March to
// 01:00 UTC on the last Sunday of October; utc is the UTC time.
bool central_european_summer(const ClockTime &utc);

// 09:05:07 and 2026-03-29.
std::string clock_time_text(const ClockTime &t);
std::string clock_date_text(const ClockTime &t);

// The four texts of one second, kept process-wide and rebuilt once a second.
struct ClockTexts {
    bool built = false;
    uint64_t second = 0;
    std::string utc_time, civil_time, utc_date, civil_date;
    bool summer = false;
};
ClockTexts build_clock_texts(uint64_t unix_seconds);

// The cache the clock window draws from, with its lock.
struct ClockCache {
    std::mutex lock;
    ClockTexts texts;
    // Rebuilds the texts when they were built for another second.
    void refresh(uint64_t unix_seconds);
};
ClockCache &clock_cache();

} // namespace orvalis
