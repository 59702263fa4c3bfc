#pragma once
// A program for the host's tests: steps run over frames until each holds.
#include "platform/gui/host.hpp"

#include "../../src/gui/renderer.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace host_script {
using namespace plat::gui;
using namespace std::chrono_literals;

// Runs a list of steps over frames: each step is called every frame until it
// returns true, with a deadline far above what a step takes on a busy
// machine; the scene is drawn every frame.
class Script : public App {
public:
    struct Step {
        std::string name;
        std::function<bool(Frame &)> run;
    };
    std::function<void(Frame &)> scene = [](Frame &) {};
    std::vector<Step> steps;
    std::string failure;
    std::atomic<int> frames{0};
    bool poll = true; // keep frames coming every 10 ms (else only a watchdog)
    std::chrono::milliseconds watchdog = 1000ms;
    std::function<bool()> wants = [] { return true; }; // the answer to checked requests

    void update(Frame &root) override {
        ++frames;
        root.request_repaint_after(poll ? 10ms : watchdog);
        scene(root);
        auto now = std::chrono::steady_clock::now();
        if (at_ < steps.size()) {
            if (frames == 1) started_ = now;
            if (steps[at_].run(root)) {
                ++at_;
                started_ = now;
                root.request_repaint(); // the next step starts in the next frame
            } else if (now - started_ > 60s) {
                failure = "step timed out: " + steps[at_].name;
                at_ = steps.size();
            }
        }
        if (at_ == steps.size() && !closing_) {
            closing_ = true;
            root.send(ViewportCommand::close());
        }
        if (root.facts().close_requested) saw_close_ = true;
    }
    bool saw_close() const { return saw_close_; }

private:
    std::size_t at_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    bool closing_ = false;
    bool saw_close_ = false;
};

inline plat::Status run_script(Script &s, HostOptions o) {
    return run(o, [&s](Setup &) {
        struct Ref : App {
            Script *s;
            void update(Frame &f) override { s->update(f); }
            bool wants_frame() override { return s->wants(); }
        };
        auto r = std::make_unique<Ref>();
        r->s = &s;
        return r;
    });
}

// Whether a window is past the frames the host draws whole after it opens,
// moves or changes size: true from the first frame that builds it and draws
// nothing of it, its picture being the one on screen. Asked once a frame.
class WholeFramesOver {
public:
    explicit WholeFramesOver(ViewportId id) : id_(id) {}
    bool operator()() {
        const detail::DrawTally t = detail::draw_tally(id_);
        over_ |= t.builds > last_.builds && t.whole == last_.whole && t.parts == last_.parts;
        last_ = t;
        return over_;
    }

private:
    ViewportId id_;
    detail::DrawTally last_;
    bool over_ = false;
};

inline HostOptions root_options(const std::string &title) {
    HostOptions o;
    o.root.title = title;
    o.root.app_name = "platform_gui_tests";
    o.root.position = ImVec2(0, 0);
    o.root.inner_size = ImVec2(320, 200);
    return o;
}

inline bool near(float a, float b) {
    return std::abs(a - b) < 1.5f;
}

} // namespace host_script
