/*
 * Builds the surroundings of a view test: a private working directory, a harness of the requested
 * size, the recorded places of controls and a captured command queue. Frames are drawn through
 * `body`, which calls whatever `view` points to at that moment, so a test may change the view
 * between frames. Named clicks and hovers draw first, because a control can be found only after it
 * has been recorded. The item probe and desk services live outside the fixture, so the destructor
 * undoes what the constructor installed.
 */
#include "view_fixture.hpp"

#include "gui/app/frame_update.hpp"
#include "gui/app/radio_events.hpp"

#include <imgui.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace orvalis::test {

namespace {
plat::gui::HarnessOptions harness_options(ImVec2 size) {
    plat::gui::HarnessOptions o;
    o.root_size = size;
    return o;
}
} // namespace

TempDir::TempDir() : old_(std::filesystem::current_path()) {
    // The process id separates test programs running side by side, and the counter separates
    // fixtures within one program.
    static std::atomic<int> n{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("orvalis_views_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
}

TempDir::~TempDir() {
    // The error_code forms keep a failed cleanup from throwing out of the destructor. The old
    // directory comes back first, so the process is not standing in the one being removed.
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
}

ViewFixture::ViewFixture(ImVec2 size) : h(harness_options(size)) {
    set_item_probe(&rects);
    desk_services().open_url = [this](const std::string &url) {
        opened_urls.push_back(url);
        return plat::Status{};
    };
    body = [this, size](plat::gui::Frame &f) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("view", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        if (view) view(app, f);
        ImGui::End();
    };
}

ViewFixture::~ViewFixture() {
    set_item_probe(nullptr);
    reset_desk_services();
}

void ViewFixture::frame() {
    h.frame(body);
}
void ViewFixture::frames(int n) {
    h.frames(n, body);
}

ImVec2 ViewFixture::centre(const std::string &name) {
    auto it = rects.find(name);
    EXPECT_NE(it, rects.end()) << "no control " << name;
    // The fallback point lies outside the window, so a click on a missing name hits no control
    // once the failure has been recorded.
    return it == rects.end() ? ImVec2{-1, -1} : it->second.centre();
}

// Two frames: scroll areas fit their content from the frame after a change.
void ViewFixture::click(const std::string &name) {
    frames(2);
    click_at(centre(name));
}

void ViewFixture::click_at(ImVec2 p) {
    h.click(p, body);
}

void ViewFixture::hover(const std::string &name) {
    frames(2);
    hover_at(centre(name));
}

void ViewFixture::hover_at(ImVec2 p) {
    h.window().move_pointer(p);
    frame();
}

void ViewFixture::link_up(bool radio_alive) {
    auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
    app.link.command_tx = tx;
    commands_ = std::move(rx);
    app.link.link_open = true;
    app.link.radio_alive = radio_alive;
}

bool ViewFixture::pump_link(const std::function<bool()> &pred, plat::Duration limit) {
    const auto end = desk_now() + limit;
    while (desk_now() < end) {
        push_frequency(app, desk_now());
        drain_radio_events(app, desk_now());
        frame();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<RadioCommand> ViewFixture::sent() {
    std::vector<RadioCommand> out;
    if (!commands_) return out;
    while (auto c = commands_->try_recv())
        out.push_back(*c);
    return out;
}

} // namespace orvalis::test
