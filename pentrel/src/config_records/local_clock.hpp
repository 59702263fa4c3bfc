#pragma once
// The PC's local wall-clock time, broken down, with a source that tests replace.
#include <functional>
#include <string>

namespace pentrel {

struct LocalTime {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0; // 0..999, cut, not rounded
};

using LocalClock = std::function<LocalTime()>;

// Reads the system clock once in the local time zone.
LocalTime local_now();

// "%Y-%m-%d %H:%M:%S"
std::string format_date_time(const LocalTime &t);

} // namespace pentrel
