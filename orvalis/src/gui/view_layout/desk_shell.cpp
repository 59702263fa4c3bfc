/*
 * Runs the desk frame by frame. DeskShell::update handles close requests and the title, app_update
 * looks after the root bar, and app_update_body takes in knob and radio events, sends changes out
 * and draws the windows. Between frames wants_frame takes in the radio's events too and leaves
 * what must be repainted in shell.drained, which the next body picks up. The App is changed
 * throughout, so the order of the steps matters.
 */
#include "gui/view_layout/desk_shell.hpp"

#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/audio/audio_worker.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/keyer/keyer.hpp"
#include "gui/keyer/keyer_samples.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "gui/view_layout/root_bar.hpp"
#include "gui/view_layout/theme_style.hpp"
#include "platform/gui/frame.hpp"

#include <utility>

namespace orvalis {

namespace {

using namespace std::chrono_literals;
using plat::gui::ViewportCommand;

constexpr auto kUploadLook = 100ms; // a frame to take a dialog's answer or a copy's end

void ask_repaints(plat::gui::Frame &root, const Repaints &r) {
    if (r.vfo) root.request_repaint_of(member_viewport(Member::Vfo));
    if (r.mid) root.request_repaint_of(member_viewport(Member::Mid));
    if (r.gains) root.request_repaint_of(member_viewport(Member::Gains));
    if (r.scope) root.request_repaint_of(member_viewport(Member::Scope));
    if (r.root) root.request_repaint();
}

} // namespace

DeskShell::DeskShell(orvalis::App a, plat::Instant now)
    : app(std::move(a)), last_input(now), audio_worker_(std::make_unique<AudioWorker>()) {
    auto &s = desk_services();
    s.stop_audio_bridges = [](orvalis::App &x) {
        stop_rx_bridge(x);
        stop_tx_bridge(x);
    };
    // The job runner holds a plain pointer to the worker, so it must not be called once the worker
    // is gone. The destructor sees to that by replacing it first.
    s.run_audio_job = [w = audio_worker_.get()](std::function<void()> job) { w->post(std::move(job)); };
}

DeskShell::~DeskShell() {
    // Runs before the members are destroyed. From here on a job runs at once on the caller's
    // thread instead of going to the worker.
    desk_services().run_audio_job = [](std::function<void()> job) { job(); };
}

void DeskShell::update(plat::gui::Frame &root) {
    // Reading and clearing in one step means that a request set by another thread meanwhile is not
    // lost, and that one request sends one close command.
    if (close_request->exchange(false)) root.send(ViewportCommand::close());
    const std::string title = root_title(app);
    if (title != sent_title_) {
        root.send(ViewportCommand::title(title));
        sent_title_ = title;
    }
    app_update(*this, root);
}

// Draining uses the events up, so the frame cannot find them again. What they touched is therefore
// added to shell.drained, and false means that nothing shown has changed.
bool DeskShell::wants_frame() {
    Repaints r = refresh_bridge_state(app, shell);
    r |= drain_radio_events(app, desk_now());
    shell.drained |= r; // the frame repaints the windows that show it
    return r.any();
}

void app_update(DeskShell &desk, plat::gui::Frame &root) {
    const auto &f = root.facts();
    if (f.minimised) {
        root.send(ViewportCommand::restore());
        root.send(ViewportCommand::focus());
    }
    const bool active = f.pointer_over || f.pointer_moving() || f.any_button_held();
    const RootBarStep step = root_bar_housekeeping(desk.last_input, desk.root_bar_collapsed, active, desk_now());
    if (step.resize) root.send(ViewportCommand::inner_size(step.resize->w, step.resize->h));
    if (step.repaint_soon) root.request_repaint_after(kRootIdleRepaint);
    app_update_body(desk.app, desk.shell, root);
}

void app_update_body(orvalis::App &app, ShellState &shell, plat::gui::Frame &root) {
    const auto &f = root.facts();
    pace_viewport_frame(root, false);
    drain_rc28(app, shell.knob);

    app.windows.focused_window.reset();
    if (f.focused) app.windows.focused_window = "root";
    // Kept until the end of the body, so that the member windows are told of the closing before
    // close_desk runs.
    const bool root_close = f.close_requested;

    push_changed_frequency(app, root);
    if (run_scheduled_reconnect(app, shell, root.checked_repaint_handle(), desk_now()))
        root.request_repaint_after(kReconnectPoll);
    shell.drained |= refresh_bridge_state(app, shell);
    // Takes what wants_frame and the bridge refresh gathered and empties it, so the same repaints
    // are not asked for again in the next frame.
    Repaints repaints = std::exchange(shell.drained, {});
    repaints |= drain_radio_events(app, desk_now());
    ask_repaints(root, repaints);
    if (const auto at = reread_held_back_items(app, desk_now())) root.request_repaint_after(*at - desk_now());

    keyer_tick(app, root);
    // Read before the step, which may end the upload. Pending before and no further look wanted
    // after means that it has just ended, and the keyer window is repainted.
    const bool uploading = keyer_upload_pending(app);
    if (keyer_upload_step(app))
        root.request_repaint_after(kUploadLook);
    else if (uploading)
        root.request_repaint_of(member_viewport(Member::Keyer)); // what the upload gave shows at once
    if (const auto look = update_audio_bridges(app)) root.request_repaint_after(*look);
    // Comes before any window is built, so that they all show a changed theme in this same frame.
    apply_theme(app, root);
    // The windows with input come first: what it changed goes out before the rest is built.
    const MemberSet done = show_floating_windows_with_input(app, shell, root, root_close);
    show_root_panels(app, shell, root);
    show_floating_windows(app, shell, root, root_close, done);
    push_changed_frequency(app, root); // what the root bar's input changed

    const SpaceInput space{f.widget_has_keyboard, f.pointer_over, f.focused, f.pressed(plat::gui::Key::Space),
                           f.released(plat::gui::Key::Space)};
    if (space_key_step(app, shell.root_space, space, desk_now())) root.request_repaint();

    const auto raise = focus_raise(app);
    if (!raise.empty()) {
        for (const char *key : raise)
            root.send(plat::gui::viewport_id(key), ViewportCommand::focus());
        // The root's focus command is sent after those of the other windows, so it is the last one
        // asked for.
        root.send(ViewportCommand::focus());
    }
    if (root_close) close_desk(app);
}

} // namespace orvalis
