// The host on a real X display of its own (Xvfb, no window manager): window facts,
// viewport commands, event routing, repaint requests and drawing.
#include "platform/gui/host.hpp"
#include "platform/gui/text.hpp"

#include "host_script.hpp"
#include "x11_probe.hpp"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {
using namespace plat::gui;
using namespace host_script;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Blocks the calling step until the shell command ends. A non-zero exit is recorded as a fatal
// failure, but ASSERT_EQ returns only from this helper, so the step itself goes on and its script
// may still run to the end.
void run_tool(const std::string &cmd) {
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

} // namespace

// One run with no window manager. The scene copies each window's facts out as it builds, and the
// steps, which Script calls after the scene in the same frame, compare them with what the X server
// says. The steps are a chain: focus, position and the window id found in one are relied on by
// those after it, so their order matters.
TEST(HostWindows, FactsCommandsAndEventRouting) {
    // Declared before the probe so that it is destroyed after it.
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    x11_probe::Probe x;
    ASSERT_TRUE(x.ok());
    const ViewportId probe = viewport_id("probe_window"), other = viewport_id("other_window");
    const std::string probe_title = "Sonde é 📡", other_title = "Autre fenêtre ⏰";
    Script s;
    WindowFacts pf, of, rf; // facts of the last frame of the probe, the other window and the root
    // Switches the steps flip. The scene has already run when a step flips one, so the change
    // counts from the next frame.
    bool ask_probe = true, with_position = true;
    float scrolled = 0;
    ImVec2 probe_size;
    bool saw_space_press = false, saw_space_release = false, other_saw_key = false, saw_button = false;
    bool input_waited = false, input_left = false; // the probe's input as the root saw it before and after its build
    s.scene = [&](Frame &root) {
        rf = root.facts();
        if (ask_probe) {
            // Both input flags gather with |= over many frames; the wheel step clears them before
            // it sends its own input.
            input_waited |= root.has_input(probe);
            ViewportOptions o;
            o.title = probe_title;
            if (with_position) o.position = ImVec2(400, 150);
            o.inner_size = ImVec2(300, 200);
            o.min_inner_size = ImVec2(250, 160);
            root.viewport(probe, o, [&](Frame &f) {
                // Copied out because the Frame belongs to this callback, while the steps read the
                // facts after it has returned.
                pf = f.facts();
                probe_size = ImGui::GetIO().DisplaySize;
                // Summed over frames, since two notches of the wheel may arrive in one frame or in
                // two.
                scrolled += pf.scroll_raw.y;
                saw_space_press |= pf.pressed(Key::Space);
                saw_space_release |= pf.released(Key::Space);
                saw_button |= pf.buttons[0];
                ImGui::Begin("##p");
                ImGui::TextUnformatted(label("📡 sonde"));
                ImGui::End();
            });
            // Asked after the build, which should have used up what was waiting. Once true it
            // stays true, so a single frame that leaves input behind fails the wheel step.
            input_left |= root.has_input(probe);
        }
        ViewportOptions o2;
        o2.title = other_title;
        o2.position = ImVec2(800, 500);
        o2.inner_size = ImVec2(200, 120);
        root.viewport(other, o2, [&](Frame &f) {
            of = f.facts();
            other_saw_key |= !of.key_events.empty();
        });
    };
    // X ids of the windows, 0 until found. They are kept because the root changes its title in the
    // second step and could not be found by the old one afterwards.
    unsigned long probe_x = 0, root_x = 0;
    s.steps = {
        {"windows open where asked",
         [&](Frame &) {
             // Looked up again in each frame until the whole condition holds, as the windows may
             // not exist yet in the first ones.
             probe_x = x.find(probe_title);
             root_x = x.find("Hôte 📻 racine");
             // The order of the tests matters: an optional rectangle is tested for a value before
             // near() reads it.
             return probe_x && root_x && x.viewable(probe_x) && pf.inner && near(pf.inner->x, 400) &&
                    near(pf.inner->y, 150) && near(pf.inner->w, 300) && near(pf.inner->h, 200) && pf.outer &&
                    rf.inner && near(rf.inner->w, 320) && of.inner && near(of.inner->x, 800);
         }},
        {"inner size and outer position",
         [&, sent = false](Frame &root) mutable {
             // Returns false after sending because the facts at hand were taken before the
             // commands. The answer can show in the next frame at the earliest.
             if (!sent) {
                 root.send(probe, ViewportCommand::inner_size(340, 220));
                 root.send(probe, ViewportCommand::outer_position(420, 170));
                 root.send(ViewportCommand::title("Racine ✓ 🟢"));
                 sent = true;
                 return false;
             }
             // near() allows less than 1.5 pixels, so the old values cannot pass: width 300 is 40
             // away from 340, and x 400 is 20 away from 420. The title is read from the server,
             // not from the host's facts.
             return near(pf.inner->w, 340) && near(pf.inner->h, 220) && near(pf.outer->x, 420) &&
                    near(pf.outer->y, 170) && x.title(root_x) == "Racine ✓ 🟢";
         }},
        {"focus moves to the probe",
         [&, sent = false](Frame &root) mutable {
             if (!sent) root.send(probe, ViewportCommand::focus());
             sent = true;
             // The root and the other window must report no focus as well, so a host that marks
             // more than one window as focused fails here.
             return pf.focused && !rf.focused && !of.focused;
         }},
        {"pointer over the probe only",
         [&, moved = false](Frame &) mutable {
             // Display coordinates. The window was moved to (420, 170), so (470, 200) falls at
             // (50, 30) inside it, the values tested below.
             if (!moved) run_tool("xdotool mousemove 470 200");
             moved = true;
             return pf.pointer_over && pf.pointer && near(pf.pointer->x, 50) && near(pf.pointer->y, 30) &&
                    !of.pointer_over && !rf.pointer_over;
         }},
        {"button and wheel",
         [&, done = false](Frame &) mutable {
             if (!done) {
                 // Cleared just before the click, since the pointer's move in the step before may
                 // already have set them.
                 input_waited = input_left = false;
                 // In X, button 4 is a notch of the wheel upwards, so the two clicks of it make
                 // scrolled reach 2; button 1 is the left one, looked for in buttons[0].
                 run_tool("xdotool click 1 click 4 click 4");
             }
             done = true;
             // input_waited shows that the root could tell of the input before the probe's build,
             // input_left that no build since the click left it waiting.
             return saw_button && scrolled >= 2 && input_waited && !input_left;
         }},
        {"keys go to the focused window",
         [&, done = false](Frame &) mutable {
             // Goes where the focus step left the keyboard. Press and release are gathered apart,
             // as they may fall into different frames.
             if (!done) run_tool("xdotool key space");
             done = true;
             return saw_space_press && saw_space_release && !other_saw_key;
         }},
        {"minimised as the window manager reports it",
         [&, set = false](Frame &) mutable {
             // With no window manager on this display the test plays its part and sets the state
             // through the probe.
             if (!set) x.set_wm_state(probe_x, true);
             set = true;
             return pf.minimised;
         }},
        {"a restore asked while the window manager keeps it minimised and mapped returns",
         [&, frame = 0](Frame &root) mutable {
             // The server's news of the state, read with the host's own
             // question of it, waits in the queue while the host restores.
             if (frame++ == 0) {
                 // The state is set again and the restore sent in the same frame, so that both are
                 // under way together.
                 x.set_wm_state(probe_x, true);
                 root.send(probe, ViewportCommand::restore());
             }
             // frame is 1 after the asking call and 3 in the third, the first that can pass. That
             // later frames come at all shows the restore did not hold up the loop, and the window
             // must still count as minimised.
             return frame > 2 && pf.minimised;
         }},
        {"restored",
         [&, set = false](Frame &root) mutable {
             if (!set) {
                 root.send(probe, ViewportCommand::restore()); // no window manager here to act on it
                 // This change of state, made in the window manager's place, is what the step
                 // waits to see in the facts.
                 x.set_wm_state(probe_x, false);
             }
             set = true;
             return !pf.minimised;
         }},
        {"a close request leaves the window to the caller",
         [&, sent = false, seen = 0](Frame &) mutable {
             if (!sent) x.request_close(probe_x);
             sent = true;
             // Passes only in the first frame that reports the request, and only if the window is
             // still on screen then: once seen goes beyond 1 the condition can no longer hold and
             // the step times out.
             if (pf.close_requested) ++seen;
             return seen == 1 && x.viewable(probe_x);
         }},
        {"a window not asked for is hidden",
         [&](Frame &) {
             // The scene of this frame has already asked for the window, so the hiding is seen in
             // a later frame. The X id stays in use: the next step expects the same window back.
             ask_probe = false;
             return !x.viewable(probe_x);
         }},
        {"and comes back where it was",
         [&](Frame &) {
             ask_probe = true;
             // Without a position in the options, the place must come from what the host kept:
             // (420, 170) from the earlier command, not the (400, 150) the window opened with.
             with_position = false;
             return x.viewable(probe_x) && pf.outer && near(pf.outer->x, 420) && near(pf.outer->y, 170);
         }},
        {"moved and sized from outside, as a user would",
         [&, settled = WholeFramesOver(probe), done = false](Frame &) mutable {
             // Past the frames drawn whole after the host's own move, in which
             // it asks the server where the window is: only the window
             // system's events tell of this one.
             if (!settled() && !done) return false;
             // Move and size go out in one command, straight to the server and past the host's own
             // commands. It is sent once; the frames after it only compare.
             if (!done)
                 run_tool("xdotool windowmove " + std::to_string(probe_x) + " 500 260 windowsize " +
                          std::to_string(probe_x) + " 360 240");
             done = true;
             // The facts and ImGui's display size are both compared, so the window must be
             // reported at its new size and also be laid out for it.
             return near(pf.inner->x, 500) && near(pf.inner->y, 260) && near(pf.inner->w, 360) &&
                    near(pf.inner->h, 240) && near(probe_size.x, 360) && near(probe_size.y, 240);
         }},
    };
    // Returns when the script has closed the root, which it does after the last step and also
    // after a step that timed out.
    plat::Status st = run_script(s, root_options("Hôte 📻 racine"));
    ASSERT_TRUE(st) << st.error().text;
    // A timed-out step ends the run in the ordinary way, with a good status. Only this text tells
    // it from success.
    EXPECT_EQ(s.failure, "");
    EXPECT_TRUE(s.saw_close()); // the root's last frame reports the close request
}

// A close request to a window that the next frame no longer asks for lapses
// with the hiding: the window opened again later is not closed at once.
TEST(HostWindows, CloseRequestLapsesWhenTheWindowIsHidden) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    const ViewportId clock = viewport_id("clock_window");
    Script s;
    // While false the scene returns before asking for the window, which is how a program hides it.
    bool ask = true;
    int drawn = 0, close_seen = 0;
    s.scene = [&](Frame &root) {
        if (!ask) return;
        ViewportOptions o;
        o.title = "⏰ Horloge Station";
        o.inner_size = ImVec2(267, 140);
        root.viewport(clock, o, [&](Frame &f) {
            // Counts the builds of the window, which the steps use as their clock for it.
            ++drawn;
            if (f.facts().close_requested) ++close_seen;
        });
    };
    s.steps = {
        {"shown", [&](Frame &) { return drawn >= 2; }},
        {"closed by a command, then no longer asked for",
         [&](Frame &root) {
             // Sent and no longer asked for in the same call. The scene has run already, so the
             // first frame after the command does not build the window and its code gets no chance
             // to see the request.
             root.send(clock, ViewportCommand::close());
             ask = false;
             return true;
         }},
        {"hidden for a while", [&, frames = 0](Frame &) mutable { return ++frames >= 5; }},
        {"asked for again",
         [&, start = -1](Frame &) mutable {
             ask = true;
             // start is taken once, at the first call, with -1 for not yet taken. If drawn is 4
             // then, the step passes at 9, after five builds in which a request left over would
             // have been counted.
             if (start < 0) start = drawn;
             return drawn >= start + 5;
         }},
    };
    plat::Status st = run_script(s, root_options("Hôte fermeture"));
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(s.failure, "");
    // Counted over the whole run, from the first opening to the end.
    EXPECT_EQ(close_seen, 0);
}

// Each step asks for a frame in one way and, with polling off, measures when the next one comes.
// Frames that come too early break the lower bounds and the idle count; frames that come only from
// the watchdog break the upper bounds.
TEST(HostRepaint, DelayedAndCrossThreadRequestsAndIdle) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    Script s;
    // Leaves only the watchdog's request in Script::update. The steps rely on a shorter request
    // being served before it.
    s.poll = false;
    s.watchdog = 5s; // well past the 600 ms idle check, even on a loaded machine
    std::vector<SteadyClock::time_point> frame_times;
    std::thread worker;
    SteadyClock::time_point asked;
    double delayed_gap = 0, thread_gap = 0;
    // -1 means the worker has not written its count yet; a real count is never negative, so the
    // step can wait for >= 0.
    int frames_when_idle_began = 0, frames_after_idle = -1;
    s.scene = [&](Frame &) { frame_times.push_back(SteadyClock::now()); };
    s.steps = {
        {"settle",
         [&](Frame &root) {
             // Ten frames, 20 ms apart, let the start-up pass before anything is timed.
             root.request_repaint_after(20ms);
             return s.frames >= 10;
         }},
        {"ask for a frame 300 ms later",
         [&, asked_once = false](Frame &root) mutable {
             if (!asked_once) {
                 // The clock starts just before the request, so the measured gap cannot come out
                 // shorter than the wait itself.
                 asked = SteadyClock::now();
                 root.request_repaint_after(300ms);
                 asked_once = true;
                 return false;
             }
             // Any second call ends the step, whatever brought the frame. An unasked frame would
             // therefore give a gap far below 0.3 s and fail the check after the run.
             delayed_gap = std::chrono::duration<double>(SteadyClock::now() - asked).count();
             return true;
         }},
        {"a request from another thread wakes the loop",
         [&, started = false](Frame &root) mutable {
             if (!started) {
                 plat::RepaintHandle h = root.repaint_handle();
                 asked = SteadyClock::now();
                 // The handle is copied into the thread, which needs nothing else of this step.
                 // The 200 ms give the GUI thread time to go to sleep, so that the request has to
                 // wake it.
                 worker = std::thread([h] {
                     std::this_thread::sleep_for(200ms);
                     h.request();
                 });
                 started = true;
                 return false;
             }
             thread_gap = std::chrono::duration<double>(SteadyClock::now() - asked).count();
             return true;
         }},
        {"idle: no frame without a request",
         [&, started = false](Frame &root) mutable {
             // Joins the previous step's worker at the first call, as assigning to a thread still
             // joinable would end the program. At the second it joins this step's own, which makes
             // its write to frames_after_idle visible to the read below.
             if (worker.joinable()) worker.join();
             if (!started) {
                 // update() has already counted the present frame, so an idle loop leaves this
                 // number unchanged.
                 frames_when_idle_began = s.frames;
                 plat::RepaintHandle h = root.repaint_handle();
                 // s and the result are captured by reference, so the thread must be joined before
                 // the test returns. Script's frame counter is atomic and may be read from here.
                 worker = std::thread([h, &s, &frames_after_idle] {
                     std::this_thread::sleep_for(600ms);
                     frames_after_idle = s.frames; // read while the GUI thread sleeps in the window system
                     // Sent after the count is stored, so the frame it brings is not part of the
                     // count.
                     h.request();
                 });
                 started = true;
                 return false;
             }
             return frames_after_idle >= 0;
         }},
    };
    plat::Status st = run_script(s, root_options("Hôte repeint"));
    // Needed when the run ends early: destroying a joinable thread ends the program, and the
    // worker refers to locals here. It stands before the assertion because that may return at
    // once.
    if (worker.joinable()) worker.join();
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(s.failure, "");
    // The lower bounds leave 10 ms for clocks and rounding. The upper ones equal the 5 s watchdog,
    // so a frame that only the watchdog brought does not pass.
    EXPECT_GE(delayed_gap, 0.29);
    EXPECT_LT(delayed_gap, 5.0);
    EXPECT_GE(thread_gap, 0.19);
    EXPECT_LT(thread_gap, 5.0);
    EXPECT_EQ(frames_after_idle, frames_when_idle_began);
}

// A frame held back by its predecessor starts no sooner than asked, even
// when a repaint is due at once, and gets the pointer's moves that came
// meanwhile; a key ends the wait at once.
TEST(HostRepaint, HeldFramesWaitTheirGapAndKeepTheInputOfTheWait) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    Script s;
    s.poll = false;
    s.watchdog = 60s;         // only the requests bring frames
    std::vector<double> held; // ImGui's frame times, taken as each frame began
    SteadyClock::time_point key_sent{}, key_frame{};
    // A position the pointer cannot have inside the window, so a move that was lost shows as (-1,
    // -1).
    ImVec2 seen{-1, -1};
    s.steps = {
        {"settle",
         [&](Frame &root) {
             root.request_repaint_after(20ms);
             return s.frames >= 3;
         }},
        {"held frames",
         [&](Frame &root) {
             // Four frames are recorded, which gives three gaps. The pointer is moved in the
             // second and must be seen in the third.
             held.push_back(ImGui::GetTime());
             if (held.size() == 2) seen = {-1, -1};
             if (held.size() == 3) seen = ImGui::GetIO().MousePos;
             // Leaves before asking for another hold, so the next step starts without one.
             if (held.size() == 4) return true;
             // The two requests pull against each other: a frame at once, but not before 300 ms
             // have passed. The hold must win, and each gap is checked against 0.25 s to leave
             // room for timing.
             root.hold_next_frame(300ms);
             root.request_repaint();
             // The root stands at (0, 0), so these display coordinates are also the window's own,
             // as ImGui reports them.
             if (held.size() == 2) run_tool("xdotool mousemove 40 30"); // lands during the hold
             return false;
         }},
    };
    s.steps.push_back({"a key ends a long hold", [&, pressed = false](Frame &root) mutable {
                           if (pressed) {
                               key_frame = SteadyClock::now();
                               return true;
                           }
                           // Longer than the 30 s allowed at the end and shorter than the script's
                           // 60 s step deadline. A key that does not end the hold thus shows as a
                           // gap that is too long, not as a step timed out.
                           root.hold_next_frame(40s);
                           root.request_repaint();
                           run_tool("xdotool key a");
                           pressed = true;
                           // Taken once the tool has returned, so the time it needs to start is
                           // not charged to the host.
                           key_sent = SteadyClock::now();
                           return false;
                       }});
    plat::Status st = run_script(s, root_options("Hôte retenu"));
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(s.failure, "");
    // Three gaps are compared below; with fewer frames the loop would check less without saying
    // so.
    ASSERT_EQ(held.size(), 4u);
    // The frames' own start times: a step's clock would run late by however
    // long a busy machine kept the frame from reaching it.
    for (size_t i = 1; i < held.size(); ++i)
        EXPECT_GE(held[i] - held[i - 1], 0.25) << i;
    EXPECT_TRUE(near(seen.x, 40) && near(seen.y, 30)) << seen.x << ", " << seen.y;
    EXPECT_LT(std::chrono::duration<double>(key_frame - key_sent).count(), 30.0) << "the hold lasted";
}

// Checked requests bring a frame only when the program wants one; plain
// requests always do.
TEST(HostRepaint, CheckedRequestsAskTheProgramFirst) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    Script s;
    s.poll = false;
    s.watchdog = 60s; // only the requests bring frames
    // Atomic because the worker and the host's calls share them. The two frame counts start at -1,
    // which no real count can be.
    std::atomic<bool> want{false};
    std::atomic<int> asked{0}, frames_at_start{-1}, frames_after_refused{-1};
    s.wants = [&] {
        // Counts each question, so that the test can tell a request that was refused from one the
        // host did not ask about.
        ++asked;
        return want.load();
    };
    std::thread worker;
    s.steps = {
        {"settle",
         [&](Frame &root) {
             root.request_repaint_after(20ms);
             return s.frames >= 10;
         }},
        {"checked requests from another thread",
         [&, started = false](Frame &root) mutable {
             if (started) return frames_after_refused >= 0; // the wanted request brought this frame
             // Taken before the worker exists, so no checked request can have brought a frame yet.
             frames_at_start = s.frames.load();
             plat::RepaintHandle h = root.checked_repaint_handle();
             worker = std::thread([h, &s, &want, &asked, &frames_after_refused] {
                 // Waits for three questions, not three requests, since several requests may be
                 // answered by one question. At most 100 rounds of 50 ms, about 5 s, keep it from
                 // going on for ever.
                 for (int i = 0; i < 100 && asked < 3; ++i) {
                     h.request();
                     std::this_thread::sleep_for(50ms);
                 }
                 // Time for a frame that a refused request brought by mistake to show up in the
                 // count.
                 std::this_thread::sleep_for(200ms);
                 // The order matters: the count is stored before the answer turns to yes. The
                 // other way round, the wanted frame could be counted among the refused ones.
                 frames_after_refused = s.frames.load();
                 want = true;
                 h.request();
             });
             started = true;
             return false;
         }},
    };
    plat::Status st = run_script(s, root_options("Hôte repeint vérifié"));
    // Joined before the assertions, which may return while the worker still refers to locals of
    // this test.
    if (worker.joinable()) worker.join();
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(s.failure, "");
    // Without this the equality below would prove nothing: the count also stays the same if the
    // host did not ask at all.
    EXPECT_GE(asked.load(), 3);
    EXPECT_EQ(frames_after_refused.load(), frames_at_start.load());
}

// A request for a window runs the root's code and that window's, and leaves
// the other windows as they are; a request for the root runs every window's.
TEST(HostRepaint, ARequestBuildsTheWindowItNames) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    Script s;
    s.poll = false;
    s.watchdog = 60s; // only the requests bring frames
    const ViewportId a = viewport_id("built_a"), b = viewport_id("built_b");
    // Raised by the windows' own frame code, so they count builds and not frames of the root.
    int built_a = 0, built_b = 0;
    s.scene = [&](Frame &root) {
        // A window that counts its builds and shows its letter.
        auto show = [&root](ViewportId id, const char *title, float x, const char *letter, int &builds) {
            ViewportOptions o;
            o.inner_size = ImVec2(200, 120);
            o.title = title;
            o.position = ImVec2(x, 100);
            root.viewport(id, o, [&builds, letter](Frame &) {
                ++builds;
                ImGui::Begin("##content"); // each window has its own context
                ImGui::TextUnformatted(letter);
                ImGui::End();
            });
        };
        // At 400 and 700 with a width of 200 the windows cover 400 to 600 and 700 to 900, so
        // neither lies over the other.
        show(a, "Hôte A", 400, "A", built_a);
        show(b, "Hôte B", 700, "B", built_b);
    };
    // Each check: what to ask for, then how many builds of A and B the frames
    // it brings must add.
    struct Check {
        const char *what;
        std::function<void(Frame &)> ask;
        int more_a, more_b;
    };
    // The second entry also covers a delayed request for one window. The last names none, and so
    // must add one build to both.
    const Check checks[] = {
        {"window A", [&](Frame &root) { root.request_repaint_of(a); }, 1, 0},
        {"window B in 50 ms", [&](Frame &root) { root.request_repaint_of(b, 50ms); }, 0, 1},
        {"the root", [&](Frame &root) { root.request_repaint(); }, 1, 1},
    };
    std::vector<std::pair<int, int>> added;
    // Past the frames drawn whole after they opened, in which every frame
    // builds them.
    s.steps = {{"both shown, past their first frames",
                [&, a_over = WholeFramesOver(a), b_over = WholeFramesOver(b)](Frame &root) mutable {
                    // Brings the frames needed here, as polling is off and the watchdog is 60 s
                    // away.
                    root.request_repaint_after(20ms);
                    // The single & is deliberate: && would skip b_over while a_over is still
                    // false, and each of them compares with the tally of its last call, so both
                    // need one call per frame.
                    return a_over() & b_over(); // both asked in every frame
                }}};
    // Each check becomes one step. c refers to an element of checks, which outlives the run; a0
    // and b0 belong to the step and are kept from one call to the next.
    for (const Check &c : checks)
        s.steps.push_back({c.what, [&, asked = false, a0 = 0, b0 = 0](Frame &root) mutable {
                               if (!asked) {
                                   // Taken after this frame's scene, so the builds of the frame
                                   // that started the step are left out of the difference.
                                   a0 = built_a;
                                   b0 = built_b;
                                   c.ask(root);
                                   asked = true;
                                   return false;
                               }
                               // A frame that built neither window is passed over. The first that
                               // built one is recorded: from 12 and 12 to 13 and 12 gives the pair
                               // (1, 0) for window A.
                               if (built_a == a0 && built_b == b0) return false;
                               added.emplace_back(built_a - a0, built_b - b0);
                               return true;
                           }});
    plat::Status st = run_script(s, root_options("Hôte fenêtre demandée"));
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(s.failure, "");
    // Must hold before the loop, which uses the same index for both lists. A step that timed out
    // leaves added shorter.
    ASSERT_EQ(added.size(), std::size(checks));
    for (std::size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(added[i].first, checks[i].more_a) << checks[i].what;
        EXPECT_EQ(added[i].second, checks[i].more_b) << checks[i].what;
    }
}

// A click shows its whole effect without any further input: a combo opened
// by a quick click (press and release between two frames) draws its pop-up,
// which ImGui lays out over the frames after the click.
TEST(HostRepaint, InputIsFollowedByTheFramesThatSettleIt) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    Script s;
    s.poll = false;
    s.watchdog = 60s; // far beyond the step deadline: only input and the host bring frames
    // Centre of the combo as last laid out. The root stands at (0, 0), so it also serves as a
    // display position for xdotool.
    ImVec2 combo_at{0, 0};
    int popup_frames = 0;
    s.scene = [&](Frame &) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##r", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetNextItemWidth(120);
        // True only while the pop-up is open, and only then may EndCombo be called.
        if (ImGui::BeginCombo("##choice", "un")) {
            ImGui::Selectable("deux");
            if (!ImGui::GetCurrentWindow()->Hidden) ++popup_frames; // past its layout frame
            ImGui::EndCombo();
        }
        ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        combo_at = {(a.x + b.x) / 2, (a.y + b.y) / 2};
        ImGui::End();
    };
    x11_probe::Probe x;
    ASSERT_TRUE(x.ok());
    std::chrono::steady_clock::time_point click_at;
    std::chrono::steady_clock::duration took{};
    s.steps = {
        {"pointer over the combo",
         [&, moved = false](Frame &) mutable {
             // Waits until the scene has measured the combo; (0, 0) means not yet.
             if (!moved && combo_at.x > 0) {
                 run_tool("xdotool mousemove " + std::to_string(int(combo_at.x)) + " " +
                          std::to_string(int(combo_at.y)));
                 moved = true;
             }
             return moved;
         }},
        {"a quick click opens the pop-up",
         [&, clicked = false](Frame &) mutable {
             if (!clicked) {
                 // Taken before the tool runs, so took also includes its start, which is small
                 // beside the 30 s allowed.
                 click_at = std::chrono::steady_clock::now();
                 run_tool("xdotool click 1");
             }
             clicked = true;
             // The pop-up must have been laid out and submitted unhidden at least once; ImGui
             // keeps a new one hidden while it finds its size.
             const bool open = popup_frames > 0 && x.find("Hôte clic") != 0;
             if (open) took = std::chrono::steady_clock::now() - click_at;
             return open;
         }},
    };
    plat::Status st = run_script(s, root_options("Hôte clic"));
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(s.failure, "");
    // The watchdog would bring its frame about 60 s after the last one, well over this limit of 30
    // s, while the host's own frames follow the click directly.
    EXPECT_LT(took, s.watchdog / 2) << "opened only by the watchdog's frame";
}

// A window resized from outside, with no input, gets the frames that lay out
// its new size: here a layout built on the last frame's measure, as ImGui's
// scroll bars and fitted columns are, which the resize's own frame cannot show.
TEST(HostRepaint, AResizeIsFollowedByTheFramesThatSettleIt) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    Script s;
    s.watchdog = 60s; // once the polling stops, only the host's own frames may bring the layout
    // measured is this frame's width, laid_out_for the one the button was built with, which is the
    // frame before's. They are equal only once a second frame has been built at the same size.
    float measured = 0, laid_out_for = 0;
    s.scene = [&](Frame &) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##r", nullptr, ImGuiWindowFlags_NoDecoration);
        laid_out_for = measured;
        // For ImGui a width of 0 means fitting the label, so the first frame, with nothing
        // measured yet, asks for 1.
        ImGui::Button("##wide", ImVec2(std::max(laid_out_for, 1.0f), 20));
        // Read after the button, when the cursor is on a new line, so it gives the full width
        // whatever the button's own. Going from 300 to 180, the resize's frame still has 300 in
        // laid_out_for; the next has 180 in both.
        measured = ImGui::GetContentRegionAvail().x;
        ImGui::End();
    };
    x11_probe::Probe x;
    ASSERT_TRUE(x.ok());
    std::chrono::steady_clock::time_point resized;
    std::chrono::steady_clock::duration took{};
    s.steps = {
        {"laid out at its first size",
         [&](Frame &) { return measured > 250 && laid_out_for == measured && x.find("Hôte taille") != 0; }},
        {"the polling stops",
         [&](Frame &) {
             // update() read poll at the start of this frame, so the 10 ms requests stop from the
             // next one on.
             s.poll = false;
             return true;
         }},
        {"made narrower from outside, it lays itself out again",
         [&, done = false](Frame &) mutable {
             if (!done) {
                 // The clock starts before the tool, so the whole way from the resize to the
                 // settled layout is measured.
                 resized = std::chrono::steady_clock::now();
                 run_tool("xdotool windowsize " + std::to_string(x.find("Hôte taille")) + " 200 150");
                 done = true;
             }
             // Exact equality is right for these floats, as one is a copy of the other's earlier
             // value. A width below 200 cannot be left over from the first size, for which the
             // first step wanted more than 250.
             const bool ok = measured < 200 && laid_out_for == measured;
             if (ok) took = std::chrono::steady_clock::now() - resized;
             return ok;
         }},
    };
    plat::Status st = run_script(s, root_options("Hôte taille"));
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(s.failure, "");
    EXPECT_LT(took, s.watchdog / 2) << "laid out only by the watchdog's frame";
}

// Each renderer draws a texture, replaces it by one of another size, rewrites
// rows of it in place (a range past its end changes nothing) and forgets it.
TEST(HostRender, TexturesAreDrawnReplacedRewrittenAndDestroyed) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    x11_probe::Probe x;
    ASSERT_TRUE(x.ok());
    auto solid = [](int side, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // Four bytes a pixel, the last of them full opacity: a side of 4 gives 16 pixels and 64
        // bytes.
        Image img{side, side, {}};
        for (int i = 0; i < side * side; ++i)
            img.rgba.insert(img.rgba.end(), {r, g, b, 255});
        return img;
    };
    // Both renderers go through the same steps, each with a script, a window and a texture of its
    // own.
    for (RendererKind kind : {RendererKind::OpenGL, RendererKind::Gpu}) {
        const std::string title = kind == RendererKind::Gpu ? "Hôte texture GPU" : "Hôte texture OpenGL";
        SCOPED_TRACE(title);
        Script s;
        TextureHandle tex;
        // Keeps the scene from creating the texture anew once the last step has emptied the
        // handle.
        bool destroyed = false;
        s.scene = [&](Frame &root) {
            if (!tex && !destroyed) tex = root.create_texture("probe", solid(4, 255, 0, 0));
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##r", nullptr, ImGuiWindowFlags_NoDecoration);
            // Stretched over x 0 to 160 and the full height of 200, whatever the texture's size. A
            // texture of 8 rows thus shows each row 25 pixels high, and x 250 lies outside the
            // picture.
            ImGui::GetWindowDrawList()->AddImage(tex.im(), ImVec2(0, 0), ImVec2(160, 200));
            ImGui::End();
        };
        unsigned long win = 0;
        // Gives no colour until the window is found, so the steps simply wait.
        auto colour_at = [&](int px, int py) { return win ? x.pixel(win, px, py) : std::nullopt; };
        s.steps = {
            {"red",
             [&](Frame &) {
                 win = x.find(title);
                 auto p = colour_at(80, 100);
                 // Limits and not exact values, and clear of the green and blue that later steps
                 // look for.
                 return p && p->r > 200 && p->g < 50 && p->b < 50;
             }},
            {"replaced by a larger green one",
             [&, done = false](Frame &root) mutable {
                 if (!done) root.replace_texture(tex, solid(8, 0, 255, 0));
                 done = true;
                 auto p = colour_at(80, 100);
                 // The width shows that the caller's handle was updated in place, the pixel that
                 // the new picture is the one drawn.
                 return tex.width == 8 && p && p->g > 200 && p->r < 50;
             }},
            {"its lower half rewritten in blue, in two ranges of rows",
             [&, done = false](Frame &root) mutable {
                 if (!done) {
                     // Lives only to the end of this block, so the host must be done with its
                     // pixels when each call returns.
                     const Image blue = solid(8, 0, 0, 255);
                     root.update_texture_rows(tex, 4, PixelRows{8, 2, blue.rgba.data()});
                     // Rows 6 and 7, joining the range 4 to 5 above. The next call would cover
                     // rows 7 and 8 of a texture whose last row is 7, so it must be dropped.
                     root.update_texture_rows(tex, 6, PixelRows{8, 2, blue.rgba.data()});
                     root.update_texture_rows(tex, 7, PixelRows{8, 2, blue.rgba.data()}); // past the end: nothing
                     root.update_texture_rows(tex, 0, PixelRows{4, 2, blue.rgba.data()}); // narrower: nothing
                 }
                 done = true;
                 // At 25 pixels a row, y 20 lies in row 0, 90 in row 3, 110 in row 4 and 190 in
                 // row 7: both ends of each half. Row 0 would also show the narrower write if it
                 // had been let through.
                 auto top = colour_at(80, 20), upper = colour_at(80, 90), lower = colour_at(80, 110),
                      bottom = colour_at(80, 190);
                 auto green = [](auto &p) { return p && p->g > 200 && p->b < 50; };
                 auto blue = [](auto &p) { return p && p->b > 200 && p->g < 50; };
                 return green(top) && green(upper) && blue(lower) && blue(bottom);
             }},
            // As the waterfall sends them: a few rows each frame, while
            // earlier copies may still be on their way.
            {"rewritten band by band over four frames, each band its own colour",
             [&, sent = 0](Frame &root) mutable {
                 const struct {
                     std::uint8_t r, g, b;
                 } bands[] = {{255, 0, 255}, {255, 255, 255}, {255, 255, 0}, {0, 255, 255}};
                 // One band of two rows in each of four calls; the comparison starts only in the
                 // call after the last.
                 if (sent < 4) {
                     const auto &c = bands[sent];
                     // The picture is a temporary that lives until this statement ends, hence
                     // again only as long as the call.
                     root.update_texture_rows(tex, 2 * sent, PixelRows{8, 2, solid(8, c.r, c.g, c.b).rgba.data()});
                     ++sent;
                     return false;
                 }
                 for (int i = 0; i < 4; ++i) {
                     // Two rows make a band of 50 pixels, so y 25, 75, 125 and 175 are the middles
                     // of the four bands.
                     auto p = colour_at(80, 25 + 50 * i);
                     const auto &c = bands[i];
                     auto close_to = [](int got, int want) { return std::abs(got - want) < 40; };
                     if (!p || !close_to(p->r, c.r) || !close_to(p->g, c.g) || !close_to(p->b, c.b)) return false;
                 }
                 return true;
             }},
            {"outside the picture the background",
             [&](Frame &) {
                 // Each of the four bands has green or blue at 255, so a colour low in both cannot
                 // come from the texture.
                 auto p = colour_at(250, 100);
                 return p && p->g < 50 && p->b < 50;
             }},
            {"destroyed: its place shows it no more",
             [&, done = false](Frame &root) mutable {
                 if (!done) {
                     // Expected to empty the handle, which the step tests with !tex. The scene
                     // goes on drawing with the emptied handle.
                     root.destroy_texture(tex);
                     destroyed = done = true;
                 }
                 // At y 190 the last band was cyan, so a low blue there shows that the texture is
                 // gone from the screen.
                 auto p = colour_at(80, 20), q = colour_at(80, 190);
                 return !tex && p && q && p->g < 50 && q->b < 50;
             }},
        };
        HostOptions o = root_options(title);
        o.renderer = kind;
        plat::Status st = run_script(s, o);
        ASSERT_TRUE(st) << st.error().text;
        EXPECT_EQ(s.failure, "");
    }
}

// A window whose picture changes in parts (a colour, a text that grows and
// pushes what follows along, a rectangle that moves) is redrawn only in those
// parts where the renderer keeps its picture, and shows what drawing it whole
// shows: after the changes it is hidden, shown again and drawn whole. Where
// the changes come back to the same few states, as a meter's do, the OpenGL
// renderer shows the parts it has drawn before from the pixels it kept.
TEST(HostRender, PartsRedrawnShowTheWholePicture) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    x11_probe::Probe x;
    ASSERT_TRUE(x.ok());
    const ViewportId id = viewport_id("parts_window");
    const std::string title = "Hôte parties";
    struct Case {
        RendererKind kind;
        const char *name;
        int states; // the pictures come back after that many; 0: never
        bool kept;  // some parts are shown from kept pixels
    };
    for (const Case &c :
         {Case{RendererKind::OpenGL, "OpenGL", 0, false}, Case{RendererKind::OpenGL, "OpenGL, 3 states", 3, true},
          Case{RendererKind::Gpu, "GPU", 0, false}, Case{RendererKind::Gpu, "GPU, 3 states", 3, false}}) {
        SCOPED_TRACE(c.name);
        Script s;
        // The number of the picture: the window's content depends on it alone, so the same number
        // must give the same pixels.
        int step = 0;
        bool shown = true;
        s.scene = [&](Frame &root) {
            if (!shown) return;
            ViewportOptions o;
            o.title = title;
            o.position = ImVec2(400, 100);
            o.inner_size = ImVec2(300, 200);
            root.viewport(id, o, [&](Frame &) {
                // With 3 states the pictures run 0, 1, 2, 0 and so on, and step 40 shows picture
                // 1. With 0 states each step has a picture of its own.
                const int at_step = c.states ? step % c.states : step;
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
                ImGui::Begin("##parts", nullptr, ImGuiWindowFlags_NoDecoration);
                ImDrawList *l = ImGui::GetWindowDrawList();
                l->AddRectFilled({20, 20}, {80, 60}, IM_COL32(40 * (at_step % 6), 200, 100, 255));
                // The text changes its length as well as its letters: 8 gives "S+8", 13 gives
                // "S++++++13".
                const std::string text = "S" + std::string(std::size_t(at_step % 7), '+') + std::to_string(at_step);
                l->AddText({90, 30}, IM_COL32_WHITE, text.c_str());
                // Moves by 9 pixels with a width of 40, so the old and new places overlap. After
                // ten moves, at x 110, it jumps back to 20.
                const float at = 20.0f + 9.0f * float(at_step % 11);
                l->AddRectFilled({at, 120}, {at + 40, 170}, IM_COL32(250, 120, 0, 255), 6.0f);
                ImGui::TextUnformatted("fixe");
                ImGui::End();
            });
        };
        unsigned long win = 0;
        std::optional<x11_probe::Picture> parts, whole;
        // True when two calls in a row see the very same picture, which tells that the last change
        // has reached the screen. The first call has nothing to compare with and is false; a
        // picture that cannot be read starts the comparison over.
        auto steady = [&](std::optional<x11_probe::Picture> &out) {
            auto p = win ? x.picture(win) : std::nullopt;
            const auto d = p && out ? x11_probe::apart(*p, *out, 0) : std::nullopt;
            // Moved only after the comparison, which still needs both pictures.
            out = std::move(p);
            return d && d->far == 0;
        };
        detail::DrawTally before, after; // around the changes
        s.steps = {
            {"shown, past the first frames, which are drawn whole",
             [&, settled = WholeFramesOver(id)](Frame &) mutable {
                 if (!win) win = x.find(title);
                 return settled() && win != 0;
             }},
            {"changed in parts over many frames",
             [&](Frame &) {
                 // Taken while step is 0, before the first change, so that the opening frames stay
                 // out of the difference.
                 if (step == 0) before = detail::draw_tally(id);
                 if (step < 40) ++step;
                 // No picture is taken before step has reached 40. steady() then asks for two
                 // equal ones, as the final state is drawn only after the call that sets it.
                 if (step < 40 || !steady(parts)) return false;
                 after = detail::draw_tally(id);
                 return true;
             }},
            {"hidden",
             [&](Frame &) {
                 shown = false;
                 return !x.viewable(win);
             }},
            {"shown again, drawn whole",
             [&](Frame &) {
                 shown = true;
                 // Pictures are taken only once the window is on screen again; whole then holds
                 // the settled one.
                 return x.viewable(win) && steady(whole);
             }},
        };
        HostOptions o = root_options(title + " racine");
        o.renderer = c.kind;
        plat::Status st = run_script(s, o);
        ASSERT_TRUE(st) << st.error().text;
        EXPECT_EQ(s.failure, "");
        // each of the 40 changed pictures, and only in part, by both renderers
        EXPECT_GE(after.parts - before.parts, 40u);
        // No frame between the two tallies may have fallen back to drawing the whole window, or
        // the comparison would say nothing about the parts.
        EXPECT_EQ(after.whole, before.whole);
        // Kept parts must grow in the one case that expects them and stay as they were in the
        // others, so it is checked both ways.
        EXPECT_EQ(after.kept_parts > before.kept_parts, c.kept);
        ASSERT_TRUE(parts && whole);
        const std::optional<x11_probe::Apart> d = x11_probe::apart(*parts, *whole, 0);
        ASSERT_TRUE(d) << "both pictures, of one size";
        // Not one pixel may differ between the picture put together from parts and the one drawn
        // afresh.
        EXPECT_EQ(d->far, 0) << "largest difference " << d->worst;
    }
}

// Points the run at a display that does not exist and expects an error in words, before the
// program's own set-up is called.
TEST(HostFailure, NoDisplayIsAnErrorText) {
    const char *old = std::getenv("DISPLAY");
    // Copied, because setenv may invalidate the pointer from getenv. Afterwards old serves only to
    // tell whether the variable was set.
    std::string saved = old ? old : "";
    setenv("DISPLAY", ":9999", 1);
    bool created = false;
    plat::Status st = run(root_options("jamais"), [&](plat::gui::Setup &) {
        created = true;
        return std::unique_ptr<App>();
    });
    // Put back before the assertions: the environment belongs to the whole process, and a failed
    // ASSERT would return and leave the wrong display to the tests that follow.
    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    ASSERT_FALSE(st);
    EXPECT_FALSE(created);
    EXPECT_NE(st.error().text.find("GLFW"), std::string::npos) << st.error().text;
}

// Frame code that throws, even with windows, children, fonts and styles left open in
// two windows, ends the run with the exception's text instead of a crash.
TEST(HostFailure, AnExceptionInAFrameIsAnErrorText) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    Script s;
    s.scene = [&](Frame &root) {
        // The first two frames pass without fault, so the exception comes from a loop already
        // running. update() counts the frame before the scene, so the third one throws.
        if (s.frames < 3) return;
        // Left without its End, as is the style colour below: the throw passes both by, and the
        // host has to cope with what remains open.
        ImGui::Begin("racine");
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
        ViewportOptions o;
        o.title = "Fenêtre en panne";
        root.viewport(viewport_id("panne"), o, [](Frame &) {
            ImGui::Begin("dedans");
            ImGui::BeginChild("enfant");
            ImGui::PushFont(font(FontFamily::Mono, 12));
            ImGui::BeginGroup();
            throw std::runtime_error("panne du dessin");
        });
    };
    // Keeps the script from closing the root itself, so the run can end well before the deadline
    // only through the exception.
    s.steps = {{"never done", [](Frame &) { return false; }}};
    plat::Status st = run_script(s, root_options("Hôte exception"));
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().text.find("panne du dessin"), std::string::npos) << st.error().text;
}

// Two runs with the same options and one state directory: the first opens a section and moves the
// root, and the second must find both without doing either.
TEST(HostState, WidgetMemoryAndRootGeometryAreKeptBetweenRuns) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    // A writable array, since mkdtemp puts the real name in place of the X's.
    char dir_template[] = "/tmp/plat_gui_state_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const char *old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    // Sends the stored state to the new directory, so the test neither reads nor changes that of
    // the user who runs it.
    setenv("XDG_DATA_HOME", dir_template, 1);
    // These options ask for the position (0, 0) in both runs, so finding the root at (60, 70) in
    // the second can only come from the kept state.
    HostOptions o = root_options("Hôte mémoire");
    o.root.app_name = "Pentrel";
    o.persist_state = true;

    bool open_seen = false;
    WindowFacts rf;
    // first is captured by value in the scene it returns, because the parameter is gone by the
    // time the scene runs.
    auto body = [&](bool first) {
        return [&, first](Frame &root) {
            rf = root.facts();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 180));
            ImGui::Begin("Fenêtre");
            // Forces the section open in the first run only. A header starts closed by default, so
            // an open one in the second run comes from the widget memory.
            if (first) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
            open_seen = ImGui::CollapsingHeader(label("📋 Section"));
            ImGui::End();
        };
    };
    Script first;
    first.scene = body(true);
    first.steps = {{"move the root", [&, sent = false](Frame &root) mutable {
                        if (!sent) root.send(ViewportCommand::outer_position(60, 70));
                        sent = true;
                        // Waits for the facts to confirm the move, so that the run does not end
                        // with the old place still in force.
                        return rf.outer && near(rf.outer->x, 60) && near(rf.outer->y, 70) && open_seen;
                    }}};
    plat::Status st = run_script(first, o);
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(first.failure, "");

    // A new script, since the first has used up its steps and already asked to close.
    Script second;
    second.scene = body(false);
    // Both values were left true by the first run, but the scene writes them anew before the step
    // reads them.
    second.steps = {{"the section opens again where it was",
                     [&](Frame &) { return open_seen && rf.outer && near(rf.outer->x, 60) && near(rf.outer->y, 70); }}};
    st = run_script(second, o);
    // Restored before the assertion below, which could otherwise return with the variable still
    // pointing at the test's directory.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(second.failure, "");
    std::filesystem::remove_all(dir_template);
}

// Sizes and positions far outside int (a stored setting gone wrong) open
// windows of a bounded size instead of ending the run on the display server.
TEST(HostWindows, WildGeometryIsSaturated) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    // Comparisons with it are false, so a plain clamp can let it through; the host has to treat it
    // apart.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *key;
        ImVec2 size, position;
        std::optional<ImVec2> min_size;
    };
    // Between them: far too large and far too small on each axis, a minimum size that is itself
    // out of range, and no number at all.
    const std::vector<Case> cases{
        {"wide", {1e10f, 300}, {1e20f, -1e20f}, std::nullopt},
        {"high", {300, 3e9f}, {-3e9f, 40}, ImVec2(200, 1e20f)},
        {"nan", {nan, nan}, {nan, nan}, ImVec2(nan, nan)},
    };
    std::map<std::string, WindowFacts> facts;
    Script s;
    s.scene = [&](Frame &root) {
        for (const Case &c : cases) {
            ViewportOptions o;
            o.title = c.key;
            o.inner_size = c.size;
            o.position = c.position;
            o.min_inner_size = c.min_size;
            // Each window stores its facts under its own key, which the callback holds as a string
            // of its own.
            root.viewport(viewport_id(c.key), o, [&, key = std::string(c.key)](Frame &f) { facts[key] = f.facts(); });
        }
    };
    auto bounded = [](const WindowFacts &f) {
        return f.inner && f.inner->w >= 1 && f.inner->w <= 16384 && f.inner->h >= 1 && f.inner->h <= 16384;
    };
    s.steps = {
        {"every window shown with a bounded size",
         [&](Frame &) {
             // The count is compared first because all_of is true for an empty map, which would
             // pass before a window was built.
             return facts.size() == cases.size() &&
                    std::all_of(facts.begin(), facts.end(), [&](const auto &kv) { return bounded(kv.second); });
         }},
        {"a wild size command is bounded too",
         [&, sent = false](Frame &root) mutable {
             // One side far too large and one negative, so both ends of the range are tried at
             // once: the result should be 16384 by 1.
             if (!sent) root.send(viewport_id("wide"), ViewportCommand::inner_size(1e20f, -1e20f));
             sent = true;
             // The window opened with a height of 300, so a height of 1 shows that the command was
             // carried out and not merely ignored.
             return bounded(facts["wide"]) && near(facts["wide"].inner->h, 1);
         }},
    };
    plat::Status st = run_script(s, root_options("Hôte géométrie"));
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(s.failure, "");
    EXPECT_EQ(facts["wide"].inner->w, 16384);
    // No number becomes the lower end of the range, where it still makes a window that can be
    // opened.
    EXPECT_EQ(facts["nan"].inner->w, 1);
}

// Here a window manager is present, so minimising really takes the window off the screen and a
// restore has to go through it. First a child window is brought back by the root's command, then
// the root by its own.
TEST(HostWindows, RestoreLeavesTheMinimisedState) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    // Started before the host opens its windows, so it is there when they are first shown.
    x11_probe::FakeWindowManager wm;
    ASSERT_TRUE(wm.ok());
    x11_probe::Probe x;
    const ViewportId vfo = viewport_id("vfo_window");
    Script s;
    WindowFacts vf, rf;
    int minimised_frames = 0;
    s.scene = [&](Frame &root) {
        rf = root.facts();
        ViewportOptions o;
        o.title = "🎛 Double VFO & Modes";
        o.position = ImVec2(45, 0);
        o.inner_size = ImVec2(460, 548);
        root.viewport(vfo, o, [&](Frame &f) {
            vf = f.facts();
            if (vf.minimised) ++minimised_frames; // the window's frame code still runs
        });
    };
    unsigned long vfo_x = 0;
    s.steps = {
        {"shown",
         [&](Frame &) {
             vfo_x = x.find("🎛 Double VFO & Modes");
             return vfo_x && x.viewable(vfo_x) && vf.inner && near(vf.inner->x, 45);
         }},
        {"minimised by the user",
         [&, done = false](Frame &) mutable {
             if (!done) wm.minimise(vfo_x);
             done = true;
             // Host and server must agree: the fact says minimised and the window is no longer on
             // screen.
             return vf.minimised && !x.viewable(vfo_x);
         }},
        {"the restore command brings it back",
         [&, sent = false](Frame &root) mutable {
             if (!sent) root.send(vfo, ViewportCommand::restore());
             sent = true;
             // Tested in both places again, as a host that only cleared its own flag would leave
             // the window hidden.
             return !vf.minimised && x.viewable(vfo_x);
         }},
        {"the root restores itself the same way",
         [&, step = 0](Frame &root) mutable {
             // Minimise, see it, restore, see that: each stage waits for the facts of a later
             // frame. Without the middle stage the test could pass before the root was ever
             // minimised.
             if (step == 0) {
                 wm.minimise(x.find("Hôte restauration"));
                 step = 1;
             } else if (step == 1 && rf.minimised) {
                 // Sent from the root's own frame, so the root must go on getting frames while it
                 // is minimised.
                 root.send(ViewportCommand::restore());
                 step = 2;
             } else if (step == 2) {
                 return !rf.minimised;
             }
             return false;
         }},
    };
    plat::Status st = run_script(s, root_options("Hôte restauration"));
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(s.failure, "");
    // Counted inside the window's callback, so it shows that its frame code ran while it was
    // minimised.
    EXPECT_GT(minimised_frames, 0);
}
