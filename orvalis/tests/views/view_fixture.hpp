#pragma once
// A desk App drawn by one radio view in the headless harness, in a fresh
// working directory (the tuning operations read memories.db), with the
// commands it queues captured and the places of its controls recorded.
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/view/item_probe.hpp"
#include "platform/channel.hpp"
#include "platform/gui/harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvalis::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};

using ViewBody = void (*)(App &, plat::gui::Frame &);

class ViewFixture : public ::testing::Test {
protected:
    explicit ViewFixture(ImVec2 size = {460, 640});
    ~ViewFixture() override;

    // Draws the view once more.
    void frame();
    void frames(int n);
    // Lays the view out, then clicks the centre of a recorded control.
    void click(const std::string &name);
    void click_at(ImVec2 p);
    ImVec2 centre(const std::string &name);
    bool has(const std::string &name) const { return rects.count(name) != 0; }
    // Moves the pointer over a recorded control (or a point) and draws a frame.
    void hover(const std::string &name);
    void hover_at(ImVec2 p);

    // The link open with the radio answering (or not).
    void link_up(bool radio_alive = true);
    // Frames with the frame update's link steps (frequency push, radio
    // events) every 10 ms until pred holds, against a real link thread.
    bool pump_link(const std::function<bool()> &pred, plat::Duration limit = std::chrono::seconds(10));
    std::vector<RadioCommand> sent();

    std::vector<std::string> opened_urls;
    TempDir dir;
    App app;
    plat::gui::Harness h;
    ItemRects rects;
    ViewBody view = nullptr;
    plat::gui::FrameBody body;

private:
    std::optional<plat::Receiver<RadioCommand>> commands_;
};

} // namespace orvalis::test
