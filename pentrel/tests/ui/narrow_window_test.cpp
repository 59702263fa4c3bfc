// Every page of the tool in the smallest window, 1024 x 680: what a choice
// box can show is shown whole.
#include "platform/gui/text.hpp"
#include "serial_port/scripted_port.hpp"
#include "shell_fixture.hpp"
#include "ui/mod/tab_panel.hpp"

#include <functional>
#include <set>

namespace pentrel::ui {
namespace {

class NarrowWindow : public ShellFixture {
protected:
    NarrowWindow() { harness.window().set_inner({0, 0, 1024, 680}); }

    struct Page {
        ConfigTab tab;
        int sub = 0; // sub-tab, Set Mode group or preset
        std::string name() const { return std::string(tab_texts(tab).selector) + " / " + std::to_string(sub); }
    };
    // Each tab, and within the messages, presets and Set Mode tabs each of
    // their pages.
    static std::vector<Page> pages() {
        std::vector<Page> all;
        for (int t = 0; t < kConfigTabCount; ++t) {
            const auto tab = static_cast<ConfigTab>(t);
            const int subs = tab == ConfigTab::Messages      ? 4
                             : tab == ConfigTab::DataPresets ? 4
                             : tab == ConfigTab::SetMode     ? 8
                                                             : 1;
            for (int s = 0; s < subs; ++s)
                all.push_back({tab, s});
        }
        return all;
    }
    void show(const Page &p) {
        app->selected_tab = p.tab;
        if (p.tab == ConfigTab::Messages) app->message_subtab = static_cast<uint8_t>(p.sub);
        if (p.tab == ConfigTab::SetMode) app->set_mode_group = static_cast<uint8_t>(p.sub);
        if (p.tab == ConfigTab::DataPresets) app->selected_preset = static_cast<size_t>(p.sub);
        frame(3);
    }
    // Runs `measure` with the fonts and style the frames draw with.
    void in_frame(const std::function<void()> &measure) {
        harness.frame([&](plat::gui::Frame &) { measure(); });
    }
};

// ImGui draws a combo's closed text from its left padding and cuts it at the
// arrow button and at the edge of the cell or window holding it: each text
// the combo can show (its face and every entry of its list) must end before
// both.
TEST_F(NarrowWindow, ChoiceBoxesShowEveryEntryWhole) {
    // Memory rows showing a tone, so that their CTCSS combos are drawn too.
    for (size_t i = 0; i < 4; ++i)
        app->memories[i].ToneMode = static_cast<uint8_t>(1 + i % 2);
    std::set<std::string> seen;
    for (const Page &page : pages()) {
        SCOPED_TRACE(page.name());
        show(page);
        std::vector<ProbedItem> found;
        for (const ProbedItem &i : probe.items)
            if (i.clip_right > 0) found.push_back(i);
        for (const ProbedItem &c : found) {
            seen.insert(c.text);
            seen.insert(c.choices.begin(), c.choices.end());
        }
        in_frame([&] {
            const float pad = ImGui::GetStyle().FramePadding.x, arrow = ImGui::GetFrameHeight();
            for (const ProbedItem &c : found) {
                const float stop = std::min(c.max.x - arrow, c.clip_right);
                std::vector<std::string> texts = c.choices;
                texts.push_back(c.text);
                for (const std::string &t : texts)
                    EXPECT_LE(c.min.x + pad + plat::gui::text_width(t), stop + 0.5f)
                        << "\"" << t << "\" cut in the combo showing \"" << c.text << "\"";
            }
        });
    }
    // Among them, the longest entries of the memory rows and of the Set Mode pages.
    for (const char *t :
         {"+DUP (Relais + / Split)", "Bascule Marche/Arrêt (Toggle ON/OFF)", "Sur ouverture Squelch (Squelch Auto)",
          "254.1 Hz", "Port USB Audio (Codeur USB)", "115200 bps"})
        EXPECT_TRUE(seen.count(t)) << t;
}

// The connection strip, connected, with a short port name and with a long
// one: the dump and restore buttons stay whole in the window, side by side.
TEST_F(NarrowWindow, TheStripsRunButtonsStayWholeWhateverThePortName) {
    for (const std::string name :
         {"/dev/ttyUSB0", "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART-if00-port0"}) {
        SCOPED_TRACE(name);
        app->ports = {name};
        app->port_name = name;
        app->port = std::make_unique<ScriptedPort>(name);
        frame(3);
        const ProbedItem *dump = item("📥 Dump Total"), *restore = item("📤 Restore Total");
        ASSERT_TRUE(dump && restore);
        EXPECT_LE(restore->max.x, 1024.0f);
        EXPECT_GE(dump->min.x, 0.0f);
        EXPECT_FLOAT_EQ(dump->min.y, restore->min.y);
        EXPECT_LT(dump->max.x, restore->min.x);
    }
}

} // namespace
} // namespace pentrel::ui
