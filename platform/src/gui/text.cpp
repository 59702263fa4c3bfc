// Display form of texts: emoji above U+FFFF and emoji sequences become
// private-use code points that the font atlas draws in colour.
#include "platform/gui/text.hpp"

#include "text_internal.hpp"

#include <imgui.h>

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace plat::gui {
namespace {

constexpr char32_t first_private = 0xE000;

// Emoji of the programs' texts and of the usual desk and tool vocabulary.
// Astral entries map alone; a single entry of the Basic Multilingual Plane maps
// only when U+FE0F follows it (its plain form stays a text glyph).
const char32_t *const sequences[] = {
    // radio, audio, links
    U"\U0001F4FB",
    U"\U0001F4E1",
    U"\U0001F4F6",
    U"\U0001F399",
    U"\U0001F39A",
    U"\U0001F39B",
    U"\U0001F3A4",
    U"\U0001F3A7",
    U"\U0001F50A",
    U"\U0001F509",
    U"\U0001F508",
    U"\U0001F507",
    U"\U0001F4E2",
    U"\U0001F514",
    U"\U0001F515",
    U"\U0001F3B5",
    U"\U0001F3B6",
    U"\U0001F50C",
    U"\U0001F50B",
    U"\U0001F4DE",
    U"\U0001F4F1",
    U"\U0001F4E0",
    // state and signals
    U"\U0001F7E2",
    U"\U0001F534",
    U"\U0001F7E0",
    U"\U0001F7E1",
    U"\U0001F535",
    U"\U0001F7E3",
    U"\U0001F7E4",
    U"\U0001F7E5",
    U"\U0001F7E7",
    U"\U0001F7E8",
    U"\U0001F7E9",
    U"\U0001F7E6",
    U"\U0001F518",
    U"\U0001F6D1",
    U"\U0001F6A8",
    U"\U0001F525",
    U"\U0001F4A1",
    U"\U0001F680",
    U"\U0001F3AF",
    U"\U0001F512",
    U"\U0001F513",
    U"\U0001F6E1",
    U"\U0001F6E0",
    U"\U0001F527",
    U"\U0001F528",
    U"\U0001F9F9",
    U"\U0001F9EA",
    U"\U0001F9ED",
    U"\U0001F4CC",
    U"\U0001F4CE",
    U"\U0001F517",
    U"\U0001F4A4",
    U"\U0001F4AC",
    U"\U0001F440",
    U"\U0001F44D",
    U"\U0001F44E",
    U"\U0001F44B",
    U"\U0001F389",
    U"\U0001F3C1",
    // files and data
    U"\U0001F4C1",
    U"\U0001F4C2",
    U"\U0001F4C4",
    U"\U0001F4C3",
    U"\U0001F4DD",
    U"\U0001F4CB",
    U"\U0001F4CA",
    U"\U0001F4C8",
    U"\U0001F4C9",
    U"\U0001F4D0",
    U"\U0001F4CF",
    U"\U0001F4D5",
    U"\U0001F4D6",
    U"\U0001F4D7",
    U"\U0001F4D8",
    U"\U0001F4D9",
    U"\U0001F4DA",
    U"\U0001F4DC",
    U"\U0001F4E4",
    U"\U0001F4E5",
    U"\U0001F4E6",
    U"\U0001F4E7",
    U"\U0001F4E8",
    U"\U0001F4E9",
    U"\U0001F4BE",
    U"\U0001F4BF",
    U"\U0001F4C0",
    U"\U0001F5C2",
    U"\U0001F5C3",
    U"\U0001F5C4",
    U"\U0001F5D1",
    U"\U0001F5D2",
    U"\U0001F5D3",
    U"\U0001F4C5",
    U"\U0001F4C6",
    U"\U0001F50D",
    U"\U0001F50E",
    U"\U0001F504",
    U"\U0001F503",
    U"\U0001F501",
    U"\U0001F502",
    U"\U0001F500",
    U"\U0001F519",
    U"\U0001F51C",
    U"\U0001F195",
    U"\U0001F197",
    U"\U0001F196",
    U"\U0001F198",
    // computers, people, places, time
    U"\U0001F5A5",
    U"\U0001F4BB",
    U"\U0001F5A8",
    U"\U0001F5B1",
    U"\U0001F464",
    U"\U0001F465",
    U"\U0001F310",
    U"\U0001F30D",
    U"\U0001F30E",
    U"\U0001F30F",
    U"\U0001F5FA",
    U"\U0001F3E0",
    U"\U0001F3A8",
    U"\U0001F3AE",
    U"\U0001F4FA",
    U"\U0001F4F7",
    U"\U0001F319",
    U"\U0001F31E",
    U"\U0001F308",
    U"\U0001F550",
    U"\U0001F551",
    U"\U0001F552",
    U"\U0001F553",
    U"\U0001F554",
    U"\U0001F555",
    U"\U0001F556",
    U"\U0001F557",
    U"\U0001F558",
    U"\U0001F559",
    U"\U0001F55A",
    U"\U0001F55B",
    U"\U0001F55C",
    U"\U0001F55D",
    U"\U0001F55E",
    U"\U0001F55F",
    U"\U0001F560",
    U"\U0001F561",
    U"\U0001F562",
    U"\U0001F563",
    U"\U0001F564",
    U"\U0001F565",
    U"\U0001F566",
    U"\U0001F567",
    U"\U0001F570",
    // flags (regional indicator pairs)
    U"\U0001F1EB\U0001F1F7",
    U"\U0001F1EC\U0001F1E7",
    U"\U0001F1FA\U0001F1F8",
    U"\U0001F1E9\U0001F1EA",
    U"\U0001F1EA\U0001F1F8",
    U"\U0001F1EE\U0001F1F9",
    U"\U0001F1F7\U0001F1FA",
    U"\U0001F1E7\U0001F1EA",
    U"\U0001F1E8\U0001F1ED",
    U"\U0001F1E8\U0001F1E6",
    U"\U0001F1EA\U0001F1FA",
    U"\U0001F1EF\U0001F1F5",
    U"\U0001F1FA\U0001F1E6",
    U"\U0001F1F5\U0001F1F1",
    U"\U0001F1F3\U0001F1F1",
    U"\U0001F1F5\U0001F1F9",
    // text symbols asked in emoji form with U+FE0F
    U"\u26A0",
    U"\u2699",
    U"\u2708",
    U"\u2709",
    U"\u270F",
    U"\u2716",
    U"\u2714",
    U"\u25B6",
    U"\u25C0",
    U"\u2611",
    U"\u2139",
    U"\u267B",
    U"\u2B06",
    U"\u2B07",
    U"\u2B05",
    U"\u27A1",
    U"\u2194",
    U"\u2195",
    U"\u21A9",
    U"\u21AA",
    U"\u2702",
    U"\u2600",
    U"\u2601",
    U"\u260E",
    U"\u2764",
    U"\u2733",
    U"\u203C",
    U"\u2049",
    U"\u23F9",
    U"\u23FA",
    U"\u23F8",
    U"\u23F1",
    U"\u23F2",
    U"\u23ED",
    U"\u23EE",
    U"\u23EF",
    U"\u2328",
    U"\u25AA",
    U"\u25AB",
    // a regional indicator outside a known flag shows as its boxed letter
    U"\U0001F1E6",
    U"\U0001F1E7",
    U"\U0001F1E8",
    U"\U0001F1E9",
    U"\U0001F1EA",
    U"\U0001F1EB",
    U"\U0001F1EC",
    U"\U0001F1ED",
    U"\U0001F1EE",
    U"\U0001F1EF",
    U"\U0001F1F0",
    U"\U0001F1F1",
    U"\U0001F1F2",
    U"\U0001F1F3",
    U"\U0001F1F4",
    U"\U0001F1F5",
    U"\U0001F1F6",
    U"\U0001F1F7",
    U"\U0001F1F8",
    U"\U0001F1F9",
    U"\U0001F1FA",
    U"\U0001F1FB",
    U"\U0001F1FC",
    U"\U0001F1FD",
    U"\U0001F1FE",
    U"\U0001F1FF",
};

// Emoji of the Basic Multilingual Plane that the atlas draws in colour at
// their own code point: those shown as emoji by default, and those the text
// fonts lack (the atlas checks each font).
const char32_t bmp_list[] = {
    0x231A, 0x231B, 0x23E9, 0x23EA, 0x23EB, 0x23EC, 0x23ED, 0x23EE, 0x23EF, 0x23F0, 0x23F1, 0x23F2, 0x23F3, 0x23F8,
    0x23F9, 0x23FA, 0x25FD, 0x25FE, 0x2614, 0x2615, 0x267F, 0x2693, 0x26A1, 0x26AA, 0x26AB, 0x26BD, 0x26BE, 0x26C4,
    0x26C5, 0x26CE, 0x26D4, 0x26EA, 0x26F2, 0x26F3, 0x26F5, 0x26FA, 0x26FD, 0x2705, 0x270A, 0x270B, 0x2728, 0x274C,
    0x274E, 0x2753, 0x2754, 0x2755, 0x2757, 0x2795, 0x2796, 0x2797, 0x27B0, 0x27BF, 0x2B1B, 0x2B1C, 0x2B50, 0x2B55,
};

struct Table {
    std::vector<EmojiMapping> mappings;
    // first code point -> indices of the sequences starting with it, longest first
    std::unordered_map<char32_t, std::vector<std::size_t>> by_first;

    Table() {
        for (const char32_t *s : sequences) {
            EmojiMapping m;
            m.sequence = s;
            m.display = first_private + char32_t(mappings.size());
            mappings.push_back(std::move(m));
        }
        for (std::size_t i = 0; i < mappings.size(); ++i)
            by_first[mappings[i].sequence[0]].push_back(i);
        for (auto &[cp, list] : by_first)
            std::sort(list.begin(), list.end(), [this](std::size_t a, std::size_t b) {
                return mappings[a].sequence.size() > mappings[b].sequence.size();
            });
    }
};

const Table &table() {
    static const Table t;
    return t;
}

bool is_selector(char32_t c) {
    return c == 0xFE0F || c == 0xFE0E;
}
bool is_dropped(char32_t c) {
    return is_selector(c) || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF);
}

void append_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Texts without any byte that could start an emoji or a selector go through untouched.
bool needs_conversion(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b >= 0xE2) return true; // U+2000 and above
    }
    return false;
}

struct LabelArena {
    std::deque<std::string> texts;
    bool framed = false; // a thread that runs frames frees its labels as each frame begins
};
thread_local LabelArena arena;

} // namespace

std::span<const EmojiMapping> emoji_mappings() {
    return table().mappings;
}
std::span<const char32_t> bmp_emoji() {
    return bmp_list;
}

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (n & 0x3F);
        }
        static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || c < min_for_len[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += c;
        i += len;
    }
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        append_utf8(out, c);
    return out;
}

std::string text(std::string_view utf8) {
    if (!needs_conversion(utf8)) return std::string(utf8);
    const Table &t = table();
    std::u32string in = decode_utf8(utf8);
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < in.size()) {
        char32_t c = in[i];
        if (is_dropped(c)) {
            ++i;
            continue;
        }
        bool mapped = false;
        if (auto it = t.by_first.find(c); it != t.by_first.end()) {
            for (std::size_t idx : it->second) {
                const std::u32string &seq = t.mappings[idx].sequence;
                // match the sequence, letting selectors stand between its code points
                std::size_t j = i, k = 0;
                while (k < seq.size() && j < in.size()) {
                    if (k > 0 && is_selector(in[j])) {
                        ++j;
                        continue;
                    }
                    if (in[j] != seq[k]) break;
                    ++j;
                    ++k;
                }
                if (k != seq.size()) continue;
                bool bmp_single = seq.size() == 1 && seq[0] < 0x10000;
                if (bmp_single) {
                    if (j >= in.size() || in[j] != 0xFE0F) continue;
                }
                append_utf8(out, t.mappings[idx].display);
                i = j;
                mapped = true;
                break;
            }
        }
        if (mapped) continue;
        append_utf8(out, c);
        ++i;
    }
    return out;
}

std::string source_text(std::string_view display) {
    if (!needs_conversion(display)) return std::string(display);
    const Table &t = table();
    std::string out;
    out.reserve(display.size() + 8);
    for (char32_t c : decode_utf8(display)) {
        if (c < first_private || c >= first_private + t.mappings.size()) {
            append_utf8(out, c);
            continue;
        }
        const std::u32string &seq = t.mappings[c - first_private].sequence;
        for (char32_t s : seq)
            append_utf8(out, s);
        // A single emoji of the Basic Multilingual Plane is mapped only with its selector.
        if (seq.size() == 1 && seq[0] < 0x10000) append_utf8(out, 0xFE0F);
    }
    return out;
}

const char *label(std::string_view utf8) {
    // A thread that never begins a frame would keep every label: bound it there
    // (a frame's own labels must all stay valid until the next frame).
    if (!arena.framed && arena.texts.size() > 65536) arena.texts.clear();
    arena.texts.push_back(text(utf8));
    return arena.texts.back().c_str();
}

void show_text(std::string_view utf8) {
    if (!needs_conversion(utf8)) { // most texts: shown as they are, without a copy
        ImGui::TextUnformatted(utf8.data(), utf8.data() + utf8.size());
        return;
    }
    std::string s = text(utf8);
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
}

float text_width(std::string_view utf8) {
    if (!needs_conversion(utf8)) return ImGui::CalcTextSize(utf8.data(), utf8.data() + utf8.size()).x;
    const std::string s = text(utf8);
    return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
}

namespace detail {
void begin_label_frame() {
    arena.texts.clear();
    arena.framed = true;
}
} // namespace detail

} // namespace plat::gui
