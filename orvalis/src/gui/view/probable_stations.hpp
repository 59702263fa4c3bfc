#pragma once
// Decisions of the probable-stations list: the UTC heading, the on-air test
// of a schedule window, the nearby memories and the web search of a station.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

struct MemoryEntry;

// Whole seconds since 1970 from the system clock (0 before 1970).
uint64_t unix_seconds_now();

// "(UTC 09:05)" for the given second.
std::string utc_heading_suffix(uint64_t unix_seconds);
// hour x 100 + minute in UTC.
int utc_hhmm(uint64_t unix_seconds);

// A schedule window "1800-1900" (UTC, both ends included, may run across
// midnight) against now = hour x 100 + minute. Anything but two parts is off
// the air; a part that is not a number counts as 0.
bool station_on_air(std::string_view time_text, int now_hhmm);

// Memories within 2 kHz of hz, in list order.
std::vector<const MemoryEntry *> nearby_memories(const std::vector<MemoryEntry> &memories, uint64_t hz);

// Form encoding of a query: unreserved ASCII kept, space as +, every other
// byte %XX in upper-case hex.
std::string url_encode_query(std::string_view text);

// "Radio X 6175 kHz" for a name on 6 175 000 Hz.
std::string web_search_query(std::string_view name, uint64_t hz);
// The secure address of the public search engine for that query.
std::string web_search_url(std::string_view name, uint64_t hz);
inline constexpr std::string_view kWebSearchBase = "https://www.google.com/search?q=";

} // namespace orvalis
