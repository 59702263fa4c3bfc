#pragma once
// A tool window drawn in the headless harness at its own size, with the full
// saves counted (or made for real) and text typed into its fields.
#include "../core/test_support.hpp"
#include "../views/view_fixture.hpp"
#include "gui/dialogs/tool_windows.hpp"

#include <string>

namespace orvalis::test {

class ToolFixture : public ViewFixture {
protected:
    explicit ToolFixture(ViewBody body, ImVec2 size) : ViewFixture(size) {
        view = body;
        desk_services().save_settings = [this](const App &) { ++saves; };
    }

    // Clicks a field, replaces its text by typing and leaves it with a click
    // at an empty place of the window.
    void type_into(const std::string &field, const std::string &text) {
        click(field);
        auto &w = h.window();
        w.key_down(plat::gui::Key::LeftControl);
        w.key_down(plat::gui::Key::A);
        frame();
        w.key_up(plat::gui::Key::A);
        w.key_up(plat::gui::Key::LeftControl);
        frame();
        w.key_down(plat::gui::Key::Backspace);
        frame();
        w.key_up(plat::gui::Key::Backspace);
        frame();
        w.type(text);
        frame();
        click_at(empty_place);
    }

    // Opens a combo and picks its entry index.
    void pick(const std::string &combo, int index) {
        click(combo);
        click(combo + "." + std::to_string(index));
    }

    int saves = 0;
    ImVec2 empty_place{2, 2};
};

} // namespace orvalis::test
