#pragma once
// The tool's whole window drawn in the headless harness at its start size,
// 1280 x 840, with its fonts and style: a benchmark times one frame each.
#include "platform/gui/harness.hpp"
#include "ui/app/config_app.hpp"
#include "ui/app/screens.hpp"
#include "ui/mod/style.hpp"

#include <benchmark/benchmark.h>

#include <functional>

namespace pentrel::bench {

// A few frames to settle the layout, then one frame per iteration, each
// after `before_frame`.
inline void time_window_frames(benchmark::State &state, ui::ConfigApp &app,
                               const std::function<void()> &before_frame = {}) {
    plat::gui::HarnessOptions o;
    o.root_size = {1280, 840};
    o.fonts = ui::tool_fonts();
    plat::gui::Harness h(o);
    bool styled = false;
    auto body = [&](plat::gui::Frame &f) {
        if (!styled) f.set_style_all(ui::tool_style()), styled = true;
        ui::update(app, f);
    };
    h.frames(3, body);
    for (auto _ : state) {
        if (before_frame) before_frame();
        h.frame(body);
    }
}

} // namespace pentrel::bench
