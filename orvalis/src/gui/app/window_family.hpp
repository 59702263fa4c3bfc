#pragma once
// The twelve floating windows as one family: their table, how each frame
// tracks a window's geometry and minimised state, frame pacing, and the
// layout reset. Plain functions over the App and the facts a window reports;
// the drawing side passes those facts in and sends the commands these return.
#include "common/desk_types.hpp"
#include "gui/app/window_keys.hpp"
#include "platform/clock.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvalis {

struct App;

enum class Member : uint8_t { Wiki, Config, Mem, Csv, Gains, Keyer, Menu, Vfo, Mid, Right, Scope, Clock };
inline constexpr size_t kMemberCount = 12;

enum class Pacing : uint8_t { None, VfoRule, DynamicOnly, ScopeRule, Always };
enum class TitleKind : uint8_t { Literal, Translated, Menu, Version }; // Menu: "📂 {}", Version: "{} v{}"

struct Size2 {
    float w = 0, h = 0;
};

struct MemberInfo {
    Member member;
    const char *key;                  // window key, nullptr for the gains window
    std::optional<WindowId> geometry; // stored geometry, none for the gains window
    TitleKind title_kind;
    const char *title;  // the literal text or the translation key
    Size2 min_size;     // given to the window system (gains: none)
    Size2 tracking_min; // a tracked size is raised to it
    Size2 capture_min;  // a size stored at root close is raised to it (0: unraised)
    Size2 reset_size;
    bool minimise_handling;
    bool root_close_capture;
    Pacing pacing;
    bool focus; // reports itself as focused_window
    const char *minimise_notice;
    const char *restore_notice;
    const char *resize_name; // "Resize {} -> L: .., H: .."
};

// In drawing order: info, configuration, memory manager, CSV, gains, keyer,
// main menu, VFO, metering, bands, scope, clock.
extern const std::array<MemberInfo, kMemberCount> kMembers;
const MemberInfo &member_info(Member m);

// The flag the window is drawn while (the keyer: keyer_window_open).
bool &show_flag(App &app, Member m);
bool show_flag(const App &app, Member m);

struct Rect4 {
    float x = 0, y = 0, w = 0, h = 0;
};

// The five facts a window reports per frame.
struct WindowReport {
    bool minimised = false;
    bool focused = false;
    bool close_requested = false;
    std::optional<Rect4> inner;
    std::optional<Rect4> outer;
};

// The minimised set and the menu's frame counter, one per process.
class FamilyRuntime {
public:
    // True when the key was not yet minimised.
    bool enter_minimised(const std::string &key);
    // True when the key was minimised.
    bool leave_minimised(const std::string &key);
    bool is_minimised(const std::string &key) const;
    // The count before this frame's increment.
    uint32_t count_menu_frame() { return menu_frames_.fetch_add(1); }
    void reset_menu_frames() { menu_frames_.store(0); }
    uint32_t menu_frames() const { return menu_frames_.load(); }

private:
    mutable std::mutex m_;
    std::set<std::string> minimised_;
    std::atomic<uint32_t> menu_frames_{0};
};
FamilyRuntime &family_runtime();

struct GeometryCommands {
    std::optional<Size2> move_to;   // outer position
    std::optional<Size2> resize_to; // inner size
};

// Window operation steps 2 to 7, before the content: visible flag,
// minimise and restore, focus, root-close capture, position and size
// tracking. forced_repaint: the pacing of this frame forced a repaint.
GeometryCommands window_before_content(App &app, Member m, const WindowReport &facts, bool root_close,
                                       bool forced_repaint, plat::Instant now, FamilyRuntime &rt = family_runtime());
// After the content: a close request hides the window.
void window_after_content(App &app, Member m, const WindowReport &facts, FamilyRuntime &rt = family_runtime());

inline constexpr auto kFrameGap = std::chrono::milliseconds(16);

// Frame pacing of one viewport: at most one frame per 16 ms unless skip_wait;
// a pause above 1.5 s forces ten repaints. Nothing sleeps: the window asks
// the host to start the next frame no sooner than 16 ms after this one.
struct PaceStep {
    bool forced = false; // this frame must ask for a forced repaint
    bool hold = false;   // the next frame must wait for kFrameGap
};
class FramePacer {
public:
    PaceStep pace(uint64_t viewport, bool skip_wait);
    void clear();

private:
    std::mutex m_;
    std::unordered_map<uint64_t, plat::Instant> last_;
    std::atomic<int> forced_{0};
};
FramePacer &frame_pacer();

// What a paced window saw in this frame, for its skip rule.
struct PacingFacts {
    bool pointer_over = false;
    bool vertical_scroll = false;
    bool key_held = false;
};
bool pacing_skips_wait(const App &app, Member m, const PacingFacts &f);

struct LayoutCommand {
    const char *key;
    Size2 position;
    Size2 size;
};
// The layout reset: geometry and show flags back to the reset layout, all
// settings saved; returns the commands for every window with a stored
// geometry: the VFO, metering, bands, scope, clock and menu windows, then
// the configuration, memory manager, CSV, info and keyer windows.
std::vector<LayoutCommand> reset_window_layout_state(App &app);

} // namespace orvalis
