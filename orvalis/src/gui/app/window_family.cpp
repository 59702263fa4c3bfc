/*
 * Keeps the stored geometry, show flags and minimised state of the floating windows in step with
 * what each window reports. A drawn window goes through window_before_content, which may return
 * move and resize commands, then window_after_content, which handles a close request. The kMembers
 * table holds the differences between windows, so most rules read a field of it instead of testing
 * the member. FamilyRuntime and FramePacer hold state shared by the whole process, while geometry
 * and flags live in App.
 */
#include "gui/app/window_family.hpp"

#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"

#include <cmath>
#include <cstdio>

namespace orvalis {

namespace {

using namespace std::chrono_literals;

// As a floor in the table, zero leaves a size as it is when passed through raised.
constexpr Size2 kNone{0, 0};
constexpr float kFarAway = -10000.0f;
// For this long after app.radio.last_edit, reported positions and sizes are not tracked; the
// keyer's size is the exception.
constexpr auto kTrackingHold = 1s;
constexpr uint32_t kMenuSettleFrames = 10;

Size2 raised(Size2 s, Size2 floor) {
    return {std::max(s.w, floor.w), std::max(s.h, floor.h)};
}

bool at_least_100(const Rect4 &r) {
    return r.w >= 100 && r.h >= 100;
}

bool on_screen(const Rect4 &r) {
    return r.x > kFarAway && r.y > kFarAway;
}

// The tolerance keeps small differences from being stored: 300 against 301.5 counts as unmoved,
// 300 against 303 as moved.
bool moved(float a, float b) {
    return std::fabs(a - b) > 2.0f;
}

void resize_notice(const MemberInfo &s, Size2 size) {
    char line[160];
    std::snprintf(line, sizeof line, "Resize %s -> L: %.1f, H: %.1f", s.resize_name, size.w, size.h);
    desk_notice(line);
}

bool is_radio_view(Member m) {
    return m == Member::Vfo || m == Member::Mid || m == Member::Right || m == Member::Scope || m == Member::Clock;
}

} // namespace

// clang-format off
const std::array<MemberInfo, kMemberCount> kMembers{{
    {Member::Wiki, "wiki_window", WindowId::Wiki, TitleKind::Version, "window_title",
     {400, 300}, {400, 300}, {400, 300}, {540, 420}, true, true, Pacing::None, false,
     "Viewport Wiki minimisé : sauvegarde de précaution.",
     "Viewport Wiki restauré/maximisé : restitution des coordonnées.", "Wiki"},
    {Member::Config, "config_window", WindowId::Config, TitleKind::Translated, "title_communication_settings",
     {533, 742}, {533, 742}, {533, 742}, {533, 742}, true, true, Pacing::None, false,
     "Viewport Config minimisé : sauvegarde de précaution.",
     "Viewport Config restauré/maximisé : restitution des coordonnées.", "Config"},
    {Member::Mem, "mem_manager_window", WindowId::Mem, TitleKind::Translated, "title_sql_memories_manager",
     {749, 486}, {650, 500}, {749, 486}, {650, 500}, true, true, Pacing::None, false,
     "Viewport Mémoires SQL minimisé : sauvegarde de précaution.",
     "Viewport Mémoires SQL restauré/maximisé : restitution des coordonnées.", "Mémoires SQL"},
    {Member::Csv, "csv_window", WindowId::Csv, TitleKind::Translated, "title_csv_importer_exporter",
     {380, 320}, {380, 320}, {380, 320}, {420, 360}, true, true, Pacing::None, false,
     "Viewport CSV minimisé : sauvegarde de précaution.",
     "Viewport CSV restauré/maximisé : restitution des coordonnées.", "CSV"},
    {Member::Gains, nullptr, std::nullopt, TitleKind::Translated, "title_gains_levels",
     kNone, kNone, kNone, {320, 540}, false, false, Pacing::None, false, nullptr, nullptr, nullptr},
    {Member::Keyer, "keyer_window", WindowId::Keyer, TitleKind::Translated, "title_keyer_beacon",
     {717, 412}, kNone, kNone, {717, 412}, false, true, Pacing::None, true, nullptr, nullptr, "Keyer"},
    {Member::Menu, "menu_window", WindowId::Menu, TitleKind::Menu, "menu_settings",
     {240, 554}, {240, 554}, kNone, {240, 554}, true, true, Pacing::None, false,
     "Viewport Menu principal minimisé : sauvegarde de précaution.",
     "Viewport Menu principal restauré/maximisé : restitution des coordonnées.", "Menu"},
    {Member::Vfo, "vfo_window", WindowId::Vfo, TitleKind::Literal, "🎛 Double VFO & Modes",
     {460, 548}, {460, 548}, kNone, {460, 548}, true, false, Pacing::VfoRule, true,
     "Viewport VFO minimisé : sauvegarde de précaution.",
     "Viewport VFO maximisé/restauré : restitution des coordonnées de sécurité.", "VFO"},
    {Member::Mid, "mid_window", WindowId::Mid, TitleKind::Literal, "📊 Réception & Métrologie",
     {280, 545}, {280, 545}, kNone, {280, 545}, true, false, Pacing::DynamicOnly, true,
     "Viewport Métrologie minimisé : sauvegarde de précaution.",
     "Viewport Métrologie restauré/maximisé : restitution des coordonnées.", "Métrologie"},
    {Member::Right, "right_window", WindowId::Right, TitleKind::Literal, "📋 Bandes, Mémoires & Base EiBi",
     {316, 488}, {316, 488}, kNone, {316, 488}, true, false, Pacing::Always, true,
     "Viewport Bandes/Mémoires minimisé : sauvegarde de précaution.",
     "Viewport Bandes/Mémoires restauré/maximisé : restitution des coordonnées.", "Bandes/Mémoires"},
    {Member::Scope, "scope_window", WindowId::Scope, TitleKind::Literal, "📈 Analyseur de Spectre & Waterfall",
     {604, 390}, {604, 390}, kNone, {604, 390}, true, false, Pacing::ScopeRule, true,
     "Viewport Spectre/Waterfall minimisé : sauvegarde de précaution.",
     "Viewport Spectre/Waterfall restauré/maximisé : restitution des coordonnées.", "Spectre/Waterfall"},
    {Member::Clock, "clock_window", WindowId::Clock, TitleKind::Literal, "⏰ Horloge Station",
     {267, 140}, {267, 140}, kNone, {267, 140}, true, false, Pacing::Always, true,
     "Viewport Horloge minimisé : sauvegarde de précaution.",
     "Viewport Horloge restauré/maximisé : restitution des coordonnées.", "Horloge"},
}};
// clang-format on

const MemberInfo &member_info(Member m) {
    // The enum value is the index, so kMembers must list its rows in the order of Member; a row
    // out of place would give a window another one's key and geometry.
    return kMembers[static_cast<size_t>(m)];
}

// Maps a member to the flag that shows it; the scope's flag lives in app.scope, the others in
// app.windows. The final return is reached only by a value outside the enum.
bool &show_flag(App &app, Member m) {
    auto &w = app.windows;
    switch (m) {
    case Member::Wiki: return w.show_info_window;
    case Member::Config: return w.show_config_window;
    case Member::Mem: return w.show_mem_manager;
    case Member::Csv: return w.show_csv_manager;
    case Member::Gains: return w.show_gains_window;
    case Member::Keyer: return w.keyer_window_open;
    case Member::Menu: return w.show_menu_window;
    case Member::Vfo: return w.show_vfo_window;
    case Member::Mid: return w.show_mid_window;
    case Member::Right: return w.show_right_window;
    case Member::Scope: return app.scope.scope_show_window;
    case Member::Clock: return w.show_clock_window;
    }
    return w.show_vfo_window;
}

bool show_flag(const App &app, Member m) {
    // The cast reuses the switch above; the flag is only read and returned by value, so app is not
    // changed.
    return show_flag(const_cast<App &>(app), m);
}

bool FamilyRuntime::enter_minimised(const std::string &key) {
    std::lock_guard lk(m_);
    // insert reports true only for a key not yet in the set, so a window that stays minimised for
    // many frames triggers its notice and save once.
    return minimised_.insert(key).second;
}
bool FamilyRuntime::leave_minimised(const std::string &key) {
    std::lock_guard lk(m_);
    return minimised_.erase(key) > 0;
}
bool FamilyRuntime::is_minimised(const std::string &key) const {
    std::lock_guard lk(m_);
    return minimised_.count(key) > 0;
}

FamilyRuntime &family_runtime() {
    static FamilyRuntime rt;
    return rt;
}

// Works on the stored geometry g in a fixed order: restore commands are copied from g first, then
// a root close or tracking may overwrite it with the reported rectangles. While the window is
// minimised neither of these writes to g, so it still holds the earlier place when the window
// comes back.
GeometryCommands window_before_content(App &app, Member m, const WindowReport &f, bool root_close, bool forced_repaint,
                                       plat::Instant now, FamilyRuntime &rt) {
    const MemberInfo &s = member_info(m);
    GeometryCommands out;
    if (!s.geometry) return out; // the gains window: no key, no geometry
    auto &w = app.windows;
    WindowGeometry &g = w.window(*s.geometry);
    w.window_visible[static_cast<size_t>(*s.geometry)] = true;
    const bool menu = m == Member::Menu;
    // count_menu_frame also increments, and the && keeps other windows from advancing it. Counts 0
    // to 9 are settling, so the menu's first ten frames give no minimise notice, restore or
    // tracking.
    const bool settling = menu && rt.count_menu_frame() < kMenuSettleFrames;
    const bool keyer = m == Member::Keyer;

    if (s.minimise_handling) {
        if (f.minimised) {
            // The set is updated before settling is tested; with the operands swapped, a menu
            // minimised while settling would not be recorded.
            if (rt.enter_minimised(s.key) && !settling) {
                desk_notice(s.minimise_notice);
                desk_save(app);
            }
        } else if (rt.leave_minimised(s.key) && !settling) {
            desk_notice(s.restore_notice);
            out.move_to = Size2{g.x, g.y};
            out.resize_to = Size2{g.width, g.height};
        }
    }

    // Nothing is cleared on loss of focus, so the last window that had it stays recorded.
    if (s.focus && f.focused) w.focused_window = s.key;

    // A root close ignores the one-second hold and the tolerance of moved, so a change made just
    // before closing is captured as well.
    if (s.root_close_capture && root_close && !f.minimised) {
        if (f.outer && at_least_100(*f.outer) && (menu || on_screen(*f.outer))) {
            g.x = f.outer->x;
            g.y = f.outer->y;
        }
        if (f.inner && (keyer || at_least_100(*f.inner))) {
            const Size2 size = raised({f.inner->w, f.inner->h}, s.capture_min);
            g.width = size.w;
            g.height = size.h;
        }
    }

    // A forced repaint suspends tracking for the five radio views only; the other windows are
    // still followed during it.
    const bool tracking = !f.minimised && !(forced_repaint && is_radio_view(m)) && !settling;
    // reset_window_layout_state sets last_edit too, so for a second the old rectangles that
    // windows still report do not overwrite the reset geometry.
    const bool held_off = now - app.radio.last_edit < kTrackingHold;
    if (tracking && f.outer && on_screen(*f.outer) && !held_off && at_least_100(*f.outer) &&
        (moved(f.outer->x, g.x) || moved(f.outer->y, g.y))) {
        g.x = f.outer->x;
        g.y = f.outer->y;
    }
    if (tracking && f.inner) {
        std::optional<Size2> size;
        // The keyer's size is followed during the hold and without a floor. Others are raised
        // first: a memory manager of 700 by 490 counts as 700 by 500, its tracking_min being 650
        // by 500.
        if (keyer)
            size = Size2{f.inner->w, f.inner->h};
        else if (!held_off && at_least_100(*f.inner))
            size = raised({f.inner->w, f.inner->h}, s.tracking_min);
        // The raised size is compared, not the reported one, so a window below its floor gives one
        // notice and not one per frame.
        if (size && (moved(size->w, g.width) || moved(size->h, g.height))) {
            g.width = size->w;
            g.height = size->h;
            resize_notice(s, *size);
        }
    }
    return out;
}

void window_after_content(App &app, Member m, const WindowReport &f, FamilyRuntime &rt) {
    if (!f.close_requested) return;
    const MemberInfo &s = member_info(m);
    show_flag(app, m) = false;
    if (s.geometry) app.windows.window_visible[static_cast<size_t>(*s.geometry)] = false;
    // Restarting the count gives the menu its ten settling frames again at the next opening.
    if (m == Member::Menu) rt.reset_menu_frames();
    if (m == Member::Keyer) {
        // The keyer has a second flag besides the keyer_window_open that show_flag returns, and
        // both must drop together.
        app.windows.show_keyer_window = false;
        // The last size is stored directly, including a change too small for moved.
        if (f.inner) {
            auto &g = app.windows.window(WindowId::Keyer);
            g.width = f.inner->w;
            g.height = f.inner->h;
        }
    }
}

// Measures the time since the viewport's last recorded frame and decides on a forced repaint and a
// hold. The forced count is shared: a long pause in one viewport sets ten forced frames that any
// viewport's calls use up, this call being the first.
PaceStep FramePacer::pace(uint64_t viewport, bool skip_wait) {
    const plat::Instant t0 = desk_services().now();
    std::lock_guard lk(m_);
    auto it = last_.try_emplace(viewport, t0).first;
    // t0 is read before the lock, so another thread may have stored a later time; the gap is then
    // taken as zero. A viewport seen for the first time also has a zero gap.
    const plat::Duration gap = it->second > t0 ? plat::Duration::zero() : t0 - it->second;
    if (gap > 1500ms) {
        forced_.store(10);
        it->second = t0;
    }
    PaceStep step;
    if (forced_.load() > 0) {
        forced_.fetch_sub(1);
        step.forced = true;
    }
    step.hold = !skip_wait;
    // Calls closer than this leave the stored time alone so that their gaps add up: with calls
    // every 0.6 ms, the second is skipped and the third, at 1.2 ms, is recorded.
    if (gap > 1ms) it->second = t0;
    return step;
}

void FramePacer::clear() {
    std::lock_guard lk(m_);
    last_.clear();
    forced_.store(0);
}

FramePacer &frame_pacer() {
    static FramePacer p;
    return p;
}

// True lets the next frame start without the hold. The VFO needs the pointer over it for a held
// key to count, whereas the scope accepts a held key wherever the pointer is.
bool pacing_skips_wait(const App &app, Member m, const PacingFacts &f) {
    const bool dynamic = app.windows.performance_profile == PerformanceProfile::Dynamic;
    switch (member_info(m).pacing) {
    case Pacing::VfoRule: return dynamic || (app.windows.vfo_hovered && (f.key_held || f.vertical_scroll));
    case Pacing::DynamicOnly: return dynamic;
    case Pacing::ScopeRule: return dynamic || (f.pointer_over && f.vertical_scroll) || f.key_held;
    case Pacing::Always:
    case Pacing::None: return false;
    }
    return false;
}

std::vector<LayoutCommand> reset_window_layout_state(App &app) {
    auto &w = app.windows;
    // Starts the tracking hold before the geometry is rewritten.
    app.radio.last_edit = desk_now();
    for (const auto &s : kMembers) {
        if (!s.geometry) continue;
        auto &g = w.window(*s.geometry);
        g.x = 45;
        g.y = 0;
        g.width = s.reset_size.w;
        g.height = s.reset_size.h;
    }
    for (const auto &s : kMembers)
        show_flag(app, s.member) = false;
    // The loop reaches only keyer_window_open for the keyer, so its other flag is cleared here.
    // The menu and the configuration window are switched back on after the loop, which would
    // otherwise hide them.
    w.show_keyer_window = false;
    w.show_menu_window = true;
    w.show_config_window = true;
    // window_before_content sets each entry again once its window is drawn.
    w.window_visible.fill(false);
    // A window the reset leaves open (the configuration window, the menu) is
    // not opened again, so it would keep its place and size: every window
    // with a place of its own is sent its reset geometry, the hidden ones
    // ignore it.
    std::vector<LayoutCommand> out;
    // The gains window is left out because its key is null and it has no stored geometry.
    for (Member m : {Member::Vfo, Member::Mid, Member::Right, Member::Scope, Member::Clock, Member::Menu,
                     Member::Config, Member::Mem, Member::Csv, Member::Wiki, Member::Keyer}) {
        const auto &s = member_info(m);
        out.push_back({s.key, {45, 0}, s.reset_size});
    }
    // Saving comes last so that the settings hold the new geometry and flags together.
    desk_save(app);
    return out;
}

} // namespace orvalis
