/*
 * Converts between typed frequency text and whole Hz, keeping no state. The parser reduces the
 * text to digits and stops, splits it at the stops and lets the number of groups choose the
 * reading. The helpers return nothing instead of wrapping, and the parser turns that into an error
 * text.
 */
#include "ui/mod/frequency.hpp"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pentrel::ui {
namespace {

// Decimal digits only; nothing for an empty text or a value beyond 64 bits.
std::optional<uint64_t> read_u64(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) {
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Checked before the multiplication because unsigned overflow wraps silently; with floor
        // division this is exactly the condition v * 10 + d <= UINT64_MAX.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// a * weight + b, nothing when it leaves 64 bits.
std::optional<uint64_t> weighted_add(uint64_t a, uint64_t weight, uint64_t b) {
    // `weight` is a divisor here, so it must not be 0.
    if (a > UINT64_MAX / weight) return std::nullopt;
    const uint64_t m = a * weight;
    if (m > UINT64_MAX - b) return std::nullopt;
    return m + b;
}

plat::Error fail(const char *text) {
    return plat::make_error(text);
}

} // namespace

plat::Result<uint64_t> parse_frequency_mhz_text(std::string_view text) {
    // Non-ASCII characters are multi-byte sequences of bytes >= 80h, so a
    // byte walk keeps exactly the ASCII digits and stops.
    std::string cleaned;
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '.') cleaned += c;
    if (cleaned.empty()) return fail("Entrée vide");

    std::vector<std::string_view> groups;
    std::string_view rest(cleaned);
    for (;;) {
        const size_t dot = rest.find('.');
        // Without a stop, `dot` is npos and substr takes all that remains. "14." yields "14" and
        // an empty second group.
        groups.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }

    if (groups.size() == 1) {
        auto v = read_u64(groups[0]);
        if (!v) return fail("Nombre invalide");
        // "14" gives 14000000 and "100000" stays 100000 Hz. The largest product, 99999 * 1000000,
        // is far below the 64-bit limit.
        return *v < 100000 ? *v * 1'000'000 : *v;
    }
    if (groups.size() == 2) {
        auto mhz = read_u64(groups[0]);
        if (!mhz) return fail("MHz invalide");
        // "14.074" has the fraction "074", padded to "074000", so 74000 Hz are added. Six digits
        // always parse, which is why the result is dereferenced unchecked; "14." therefore reads
        // as 14 MHz.
        std::string fraction(groups[1].substr(0, 6));
        fraction.resize(6, '0');
        auto sum = weighted_add(*mhz, 1'000'000, *read_u64(fraction));
        if (!sum) return fail("MHz invalide");
        return *sum;
    }
    if (groups.size() == 3) {
        auto mhz = read_u64(groups[0]);
        if (!mhz) return fail("MHz invalide");
        auto khz = read_u64(groups[1]);
        if (!khz) return fail("kHz invalide");
        auto hz = read_u64(groups[2]);
        if (!hz) return fail("Hz invalide");
        // Groups may exceed 999 and carry over: "14.1500.0" gives 15500000.
        auto k = weighted_add(*khz, 1'000, *hz);
        auto sum = k ? weighted_add(*mhz, 1'000'000, *k) : std::nullopt;
        if (!sum) return fail("MHz invalide");
        return *sum;
    }
    return fail("Format incorrect (ex: 14.074.000 ou 14.074)");
}

std::string frequency_text(uint64_t hz) {
    char b[40];
    std::snprintf(b, sizeof b, "%02" PRIu64 ".%03" PRIu64 ".%03" PRIu64 " Hz", hz / 1'000'000, hz % 1'000'000 / 1'000,
                  hz % 1'000);
    return b;
}

} // namespace pentrel::ui
