#pragma once
// Visual styles of the windows: one style for every window, which a window
// may replace with its own.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

namespace plat::gui::detail {

struct StyleBook {
    std::optional<ImGuiStyle> shared;
    unsigned generation = 0;
};

struct WindowStyle {
    std::optional<ImGuiStyle> own;
    unsigned seen = 0;

    // Brings the context's style up to date as its frame begins.
    void refresh(ImGuiContext *ctx, const StyleBook &book) {
        if (own || !book.shared || seen == book.generation) return;
        ctx->Style = *book.shared;
        seen = book.generation;
    }
};

} // namespace plat::gui::detail
