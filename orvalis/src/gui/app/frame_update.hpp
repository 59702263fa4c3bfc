#pragma once
// The decisions of the desk's per-frame update as plain functions over the
// App and the facts of the root window; the drawing side calls them in the
// frame's order and turns their results into window commands and repaints.
#include "comm/messages.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/app/window_family.hpp"
#include "platform/clock.hpp"
#include "platform/repaint.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvalis {

struct App;

inline constexpr Size2 kRootExpanded{900, 45};
inline constexpr Size2 kRootCollapsed{75, 45};
inline constexpr auto kRootIdleShrink = std::chrono::seconds(10);
inline constexpr auto kRootIdleRepaint = std::chrono::milliseconds(500);
inline constexpr auto kPushInterval = std::chrono::milliseconds(50);
inline constexpr auto kPushRetry = std::chrono::milliseconds(10);
inline constexpr auto kReconnectPoll = std::chrono::milliseconds(100);
inline constexpr const char *kReconnectFailed = "Échec reconnexion automatique : ";

// Space on a window: set when this window's Space press keyed the transmitter
// in hold mode, so that its release (or the window losing the focus) ends it.
struct SpaceHold {
    bool held = false;
};

// State of the shell that the App has no field for.
struct ShellState {
    std::shared_ptr<BridgeStatus> bridge_status; // the server's state while a Server link runs
    KnobButtons knob;
    SpaceHold root_space;
    bool keyer_restore_pending = true; // the first frame may reopen the keyer window
    Repaints drained;                  // what the radio's reports drained between frames changed
};

struct RootBarStep {
    std::optional<Size2> resize;
    bool repaint_soon = false; // ask again in 500 ms so that the idle shrink happens
};
// Active: the pointer is over the root bar, moves, or holds a button.
RootBarStep root_bar_housekeeping(plat::Instant &last_input, bool &collapsed, bool active, plat::Instant now);

// "{window_title} - v{version}".
std::string root_title(const App &app);

enum class PushResult { None, Sent, HeldBack };
// At most one SetFrequency every 50 ms while the link is open, the radio
// answers and the frequency differs from the last one sent.
PushResult push_frequency(App &app, plat::Instant now);

// The reconnect scheduled by a link failure; true while it waits.
bool run_scheduled_reconnect(App &app, ShellState &shell, plat::RepaintHandle repaint, plat::Instant now);

// Server mode: the bridge is active while a network client is connected;
// the bar names why the radio's port does not open while it does not, and a
// radio that does not answer; the desk shows what the radio said of itself.
// The windows whose showing changed are to be drawn again.
Repaints refresh_bridge_state(App &app, const ShellState &shell);
// "Radio sans réponse (port)": the server desk's radio, silent behind the bridge.
std::string server_radio_silent_text(const std::string &port);

struct SpaceInput {
    bool widget_has_keyboard = false;
    bool pointer_over = false;
    bool focused = false;
    bool pressed = false; // a press or an auto-repeat of Space in this frame
    bool released = false;
};
// Space key transmit: latch with tx_lock, else hold. True when ptt changed.
bool space_key_step(App &app, SpaceHold &hold, const SpaceInput &in, plat::Instant now);

// The windows to bring to the front, in order, when the root bar has just
// gained the focus (the root bar itself follows); empty otherwise.
std::vector<const char *> focus_raise(App &app);

// keyer_window_open follows the stored show flag in the first frame; the
// show flag mirrors it in every frame.
void keyer_window_rule(App &app, ShellState &shell);
// While the menu is switched off it is not visible and starts anew.
void menu_hidden_rule(App &app, FamilyRuntime &rt = family_runtime());

// The root window's close: every setting saved, then the link closed.
void close_desk(App &app);

} // namespace orvalis
