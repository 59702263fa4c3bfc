/*
 * Takes one reading of the system clock, breaks it down into local calendar fields, and formats
 * such fields as date and time text.
 */
#include "config_records/local_clock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace pentrel {

LocalTime local_now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto since = now.time_since_epoch();
    // floor rounds down before 1970 too, where a cast would round towards zero: -0.3 s gives secs
    // -1 and ms 700.
    auto secs = floor<seconds>(since);
    auto ms = duration_cast<milliseconds>(since - secs).count();
    std::time_t tt = system_clock::to_time_t(time_point<system_clock, seconds>(secs));
    std::tm tm{};
    localtime_r(&tt, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(ms);
    return t;
}

std::string format_date_time(const LocalTime &t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

} // namespace pentrel
