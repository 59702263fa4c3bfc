/*
 * Shows the desk's member windows as viewports of their own and carries their state to and from
 * the App. In a frame the members with input are shown first and noted in a set, then the second
 * pass shows the rest, so none is built twice. For a shown member the path is pacing, geometry,
 * content, then the push of a changed frequency. The member table supplies the order, pacing and
 * sizes, and one id per member ties drawing, input and repaint requests together.
 */
#include "gui/view_layout/floating_windows.hpp"

#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/frame_update.hpp"
#include "gui/app/labels.hpp"
#include "gui/app/link_control.hpp"
#include "gui/dialogs/tool_windows.hpp"
#include "gui/keyer/keyer.hpp"
#include "gui/view/radio_views.hpp"
#include "gui/view_layout/theme_style.hpp"
#include "platform/gui/frame.hpp"

namespace orvalis {

namespace {

using Content = void (*)(App &, plat::gui::Frame &);

// draw_content calls the result without a check, so a new Member needs its case here.
Content content_of(Member m) {
    switch (m) {
    case Member::Wiki: return show_wiki_window;
    case Member::Config: return show_config_panel;
    case Member::Mem: return show_mem_manager_window;
    case Member::Csv: return show_csv_window;
    case Member::Gains: return show_gains_panel;
    case Member::Keyer: return keyer_window_body;
    case Member::Menu: return show_menu_panel;
    case Member::Vfo: return show_vfo_body;
    case Member::Mid: return show_metering_body;
    case Member::Right: return show_bands_body;
    case Member::Scope: return show_scope_body;
    case Member::Clock: return show_clock_body;
    }
    return nullptr;
}

WindowReport report_of(const plat::gui::WindowFacts &f) {
    WindowReport r;
    r.minimised = f.minimised;
    r.focused = f.focused;
    r.close_requested = f.close_requested;
    // A rectangle that the window did not report stays empty in the report, which keeps it apart
    // from one at 0, 0 with no size.
    if (f.inner) r.inner = Rect4{f.inner->x, f.inner->y, f.inner->w, f.inner->h};
    if (f.outer) r.outer = Rect4{f.outer->x, f.outer->y, f.outer->w, f.outer->h};
    return r;
}

// The window's whole client area, in the theme's panel colour.
void draw_content(App &app, Member m, plat::gui::Frame &frame) {
    const ImGuiIO &io = ImGui::GetIO();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, im_color_vec(current_theme().panel_fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    // End has to follow even when Begin returns false. The styles are popped only after it, two
    // variables and one colour to match the pushes above.
    if (ImGui::Begin("##content", nullptr, flags)) content_of(m)(app, frame);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

} // namespace

// The result tells whether the pacer forced this frame. show_member_viewport passes it on to
// window_before_content, and the root's body ignores it.
bool pace_viewport_frame(plat::gui::Frame &frame, bool skip_wait) {
    const PaceStep step = frame_pacer().pace(frame.id(), skip_wait);
    if (step.forced) frame.request_repaint();
    if (step.hold) frame.hold_next_frame(kFrameGap);
    return step.forced;
}

void push_changed_frequency(App &app, plat::gui::Frame &frame) {
    // A frequency that is held back would otherwise wait for the next input, so a later frame is
    // asked for to try again.
    if (push_frequency(app, desk_now()) == PushResult::HeldBack) frame.request_repaint_after(kPushRetry);
    refresh_stale_eibi_lists(app);
}

void reset_window_layout(App &app, plat::gui::Frame &frame) {
    // No window change may hide a live transmitter: transmit ends first, and
    // a beacon loop with it, since the reset closes the keyer window.
    if (app.keyer.running) {
        // A running loop is ended by the keyer's own stop, and only without one is a plain
        // transmit switched off here.
        stop_keyer_loop(app);
    } else if (app.radio.ptt) {
        const RadioCommand receive = RadioCommand::flag(RadioCommandKind::SetPtt, false);
        // The App is set to receive even with the link closed; the command itself goes out only
        // while the link is open.
        edit_radio(app, receive);
        if (app.link.link_open) send_command(app, receive);
    }
    for (const auto &c : reset_window_layout_state(app)) {
        const auto id = plat::gui::viewport_id(c.key);
        // The position travels in a pair with the fields w and h, which here hold x and y.
        frame.send(id, plat::gui::ViewportCommand::outer_position(c.position.w, c.position.h));
        frame.send(id, plat::gui::ViewportCommand::inner_size(c.size.w, c.size.h));
    }
}

uint64_t member_viewport(Member m) {
    // A member without a key gets a fixed id instead. Repaint requests, the input check and the
    // viewport itself all come through here, so they agree on the window.
    const char *key = member_info(m).key;
    return plat::gui::viewport_id(key ? key : "gains_levels_viewport");
}

void show_member_viewport(App &app, Member m, plat::gui::Frame &frame, bool root_close) {
    const MemberInfo &s = member_info(m);
    const plat::gui::WindowFacts &facts = frame.facts();
    bool forced = false;
    // Members with no pacing skip the pacer, and for them forced stays false.
    if (s.pacing != Pacing::None) {
        const PacingFacts pf{facts.pointer_over, facts.scroll_raw.y != 0 || facts.scroll_smooth.y != 0,
                             facts.any_key_held};
        forced = pace_viewport_frame(frame, pacing_skips_wait(app, m, pf));
    }
    // Taken once, so that the steps before and after the content judge the same facts.
    const WindowReport report = report_of(facts);
    // The root's closing is passed on only for members whose table entry asks for it. The move and
    // resize that come back are sent before the content is drawn.
    const GeometryCommands cmds =
        window_before_content(app, m, report, root_close && s.root_close_capture, forced, desk_now());
    if (cmds.move_to) frame.send(plat::gui::ViewportCommand::outer_position(cmds.move_to->w, cmds.move_to->h));
    if (cmds.resize_to) frame.send(plat::gui::ViewportCommand::inner_size(cmds.resize_to->w, cmds.resize_to->h));
    draw_content(app, m, frame);
    // What the window's input changed goes to the radio before the window's
    // picture is rendered.
    push_changed_frequency(app, frame);
    window_after_content(app, m, report);
}

namespace {

// One member's turn in the drawing order: its rule, then its window while it is shown.
void show_floating_window(App &app, ShellState &shell, plat::gui::Frame &root, bool root_close, const MemberInfo &s) {
    // These two rules run before the visibility check, so they apply while their window is hidden
    // as well.
    if (s.member == Member::Keyer) keyer_window_rule(app, shell);
    if (s.member == Member::Menu) menu_hidden_rule(app);
    if (!show_flag(app, s.member)) return;
    plat::gui::ViewportOptions o;
    o.title = member_title(app, s.member);
    if (s.geometry) {
        o.min_inner_size = ImVec2{s.min_size.w, s.min_size.h};
        // The stored place and size are given only while the window is not yet marked visible.
        // Giving them in later frames too would work against a user who moves or resizes it.
        if (!app.windows.window_visible[static_cast<size_t>(*s.geometry)]) {
            const WindowGeometry &g = app.windows.window(*s.geometry);
            o.position = ImVec2{g.x, g.y};
            o.inner_size = ImVec2{g.width, g.height};
        }
    } else {
        // Members without stored geometry have no place to restore, so they get their reset size
        // and no position.
        o.inner_size = ImVec2{s.reset_size.w, s.reset_size.h};
    }
    const Member m = s.member;
    root.viewport(member_viewport(m), o, [&](plat::gui::Frame &f) { show_member_viewport(app, m, f, root_close); });
}

} // namespace

MemberSet show_floating_windows_with_input(App &app, ShellState &shell, plat::gui::Frame &root, bool root_close) {
    MemberSet done;
    if (!root.multiple_windows()) return done;
    // The set is indexed by the place in kMembers, not by the Member value, and the second pass
    // must read it the same way.
    for (size_t i = 0; i < kMembers.size(); ++i) {
        if (!root.has_input(member_viewport(kMembers[i].member))) continue;
        // Marked as done even if the window turns out to be hidden, so its rule does not run a
        // second time in this frame.
        show_floating_window(app, shell, root, root_close, kMembers[i]);
        done.set(i);
    }
    return done;
}

void show_floating_windows(App &app, ShellState &shell, plat::gui::Frame &root, bool root_close,
                           const MemberSet &done) {
    // Where the host cannot open several windows, both passes leave at once and no member window
    // is shown.
    if (!root.multiple_windows()) return;
    for (size_t i = 0; i < kMembers.size(); ++i)
        if (!done.test(i)) show_floating_window(app, shell, root, root_close, kMembers[i]);
}

} // namespace orvalis
