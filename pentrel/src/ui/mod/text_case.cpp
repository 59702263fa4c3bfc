/*
 * Lowers UTF-8 text one character at a time through the C library's one-to-one mapping, and raises
 * it as a whole string through ICU, which may lengthen it. lower_case is append_lower into a fresh
 * string.
 */
#include "ui/mod/text_case.hpp"

#include "platform/gui/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace pentrel::ui {
namespace {

// Opened on first use and kept from then on. Null when neither locale is installed; append_lower
// then leaves non-ASCII characters unchanged.
locale_t utf8_ctype() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

} // namespace

// ASCII byte by byte, other characters through the C library's Unicode table.
void append_lower(std::string_view utf8, std::string &out) {
    locale_t loc = utf8_ctype();
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
            ++i;
            continue;
        }
        // One UTF-8 sequence; a malformed one is copied as it is.
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A stray continuation byte has n = 1 and a sequence cut by the end fails the size test:
        // one byte is copied and decoding resumes at the next. É, bytes C3 89, gives 3 << 6 | 9 =
        // 0xC9, lowered to 0xE9.
        bool whole = n > 1 && i + n <= utf8.size();
        char32_t u = n == 4 ? c & 0x07 : n == 3 ? c & 0x0F : c & 0x1F;
        for (size_t k = 1; whole && k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            whole = (cc & 0xC0) == 0x80;
            u = (u << 6) | (cc & 0x3F);
        }
        if (!whole) {
            out += utf8[i++];
            continue;
        }
        const char32_t lower = loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(u), loc)) : u;
        if (lower == u)
            out.append(utf8.substr(i, n));
        else
            out += plat::gui::encode_utf8(std::u32string_view(&lower, 1));
        i += n;
    }
}

std::string lower_case(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    append_lower(utf8, out);
    return out;
}

std::string upper_case(std::string_view utf8) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    std::string out;
    // The root locale keeps the result independent of the user's language.
    u.toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

} // namespace pentrel::ui
