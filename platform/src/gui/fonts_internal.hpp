#pragma once
// The shared font atlas, for the host and the harness.
#include "platform/gui/fonts.hpp"
#include "platform/result.hpp"

namespace plat::gui::detail {

// The atlas built for these options: built once per process and per distinct
// options, never freed (every ImGui context of the process may point at it).
// Its pixels are RGBA32; the renderer uploads them and sets the texture id.
Result<ImFontAtlas *> shared_atlas(const FontOptions &options);

// The font every window starts with.
ImFont *default_font(ImFontAtlas *atlas);

} // namespace plat::gui::detail
