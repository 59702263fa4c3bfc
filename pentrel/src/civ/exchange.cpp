#include "civ/exchange.hpp"

#include <algorithm>

namespace pentrel {
namespace {

// Next code point of `s` at `i` (advances i); an invalid byte counts as one
// character that maps to a blank.
uint32_t next_char(std::string_view s, size_t &i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    i += len;
    return cp;
}

char fold(uint32_t cp) {
    switch (cp) {
    case U'À':
    case U'Â':
    case U'Ä': return 'A';
    case U'Ç': return 'C';
    case U'È':
    case U'É':
    case U'Ê':
    case U'Ë': return 'E';
    case U'Î':
    case U'Ï': return 'I';
    case U'Ô':
    case U'Ö': return 'O';
    case U'Ù':
    case U'Û':
    case U'Ü': return 'U';
    case U'à':
    case U'â':
    case U'ä': return 'a';
    case U'ç': return 'c';
    case U'è':
    case U'é':
    case U'ê':
    case U'ë': return 'e';
    case U'î':
    case U'ï': return 'i';
    case U'ô':
    case U'ö': return 'o';
    case U'ù':
    case U'û':
    case U'ü': return 'u';
    default: return cp >= 0x20 && cp <= 0x7E ? static_cast<char>(cp) : ' ';
    }
}

bool blank(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

} // namespace

std::string radio_text(std::string_view utf8, size_t max_chars) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size() && out.size() < max_chars)
        out += fold(next_char(utf8, i));
    return out;
}

std::string radio_field(std::string_view utf8, size_t width) {
    std::string out = radio_text(utf8, width);
    out.resize(width, ' ');
    return out;
}

std::string printable_trimmed(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes)
        if (b >= 0x20 && b <= 0x7E) out += static_cast<char>(b);
    auto first = std::find_if_not(out.begin(), out.end(), blank);
    auto last = std::find_if_not(out.rbegin(), out.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

uint8_t bcd_capped(unsigned value) {
    return to_bcd(std::min(value, 99u));
}

} // namespace pentrel
