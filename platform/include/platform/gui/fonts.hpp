#pragma once
// The shared fonts: DejaVu Sans (regular, bold, oblique) and DejaVu Sans Mono,
// each baked at a list of sizes into the one font atlas that every window
// shares, with French, Cyrillic, arrows and symbols, and the colour emoji of
// the programs' texts (see text.hpp).
#include <imgui.h>

#include <string>
#include <vector>

namespace plat::gui {

enum class FontFamily { Sans, SansBold, SansItalic, Mono };

struct FontOptions {
    float default_size = 13.0f; // the Sans size every window starts with
    std::vector<float> sans_sizes{9, 10, 11, 12, 13, 14, 16, 18, 22, 28, 36};
    std::vector<float> bold_sizes{12, 13, 14};
    std::vector<float> italic_sizes{11, 12, 13};
    std::vector<float> mono_sizes{9, 10, 11, 12, 13, 14, 36};
    std::string dejavu_dir = "/usr/share/fonts/truetype/dejavu";
    std::string emoji_font = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
};

// The baked font of the family nearest to size, from the atlas of the current
// ImGui context (its default font when the atlas was not built by this module).
ImFont *font(FontFamily family, float size);

// Pushes a font for the scope's lifetime.
class FontScope {
public:
    FontScope(FontFamily family, float size) { ImGui::PushFont(font(family, size)); }
    ~FontScope() { ImGui::PopFont(); }
    FontScope(const FontScope &) = delete;
    FontScope &operator=(const FontScope &) = delete;
};

} // namespace plat::gui
