#pragma once
// The shared font atlas, for the host and the harness.
#include "platform/gui/fonts.hpp"
#include "platform/result.hpp"

#include <cstddef>
#include <functional>

struct ImFontBuilderIO;

namespace plat::gui::detail {

// The atlas built for these options: built once per process and per distinct
// options, never freed (every ImGui context of the process may point at it).
// Its pixels are RGBA32; the renderer uploads them and sets the texture id.
// Safe to call from any thread while no thread uses ImGui.
Result<ImFontAtlas *> shared_atlas(const FontOptions &options);

// Frees the pixels of a shared atlas (the bulk of its memory) once a texture
// holds them. shared_atlas and GetTexDataAsRGBA32 build them again, the same.
void release_pixels(ImFontAtlas *atlas);

// The font every window starts with.
ImFont *default_font(ImFontAtlas *atlas);

// ImGui's FreeType builder, glyph for glyph, with the fonts rasterised on
// several threads and the pixels written as RGBA32 at once. Glyphs of the same
// picture share one rectangle, and so do custom font glyph rectangles of one
// code point and size, which must hold the same picture. Falls back to ImGui's
// own builder for the flags it does not mirror (colour, bitmap, monochrome).
const ImFontBuilderIO *threaded_freetype_builder();

// How many threads run_parallel uses: most of the machine's cores.
unsigned worker_count();

// Runs body(task, worker) for every task below count on up to worker_count()
// threads, the caller's among them; worker is below worker_count(), and no
// two bodies run at once with the same worker. An exception from a body is
// rethrown here once every thread has stopped. Bodies must not use ImGui.
void run_parallel(std::size_t count, const std::function<void(std::size_t task, unsigned worker)> &body);

} // namespace plat::gui::detail
