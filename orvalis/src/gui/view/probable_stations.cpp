/*
 * Supplies the probable-stations list with its clock, matching and search text through free
 * functions that keep no state. station_on_air expects the hour x 100 + minute form that utc_hhmm
 * gives, and the heading is printed from the same number. The search address is built in two
 * steps: the plain query first, then its encoding behind the base address.
 */
#include "gui/view/probable_stations.hpp"

#include "database/memories_db.hpp"
#include "gui/view/band_plan.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace orvalis {

namespace {
// An unsigned decimal with an optional leading '+'; anything else reads as 0.
uint32_t schedule_number(std::string_view s) {
    // from_chars refuses a leading plus, so one is taken off here; a second one fails the digit
    // test and gives 0.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return 0;
    for (char c : s)
        if (c < '0' || c > '9') return 0;
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number above 4294967295 does not fit and also reads as 0.
    if (ec != std::errc{} || p != s.data() + s.size()) return 0;
    return v;
}
} // namespace

uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return s > 0 ? static_cast<uint64_t>(s) : 0;
}

int utc_hhmm(uint64_t unix_seconds) {
    // 32 700 s is hour 9, minute 5 of the day: 905.
    return static_cast<int>((unix_seconds / 3600) % 24) * 100 + static_cast<int>((unix_seconds / 60) % 60);
}

std::string utc_heading_suffix(uint64_t unix_seconds) {
    const int hhmm = utc_hhmm(unix_seconds);
    char buf[24];
    std::snprintf(buf, sizeof buf, " (UTC %02d:%02d)", hhmm / 100, hhmm % 100);
    return buf;
}

bool station_on_air(std::string_view time_text, int now_hhmm) {
    const size_t dash = time_text.find('-');
    if (dash == std::string_view::npos || time_text.find('-', dash + 1) != std::string_view::npos) return false;
    const int64_t start = schedule_number(time_text.substr(0, dash));
    const int64_t end = schedule_number(time_text.substr(dash + 1));
    const int64_t now = now_hhmm;
    // 2200-0200 holds at 2330 by the first test and at 0100 by the second.
    if (start > end) return now >= start || now <= end;
    return start <= now && now <= end;
}

std::vector<const MemoryEntry *> nearby_memories(const std::vector<MemoryEntry> &memories, uint64_t hz) {
    // The pointers lead into the caller's vector and dangle once it reallocates or dies.
    std::vector<const MemoryEntry *> out;
    for (const auto &m : memories)
        if (frequency_distance(m.frequency, hz) <= kNearbyHz) out.push_back(&m);
    return out;
}

std::string url_encode_query(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Unsigned, so that bytes from 128 up do not index kHex with a negative number.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string web_search_query(std::string_view name, uint64_t hz) {
    std::string q(name);
    q += ' ';
    // Whole kHz, cut off and not rounded: 6 175 999 Hz gives 6175.
    q += std::to_string(hz / 1000);
    q += " kHz";
    return q;
}

std::string web_search_url(std::string_view name, uint64_t hz) {
    return std::string(kWebSearchBase) + url_encode_query(web_search_query(name, hz));
}

} // namespace orvalis
