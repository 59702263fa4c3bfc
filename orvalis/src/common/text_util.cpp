/*
 * Validates, repairs and trims UTF-8 text, reads numbers strictly, and does arithmetic that clamps
 * instead of wrapping. One sequence decoder underlies validation, repair and trimming, so they
 * agree on what is well formed. The signed integer reader builds on the unsigned one, adding sign
 * and range checks. The functions share no state and ignore the locale; trimming returns a view
 * into the caller's text, which must outlive it.
 */
#include "common/text_util.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace orvalis {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 with `bad` set to the
// length of the maximal invalid subpart to replace.
size_t utf8_sequence(std::string_view s, size_t i, size_t &bad) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    const uint8_t c = b(0);
    if (c < 0x80) return 1;
    size_t need;
    // Bounds of the second byte only; later bytes may span 80 to BF. The lead bytes below narrow
    // them to keep out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or anything from F5 up can start no sequence and is
        // replaced alone.
        bad = 1;
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        const uint8_t l = (k == 1) ? lo : 0x80;
        const uint8_t h = (k == 1) ? hi : 0xBF;
        if (i + k >= s.size() || b(k) < l || b(k) > h) {
            // The k bytes before the mismatch form one bad part, and the mismatching byte is
            // examined again. In E2 82 41, k is 2, so E2 82 is replaced once and the "A" survives.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

// Code point at s[i] of a valid sequence of length n.
uint32_t code_point(std::string_view s, size_t i, size_t n) {
    const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i + k])); };
    switch (n) {
    case 1: return b(0);
    // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool is_white_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t bad = 0;
        const size_t n = utf8_sequence(s, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t bad = 0;
        const size_t n = utf8_sequence(s, i, bad);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            // `bad` is at least 1 whenever n is 0, so the loop moves forward.
            i += bad;
        }
    }
    return out;
}

std::string_view trim_ws(std::string_view s) {
    // Leading: decode forward.
    size_t start = 0;
    while (start < s.size()) {
        size_t bad = 0;
        const size_t n = utf8_sequence(s, start, bad);
        // An invalid byte ends the trimming and stays in the result.
        if (n == 0 || !is_white_space(code_point(s, start, n))) break;
        start += n;
    }
    // Trailing: step back over continuation bytes to the lead byte.
    size_t end = s.size();
    while (end > start) {
        size_t lead = end - 1;
        // A sequence has at most four bytes, so three steps back are enough; stopping at `start`
        // keeps the leading part untouched.
        while (lead > start && (static_cast<uint8_t>(s[lead]) & 0xC0) == 0x80 && end - lead < 4)
            --lead;
        size_t bad = 0;
        const size_t n = utf8_sequence(s, lead, bad);
        // The sequence must end exactly at `end`. For a space followed by a stray 0x80, the
        // decoder returns 1 at the space while two bytes remain, so nothing is cut.
        if (n == 0 || lead + n != end || !is_white_space(code_point(s, lead, n))) break;
        end = lead;
    }
    return s.substr(start, end - start);
}

std::optional<double> parse_decimal(std::string_view s) {
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    if (iequals(body, "inf") || iequals(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // Only digits, one point and an exponent from here on.
    const char c0 = body[0];
    // from_chars would itself take a minus sign or a form like "nan(1)"; this check rejects those,
    // and a second sign as in "+-5".
    if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) return std::nullopt;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // from_chars succeeds on a matching prefix, so "7.5x" would otherwise read as 7.5.
    if (ptr != body.data() + body.size()) return std::nullopt;
    // from_chars leaves v unchanged here, so the exponent's sign picks the result: "1e999" gives
    // infinity and "1e-999" gives 0.
    if (ec == std::errc::result_out_of_range) {
        const auto e = body.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t max) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (const char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Digits too many for 64 bits show up in `ec`; a value that fits is then held against max, so
    // "256" with max 255 gives none.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

std::optional<int64_t> parse_signed(std::string_view s, int64_t min, int64_t max) {
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    // The magnitude of the lowest value is one more than the highest.
    const auto magnitude = parse_unsigned(s, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1);
    // parse_unsigned accepts a leading '+', so "-+5" has to be refused here. A present magnitude
    // implies that s is not empty.
    if (!magnitude || (negative && s[0] == '+')) return std::nullopt;
    if (!negative && *magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    // Negation is done unsigned: for 2^63, 0 - 2^63 wraps to 2^63 and converts to the lowest
    // int64_t, where negating a signed value would overflow.
    const int64_t v = negative ? static_cast<int64_t>(0 - *magnitude) : static_cast<int64_t>(*magnitude);
    if (v < min || v > max) return std::nullopt;
    return v;
}

uint64_t khz_to_hz(double khz) {
    // Written as a negated test so that NaN, which fails every comparison, also gives 0.
    if (!(khz > 0)) return 0;
    const double hz = std::round(khz * 1000.0);
    // 2^64 is the first double above the 64-bit range.
    if (hz >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(hz);
}

uint64_t saturating_sub(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}
uint64_t saturating_add(uint64_t a, uint64_t b) {
    // Compares against max - b because a + b could already have wrapped: with a = max - 1 and b =
    // 5 the result is max.
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

} // namespace orvalis
