/*
 * Decides what the root bar says about the link and carries out its buttons. The status text, LED
 * and button choices are computed afresh from App, with the bridge snapshot passed in for Server
 * mode, and change nothing. Text too long for the bar is then cut by searching for the longest
 * version that the caller's measure accepts. The button actions go the other way: they open or
 * close the link through link_control and queue power commands, which need an open link to be
 * taken.
 */
#include "gui/app/root_bar_logic.hpp"

#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/translations.hpp"

#include <chrono>
#include <vector>

namespace orvalis {

namespace {

using namespace std::chrono_literals;

// Green means the radio is heard, orange that the link is open without it or has failed, grey that
// the link is closed with no failure to tell.
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kOrange{255, 145, 0, 255};
constexpr Rgba kGrey{220, 220, 220, 255};

// The views need to live only for the call, so temporaries such as a std::to_string result can be
// passed directly.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts)
        s += p;
    return s;
}

void report_connect(const plat::Status &st) {
    if (!st) desk_error("Erreur : " + st.error().text);
}

void power(App &app, bool on) {
    send_command(app, RadioCommand::flag(RadioCommandKind::SetPower, on));
}

// Where each character of a UTF-8 text starts.
std::vector<size_t> char_starts(const std::string &s) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so "é", two bytes long, adds one
    // entry. The size of the result is the character count.
    std::vector<size_t> at;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) at.push_back(i);
    return at;
}

// `keep` characters of `s` around "…": its start and its end, the end
// getting the odd one.
std::string middle_cut(const std::string &s, size_t keep) {
    const std::vector<size_t> at = char_starts(s);
    if (keep >= at.size()) return s;
    // With keep 5, "/dev/ttyUSB0" gives head 2 and tail 3, hence "/d…SB0". With keep 0 both are 0
    // and only "…" is left; the test on tail then avoids indexing one past the end of `at`.
    const size_t head = keep / 2, tail = keep - head;
    return s.substr(0, at[head]) + "…" + (tail == 0 ? std::string() : s.substr(at[at.size() - tail]));
}

// The most characters of `s` kept by `cut` for which `fits` holds, from all
// of them down to none.
template <class Cut, class Fits> std::string longest_fit(const std::string &s, Cut cut, Fits fits) {
    // The binary search relies on the text not getting narrower as more characters are kept.
    size_t lo = 0, hi = char_starts(s).size();
    if (fits(cut(hi))) return cut(hi);
    // Even the shortest cut may be too wide. It is returned all the same, so a caller with another
    // way to shorten must test the result again.
    if (!fits(cut(lo))) return cut(lo);
    // The whole text is known not to fit. An empty `s` has returned by now, since its two cuts are
    // the same, so hi does not wrap below zero.
    --hi;
    while (lo < hi) { // cut(lo) fits, cut(hi + 1) does not
        // Rounded up so that lo = mid always moves forward: with lo 3 and hi 4, mid is 4, whereas
        // rounding down would give 3 again and never end. For 12 characters the first probe is (0
        // + 11 + 1) / 2 = 6.
        const size_t mid = (lo + hi + 1) / 2;
        if (fits(cut(mid)))
            lo = mid;
        else
            hi = mid - 1;
    }
    return cut(lo);
}

// `s` with `what` replaced by `first` where it first appears and by `later`
// wherever else.
std::string replace_each(std::string s, const std::string &what, const std::string &first, const std::string &later) {
    // `what` must not be empty, as an empty string is found everywhere; fit_status_text checks
    // this before calling.
    size_t at = s.find(what);
    if (at == std::string::npos) return s;
    s.replace(at, what.size(), first);
    // Each search resumes after the text just put in, so a replacement that contains `what`
    // itself, as `first` does in the first pass of fit_status_text, is not replaced again.
    for (at = s.find(what, at + first.size()); at != std::string::npos; at = s.find(what, at + later.size()))
        s.replace(at, what.size(), later);
    return s;
}

// The status line without the part it shortens first.
struct Shown {
    std::string text;
    Rgba color;
    bool led_on = false;
};
Shown status_line(const App &app, std::string_view local_ip, const std::optional<BridgeSnapshot> &bridge);

// A failed link as the bar names it: the TCP client's end carries its
// reason after "Liaison serveur perdue.", which alone says less.
std::string failure_text(const std::string &failure) {
    const std::string_view lost = kStatusServerLost;
    // The size test asks for at least one character after the space, so a bare prefix is shown as
    // it is rather than as an empty text.
    if (failure.size() > lost.size() + 1 && failure.starts_with(lost) && failure[lost.size()] == ' ')
        return failure.substr(lost.size() + 1);
    return failure;
}

} // namespace

const char *model_display_name(RadioModel m) {
    switch (m) {
    case RadioModel::Ic7300: return "Icom IC-7300";
    case RadioModel::Ic705: return "Icom IC-705";
    case RadioModel::Ic9700: return "Icom IC-9700";
    case RadioModel::Ic7100: return "Icom IC-7100";
    case RadioModel::Ic7610: return "Icom IC-7610";
    }
    // Reached only by a value outside the enumerators.
    return "Icom IC-7300";
}

StatusLine root_status_line(const App &app, std::string_view local_ip, const std::optional<BridgeSnapshot> &bridge) {
    Shown s = status_line(app, local_ip, bridge);
    const LinkSettings &run = app.link.in_use();
    // The part to shorten comes from the settings in use, like the text itself. In Client mode it
    // is the server's address, not a port name. It need not occur in the text; fit_status_text
    // then cuts the whole line.
    return {std::move(s.text), s.color, s.led_on,
            run.connection_mode == ConnectionMode::Client ? run.network_client_ip : run.port_name};
}

std::string fit_status_text(const std::string &text, const std::string &part, float width,
                            const std::function<float(const std::string &)> &measure) {
    const auto fits = [&](const std::string &t) { return measure(t) <= width; };
    if (fits(text)) return text;
    std::string rest = text;
    if (!part.empty() && text.find(part) != std::string::npos) {
        // Where it comes again (a reason that names the port once more) it
        // goes first, so that its first naming stays the clearer.
        rest = longest_fit(
            part, [&](size_t keep) { return replace_each(text, part, part, middle_cut(part, keep)); }, fits);
        if (fits(rest)) return rest;
        // The later mentions are down to "…" at this point, and the first one now shrinks too.
        // With "COM12" and keep 3, the first becomes "C…12".
        rest = longest_fit(
            part, [&](size_t keep) { return replace_each(text, part, middle_cut(part, keep), "…"); }, fits);
        if (fits(rest)) return rest;
    }
    // Last resort, starting from what the passes above left. If even "…" is too wide, it is
    // returned anyway.
    return longest_fit(
        rest, [&](size_t keep) { return middle_cut(rest, keep); }, fits);
}

namespace {

Shown status_line(const App &app, std::string_view local_ip, const std::optional<BridgeSnapshot> &bridge) {
    const auto &l = app.link;
    const LinkSettings &run = l.in_use();
    const auto &lang = app.lists.language;
    const std::string port = std::to_string(run.network_server_port);
    // Comes before the mode's own text, so the reason also stays up while a reconnect is pending:
    // drain_radio_events stores the failure whether or not it schedules one.
    if (!l.link_open && !l.failure.empty()) return {failure_text(l.failure), kOrange, false};
    switch (run.connection_mode) {
    case ConnectionMode::Local:
        if (!l.link_open)
            return {cat({"OFFLINE (", tr(lang, std::string_view("status_disconnected")), " ", run.port_name, ")"}),
                    kGrey, false};
        // Tested before port_error, so that an error kept from an earlier attempt does not hide a
        // radio that answers.
        if (l.radio_alive)
            return {cat({"ONLINE (", model_display_name(run.selected_radio), " : ", run.port_name, " @ ",
                         std::to_string(run.baud_rate), " bauds)"}),
                    kGreen, true};
        if (!l.port_error.empty()) return {l.port_error, kOrange, false};
        return {cat({"ONLINE (", run.port_name, " ", tr(lang, std::string_view("status_connected")), " - Radio OFF)"}),
                kOrange, false};
    case ConnectionMode::Server:
        if (!l.link_open) return {cat({"OFFLINE (Server TCP ", local_ip, ":", port, ")"}), kGrey, false};
        // Without a listening port no client can come, so this outranks the state of the radio
        // port.
        if (bridge && bridge->bind_failed)
            return {bridge->bind_error.empty() ? cat({"Impossible d'écouter sur le port TCP ", port})
                                               : bridge->bind_error,
                    kOrange, false};
        // The port that does not open, or the radio that does not answer.
        if (!l.port_error.empty()) return {l.port_error, kOrange, false};
        if (l.bridge_active) {
            // Green only once the radio behind it is heard.
            const bool heard = l.bridge_radio_answers;
            return {cat({"ONLINE (Server TCP : ", local_ip, ":", port, " - Client Actif)"}), heard ? kGreen : kOrange,
                    heard};
        }
        return {cat({"WAITING... (Server TCP : ", local_ip, ":", port, " - En écoute)"}), kOrange, false};
    case ConnectionMode::Client:
        if (!l.link_open) return {cat({"OFFLINE (TCP ", run.network_client_ip, ":", port, ")"}), kGrey, false};
        if (l.radio_alive) return {cat({"ONLINE (Remote TCP : ", run.network_client_ip, ":", port, ")"}), kGreen, true};
        // The server out of reach, or the radio behind it silent.
        if (!l.port_error.empty()) return {l.port_error, kOrange, false};
        return {cat({"WAITING... (Remote TCP : ", run.network_client_ip, ":", port, ")"}), kOrange, false};
    }
    return {};
}

} // namespace

CompactLed compact_led(const App &app) {
    const auto &l = app.link;
    if (!l.link_open) return CompactLed::Closed;
    // Server mode goes by bridge_radio_answers alone, not by bridge_active, so this LED can be
    // Alive while the status line still shows the server waiting for a client.
    const bool alive = l.in_use().connection_mode == ConnectionMode::Server ? l.bridge_radio_answers : l.radio_alive;
    return alive ? CompactLed::Alive : CompactLed::Silent;
}

BarButtons bar_buttons(const App &app) {
    BarButtons b;
    b.disconnect_group = app.link.link_open;
    const auto mode = app.link.in_use().connection_mode;
    // Leaves power at None: a server desk shows no power button, link open or not.
    if (mode == ConnectionMode::Server) return b;
    // A closed link can be opened by the power button in Local mode only; a Client must connect
    // first, so its button is shown disabled.
    if (!app.link.link_open)
        b.power = mode == ConnectionMode::Local ? PowerButton::On : PowerButton::OnDisabled;
    else
        b.power = app.link.radio_alive ? PowerButton::Off : PowerButton::On;
    return b;
}

void bar_connect(App &app, ShellState &shell, plat::RepaintHandle repaint) {
    report_connect(connect_radio(app, std::move(repaint), shell.bridge_status));
}

void bar_power_on(App &app, ShellState &shell, plat::RepaintHandle repaint) {
    // Lets drain_radio_events answer two link failures with a reconnect; a third one ends the link
    // with its reason shown. The first report from the radio sets the allowance back to 0.
    app.link.reconnect_allowance = 2;
    const plat::Status st = connect_radio(app, std::move(repaint), shell.bridge_status);
    // Sent only after connecting, because send_command queues nothing until a command sender
    // exists.
    if (st) power(app, true);
    report_connect(st);
}

void bar_power_on_linked(App &app) {
    app.link.reconnect_allowance = 2;
    power(app, true);
}

void bar_power_off(App &app) {
    if (!app.link.link_open) return;
    power(app, false);
    if (app.link.in_use().connection_mode == ConnectionMode::Local) {
        // Gives the link thread time to write the power-off command before the disconnect stops
        // it. This runs on the GUI thread, so the windows stand still meanwhile. In the other
        // modes the link stays open, and a Client can then power on again through
        // bar_power_on_linked.
        desk_services().sleep(300ms);
        disconnect_radio(app);
    }
}

void bar_disconnect(App &app) {
    disconnect_radio(app);
}

void bar_toggle_menu(App &app) {
    auto &w = app.windows;
    w.show_menu_window = !w.show_menu_window;
    // Switching on saves nothing and leaves window_visible alone.
    if (!w.show_menu_window) {
        w.window_visible[static_cast<size_t>(WindowId::Menu)] = false;
        desk_save(app);
    }
}

} // namespace orvalis
