#pragma once
// Runs the tool's frames in the headless harness, with a probe recording
// where each widget was drawn so a test can click it by its text.
#include "platform/gui/harness.hpp"
#include "ui/app/config_app.hpp"
#include "ui/app/screens.hpp"
#include "ui/mod/widgets.hpp"

#include <gtest/gtest.h>

namespace pentrel::ui {

inline PortLister no_ports() {
    return [] { return plat::Result<std::vector<plat::PortInfo>>(std::vector<plat::PortInfo>{}); };
}

class ShellFixture : public ::testing::Test {
protected:
    static plat::gui::HarnessOptions options() {
        plat::gui::HarnessOptions o;
        o.root_size = {1280, 840};
        o.fonts = tool_fonts();
        return o;
    }
    ShellFixture() : harness(options()) {
        app = config_app_new(no_ports());
        install_item_probe(&probe);
        body = [this](plat::gui::Frame &f) {
            if (!styled) {
                f.set_style_all(tool_style());
                styled = true;
            }
            probe.clear();
            update(*app, f);
        };
    }
    ~ShellFixture() override { install_item_probe(nullptr); }

    void frame(int n = 1) { harness.frames(n, body); }

    // Clicks the last item drawn with this text (optionally in a window
    // whose name contains `window`); fails the test when there is none.
    void click(std::string_view text, std::string_view window = {}) {
        const ProbedItem *item = window.empty() ? probe.find(text) : probe.find_in(window, text);
        ASSERT_NE(item, nullptr) << "no item " << text;
        harness.click(item->centre(), body);
    }

    // Opens a menu of the menu bar and clicks one of its items.
    void menu(std::string_view header, std::string_view item) {
        frame();
        click(header);
        frame();
        click(item);
        frame();
    }

    // Replaces the text of the field that has the keyboard: select all, then type.
    void type_over(std::string_view text) {
        auto &w = harness.window();
        w.key_down(plat::gui::Key::LeftControl);
        w.key_down(plat::gui::Key::A, plat::gui::mod_ctrl);
        frame();
        w.key_up(plat::gui::Key::A, plat::gui::mod_ctrl);
        w.key_up(plat::gui::Key::LeftControl);
        w.type(text);
        frame();
    }
    void press_key(plat::gui::Key k) {
        harness.window().key_down(k);
        frame();
        harness.window().key_up(k);
        frame();
    }
    // Clicks a field (a text field, or a drag field that a click opens for
    // typing), replaces its text and presses Enter.
    void type_into(std::string_view field, std::string_view text) {
        frame();
        const ProbedItem *f = item(field);
        ASSERT_NE(f, nullptr) << "no item " << field;
        harness.click(f->centre(), body);
        frame(2);
        type_over(text);
        press_key(plat::gui::Key::Enter);
    }
    // Presses on an item, moves the pointer right by each step (one frame
    // each, negative steps go left), and releases.
    void drag(std::string_view field, std::initializer_list<float> steps) {
        frame();
        const ProbedItem *f = item(field);
        ASSERT_NE(f, nullptr) << "no item " << field;
        auto &w = harness.window();
        ImVec2 at = f->centre();
        w.move_pointer(at);
        frame();
        w.press();
        frame();
        for (float dx : steps) {
            at.x += dx;
            w.move_pointer(at);
            frame();
        }
        w.release();
        frame();
    }
    // Opens a combo box and clicks one of its entries.
    void choose(std::string_view combo, std::string_view entry) {
        frame();
        const ProbedItem *c = item(combo);
        ASSERT_NE(c, nullptr) << "no item " << combo;
        harness.click(c->centre(), body);
        frame();
        click(entry, "##Combo");
        frame();
    }

    bool drawn(std::string_view text) const { return probe.has(text); }
    const ProbedItem *item(std::string_view text) const { return probe.find(text); }

    plat::gui::Harness harness;
    std::unique_ptr<ConfigApp> app;
    ItemProbe probe;
    plat::gui::FrameBody body;
    bool styled = false;
};

} // namespace pentrel::ui
