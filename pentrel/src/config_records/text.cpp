/*
 * Trims white space and walks text that may hold broken UTF-8. The walks rest on utf8_length,
 * whose 0 means that no valid sequence starts here; the reading functions then step over one byte,
 * so their loops still advance, while valid_utf8 gives up. The trimming functions and first_chars
 * return views into the caller's text, which must outlive them.
 */
#include "config_records/text.hpp"

#include <cstdint>

namespace pentrel {
namespace {

// Length of the white-space character at the start of `s` (0 if none):
// ASCII blanks and the Unicode White_Space characters in UTF-8.
size_t space_at(std::string_view s) {
    if (s.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    auto is = [&](std::string_view seq) { return s.substr(0, seq.size()) == seq; };
    if (is("\xC2\x85") || is("\xC2\xA0")) return 2;
    if (is("\xE1\x9A\x80") || is("\xE2\x80\xA8") || is("\xE2\x80\xA9") || is("\xE2\x80\xAF") || is("\xE2\x81\x9F") ||
        is("\xE3\x80\x80"))
        return 3;
    if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80) {
        unsigned char d = static_cast<unsigned char>(s[2]);
        // E2 80 80 to E2 80 8A are the spaces U+2000 to U+200A.
        if (d >= 0x80 && d <= 0x8A) return 3;
    }
    return 0;
}

// Length of the white-space character that ends `s` (0 if none).
size_t space_before_end(std::string_view s) {
    // The match must fill the whole suffix: for a blank followed by x, n = 2 finds a blank of
    // length 1 and is refused.
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (space_at(s.substr(s.size() - n)) == n) return n;
    return 0;
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 when invalid.
size_t utf8_length(std::string_view s) {
    // Reads the first byte unchecked, so s must not be empty.
    unsigned char c = static_cast<unsigned char>(s[0]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07;
    } else {
        return 0;
    }
    if (len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char d = static_cast<unsigned char>(s[k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF. E0 80 AF decodes to 2F, below
    // 800, and so is invalid.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::string_view trim_start(std::string_view s) {
    while (size_t n = space_at(s))
        s.remove_prefix(n);
    return s;
}
std::string_view trim_end(std::string_view s) {
    while (size_t n = space_before_end(s))
        s.remove_suffix(n);
    return s;
}
std::string_view trim(std::string_view s) {
    return trim_end(trim_start(s));
}

uint32_t next_code_point(std::string_view s, size_t &i) {
    const size_t n = utf8_length(s.substr(i));
    if (n == 0) {
        ++i;
        return 0xFFFD;
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives its low bits, each later byte six more: E2 82 AC goes 02, 82, 20AC.
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_length(s.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string_view first_chars(std::string_view s, size_t n) {
    size_t i = 0;
    for (size_t k = 0; k < n && i < s.size(); ++k)
        next_code_point(s, i);
    return s.substr(0, i);
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n)
        next_code_point(s, i);
    return n;
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_length(s.substr(i));
        // One replacement per byte: a cut-off E2 82 yields two.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace pentrel
