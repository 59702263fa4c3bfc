#pragma once
// What the desk does with the knob's and the radio's messages, drained on the
// GUI thread without blocking: every frame, and between frames when the link
// wakes the GUI.
#include "comm/messages.hpp"
#include "comm/radio_picture.hpp"
#include "platform/clock.hpp"

namespace orvalis {

struct App;

// Windows to repaint after a drain; root repaints every window.
struct Repaints {
    bool root = false, vfo = false, mid = false, gains = false, scope = false;
    bool any() const { return root || vfo || mid || gains || scope; }
    Repaints &operator|=(const Repaints &o) {
        root |= o.root;
        vfo |= o.vfo;
        mid |= o.mid;
        gains |= o.gains;
        scope |= o.scope;
        return *this;
    }
};

// The knob's F1 and F2 as last reported: they act on the press only.
struct KnobButtons {
    bool f1 = false, f2 = false;
};

inline constexpr auto kEditGuard = std::chrono::milliseconds(500);
// The link reads again what came during the desk's last command's guard.
static_assert(kEditGuard <= kWrittenGuard);
inline constexpr auto kReconnectDelay = std::chrono::milliseconds(1500);
inline constexpr const char *kStatusReconnecting = "Réaffectation USB... Reconnexion dans 1.5s";
inline constexpr const char *kServerLostMarker = "Liaison serveur perdue";

void apply_rc28_event(App &app, KnobButtons &buttons, Rc28Event e);
// Every waiting knob message; a closed channel reads as an empty one.
void drain_rc28(App &app, KnobButtons &buttons);

// The 30 commands that put the desk's whole picture of the radio on a radio
// that has just answered, in the order the radio takes them; the last one
// is receive, whatever the desk held: a connect never keys the radio.
std::vector<RadioCommand> state_push_commands(const App &app);
// Sends them, each taken into the desk's picture as it goes; stops when no
// link takes them. Without `receive`, transmit is left as it is.
void push_radio_state(App &app, plat::Instant now, bool receive = true);

// Every waiting radio event, then the sleep, failure (disconnect and, while
// the allowance lasts, a reconnect 1.5 s later) and EiBi follow-ups. Nothing
// happens when no link exists. Nothing to repaint means that nothing a frame
// shows has changed.
Repaints drain_radio_events(App &app, plat::Instant now);

} // namespace orvalis
