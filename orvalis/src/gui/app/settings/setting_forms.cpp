/*
 * Converts settings values to and from the texts kept in the settings table. Writers and readers
 * must agree: flag_text gives the "1" that SettingsReader::flag looks for, and float_text a
 * decimal that parse_float takes back. The typed reader methods share find, which tells a missing
 * key from a present text, and then settle what a malformed text becomes.
 */
#include "gui/app/settings/setting_forms.hpp"

#include "common/desk_types.hpp"

#include <charconv>
#include <cmath>

namespace orvalis {

std::string flag_text(bool on) {
    return on ? "1" : "0";
}

// A finite float in fixed form takes about 50 characters at most, the longest being tiny values
// with some 45 decimals, so the buffer does not run out and r.ec is not looked at.
std::string float_text(float v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::optional<float> parse_float(std::string_view s) {
    bool negative = false;
    // from_chars accepts no leading plus, so the sign is taken off by hand. The next check then
    // refuses a second one, as in "+-5".
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Digits or a point only: the words for infinity and not-a-number are refused.
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return std::nullopt;
    float v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // The whole text must be used up: "12 dB" stops at the space and is refused.
    if (r.ptr != s.data() + s.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Too small reads as zero; too large would be infinite.
        const auto e = s.find_first_of("eE");
        // Both ends of the range give the same error code, so the sign of the exponent tells them
        // apart: 1e-60 becomes 0 and 1e60 is refused.
        if (e == std::string_view::npos || e + 1 >= s.size() || s[e + 1] != '-') return std::nullopt;
        v = 0;
    } else if (r.ec != std::errc() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// The pointer leads into the map the reader refers to and lasts only as long as that entry.
const std::string *SettingsReader::find(const std::string &key) const {
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
}

bool SettingsReader::flag(const std::string &key, bool def) const {
    const auto *v = find(key);
    return v ? *v == "1" : def;
}

// The casts in u8, u16 and u32 keep the value only because max bounds what is parsed and def
// already comes from the narrow type.
uint64_t SettingsReader::unsigned_of(const std::string &key, uint64_t def, uint64_t max) const {
    const auto *v = find(key);
    if (!v) return def;
    return parse_unsigned(*v, max).value_or(def);
}

float SettingsReader::f32(const std::string &key, float def) const {
    const auto *v = find(key);
    if (!v) return def;
    return parse_float(*v).value_or(def);
}

std::string SettingsReader::text(const std::string &key, const std::string &def) const {
    const auto *v = find(key);
    return v ? *v : def;
}

Mode SettingsReader::mode(const std::string &key, Mode def) const {
    const auto *v = find(key);
    return v ? mode_from_text(*v) : def;
}

} // namespace orvalis
