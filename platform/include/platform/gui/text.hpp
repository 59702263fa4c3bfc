#pragma once
// Display texts on their way into ImGui. Dear ImGui 1.86 has 16-bit
// characters, so every emoji of the programs' texts that lies above U+FFFF
// (and every emoji sequence, such as a flag or a symbol with U+FE0F) gets a
// private-use code point whose glyph the font atlas rasterises in colour from
// the emoji font. The conversion maps those sequences and drops variation
// selectors; the texts themselves stay exact in data and files. Native window
// titles take the texts as written.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat::gui {

// The display form of a UTF-8 text.
std::string text(std::string_view utf8);

// The display form as a NUL-terminated text for ImGui calls; it stays valid
// until the next frame of the GUI thread begins (each thread keeps its own).
const char *label(std::string_view utf8);

// The text a display form stands for: each private-use code point of the
// table becomes its emoji again (with U+FE0F where the emoji needs it to show
// in colour). Text fields edit the display form and store this.
std::string source_text(std::string_view display);

// ImGui::TextUnformatted of the display form (never a format string).
void show_text(std::string_view utf8);
// The width ImGui gives the display form in the current font; no copy
// where the text needs no conversion, and no label kept for the frame.
float text_width(std::string_view utf8);

// One emoji sequence of the table and the private-use code point it displays as.
struct EmojiMapping {
    std::u32string sequence; // without variation selectors
    char32_t display = 0;    // in U+E000..U+F8FF
};
// Every sequence that gets a private-use code point.
std::span<const EmojiMapping> emoji_mappings();
// Emoji of the Basic Multilingual Plane drawn at their own code point from the
// emoji font when the text font lacks them (⏰ ⏳ ✅ ❌ …).
std::span<const char32_t> bmp_emoji();

// Decodes UTF-8 (invalid bytes become U+FFFD).
std::u32string decode_utf8(std::string_view utf8);
std::string encode_utf8(std::u32string_view text);

} // namespace plat::gui
