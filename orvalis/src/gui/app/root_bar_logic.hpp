#pragma once
// What the root bar shows and what its buttons do, apart from the drawing.
#include "comm/link.hpp"
#include "gui/app/frame_update.hpp"
#include "gui/app/themes.hpp"
#include "platform/repaint.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

struct App;

// "Icom IC-7300" and so on.
const char *model_display_name(RadioModel m);

struct StatusLine {
    std::string text;
    Rgba color;
    bool led_on = false;
    // The part of the text (each time it appears) that gives up its middle
    // first when the text is too long for the bar: the port's name, so that
    // the reason after it stays whole.
    std::string shorten;
};
// The connection text and LED. In Server mode the bridge's published state
// decides: a connected client (green once the radio answers), a listening
// server, a bind that failed, a radio port that does not open or a radio
// that does not answer. A radio port the Local link cannot open is named as
// well, and so is a server the Client link cannot reach or whose radio is
// silent, and why a link that failed ended, until the next connect.
StatusLine root_status_line(const App &app, std::string_view local_ip, const std::optional<BridgeSnapshot> &bridge);

// `text` as it fits in `width` by `measure`: whole when it fits; else
// `part` loses its middle (its start and end stay) where it comes again in
// the text, down to "…", then where it first comes, until it fits; else the
// whole text loses its middle. "…" marks what went.
std::string fit_status_text(const std::string &text, const std::string &part, float width,
                            const std::function<float(const std::string &)> &measure);

enum class CompactLed { Closed, Alive, Silent };
// Alive while the radio answers: in Server mode as the bridge heard it.
CompactLed compact_led(const App &app);

enum class PowerButton { None, OnDisabled, On, Off };
struct BarButtons {
    bool disconnect_group = false;
    PowerButton power = PowerButton::None;
};
BarButtons bar_buttons(const App &app);

// The buttons' actions. Errors of connect_radio go to the standard error
// stream as "Erreur : {}".
void bar_connect(App &app, ShellState &shell, plat::RepaintHandle repaint);
void bar_power_on(App &app, ShellState &shell, plat::RepaintHandle repaint); // link closed
void bar_power_on_linked(App &app);                                          // link open, radio silent
void bar_power_off(App &app);
void bar_disconnect(App &app);
// The menu button: switching the menu off hides it and saves every setting.
void bar_toggle_menu(App &app);

} // namespace orvalis
