#include "gui/app/link_control.hpp"

#include "comm/command_table.hpp"
#include "common/text_util.hpp"
#include "database/memories_db.hpp"
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/radio_events.hpp"

#include <chrono>

namespace orvalis {

namespace {

using namespace std::chrono_literals;

constexpr auto kDisconnectWait = 80ms;
constexpr auto kStopTakenLimit = 500ms;
constexpr auto kStopPoll = 2ms;

// The link writes its queued commands in order, one per 20 ms, and ends on
// Stop; its stop flag ends it at once. So that transmit off (or power off)
// still reaches the radio, the flag waits until the link has taken Stop and
// dropped its command receiver, for a bounded time. The Server-mode link
// reads no command and is not waited for.
void wait_for_stop_taken(const App &app) {
    const auto &l = app.link;
    if (!l.command_tx || l.in_use().connection_mode == ConnectionMode::Server) return;
    const auto &s = desk_services();
    const auto end = s.now() + kStopTakenLimit;
    while (l.command_tx->connected() && s.now() < end)
        s.sleep(kStopPoll);
}

// Stores a clamped value; false when it was already tuned.
bool tune(App &app, uint64_t hz) {
    auto &r = app.radio;
    const uint64_t v = clamp_frequency(hz, app.link.in_use().selected_radio);
    if (v == r.active().frequency) return false;
    r.active().frequency = v;
    r.last_edit = desk_now();
    return true;
}

} // namespace

bool radio_answers(const App &app) {
    return app.link.link_open && app.link.radio_alive;
}

uint64_t model_upper_limit(RadioModel m) {
    return max_frequency_for_address(radio_model_address(m));
}

uint64_t clamp_frequency(uint64_t hz, RadioModel m) {
    if (static_cast<int64_t>(hz) < static_cast<int64_t>(kLowestFrequencyHz + 1)) return kLowestFrequencyHz;
    const uint64_t top = model_upper_limit(m);
    return hz > top ? top : hz;
}

bool send_command(App &app, const RadioCommand &command) {
    if (!app.link.command_tx) return false;
    RadioCommand c = command;
    // Numbered, so that the radio's refusal of it puts back what it said.
    app.radio.sent(c);
    return app.link.command_tx->send(c);
}

plat::Status connect_radio(App &app, plat::RepaintHandle repaint) {
    std::shared_ptr<BridgeStatus> unused;
    return connect_radio(app, std::move(repaint), unused);
}

plat::Status connect_radio(App &app, plat::RepaintHandle repaint, std::shared_ptr<BridgeStatus> &bridge_status) {
    auto &l = app.link;
    auto [cmd_tx, cmd_rx] = plat::unbounded_channel<RadioCommand>();
    auto [evt_tx, evt_rx] = plat::unbounded_channel<RadioEvent>();
    l.command_tx = cmd_tx;
    l.event_rx = std::move(evt_rx);
    // A flag of its own per connection: the thread of an earlier connection
    // keeps the flag that its disconnect set and cannot be revived.
    l.stop_flag = std::make_shared<std::atomic<bool>>(false);

    const bool client = l.connection_mode == ConnectionMode::Client;
    LinkConfig cfg;
    cfg.command_sender = cmd_tx;
    cfg.event_sender = std::move(evt_tx);
    cfg.command_receiver = std::move(cmd_rx);
    cfg.port_name = client ? l.network_client_ip : l.port_name;
    const std::string proxies(trim_ws(l.proxy_port_name));
    if (!proxies.empty()) cfg.proxy_ports = proxies;
    cfg.stop = l.stop_flag;
    cfg.repaint = std::move(repaint);
    cfg.server_mode = l.connection_mode == ConnectionMode::Server;
    cfg.tcp_port = l.network_server_port;
    cfg.bridge_allowed_peers = l.network_allowed_peers;
    cfg.baud = l.baud_rate;
    cfg.radio_address = radio_model_address(l.selected_radio);
    auto status = cfg.bridge_status;

    const auto &s = desk_services();
    plat::Status started = client ? s.start_tcp_client_link(std::move(cfg)) : s.start_serial_link(std::move(cfg));
    if (!started) return started;

    bridge_status = l.connection_mode == ConnectionMode::Server ? status : nullptr;
    l.running = static_cast<const LinkSettings &>(l);
    l.link_open = true;
    l.radio_alive = false;
    app.radio.link_opened();
    l.port_error.clear();
    l.failure.clear();
    // Server mode: only a connected network client makes the bridge active,
    // which the frame update reads from the server's published state.
    l.bridge_active = false;
    app.windows.show_config_window = false;
    return plat::Status::success();
}

void disconnect_radio(App &app) {
    auto &l = app.link;
    if (app.radio.ptt) send_command(app, RadioCommand::flag(RadioCommandKind::SetPtt, false));
    send_command(app, RadioCommand::stop());
    wait_for_stop_taken(app);
    if (l.stop_flag) l.stop_flag->exchange(true);
    desk_services().sleep(kDisconnectWait);
    l.link_open = false;
    l.running.reset();
    l.radio_alive = false;
    l.bridge_active = false;
    l.port_error.clear();
    // Transmit off has been queued.
    app.radio.apply(RadioCommand::flag(RadioCommandKind::SetPtt, false), desk_now());
    send_rc28_state(app);
    desk_services().stop_audio_bridges(app);
    l.command_tx.reset();
    l.event_rx.reset();
}

void refresh_eibi_lists(App &app, uint64_t hz) {
    app.lists.eibi_search_results = eibi_lookup(app.lists.eibi_search_text, hz);
    app.lists.eibi_near_stations = eibi_stations_near(hz);
    app.lists.eibi_stale = false;
}

void refresh_stale_eibi_lists(App &app) {
    if (app.lists.eibi_stale) refresh_eibi_lists(app, app.radio.active().frequency);
}

void set_frequency(App &app, uint64_t hz) {
    // The lookups open the database: the frame reads them after the push.
    if (tune(app, hz)) app.lists.eibi_stale = true;
}

void frequency_is_the_radios(App &app) {
    app.link.last_sent_frequency = app.radio.active().frequency;
}

void edit_radio(App &app, const RadioCommand &c, plat::Instant now) {
    app.radio.last_edit = now;
    app.radio.apply(c, now);
}

void edit_radio(App &app, const RadioCommand &c) {
    edit_radio(app, c, desk_now());
}

void set_frequency_and_mode(App &app, uint64_t hz, Mode mode) {
    auto &r = app.radio;
    tune(app, hz);
    frequency_is_the_radios(app);
    r.active().mode = mode;
    r.last_edit = desk_now();
    const VfoValues &v = r.active();
    if (radio_answers(app)) {
        send_command(app, RadioCommand::set_frequency(v.frequency));
        send_command(app, RadioCommand::set_mode(mode, v.filter));
        send_command(app, RadioCommand::set_data_mode(v.is_data_mode, v.filter));
    }
    refresh_eibi_lists(app, v.frequency);
}

void apply_memory(App &app, uint64_t hz, Mode mode, bool is_data, uint8_t filter, uint8_t preamp) {
    auto &r = app.radio;
    r.active() = {hz, mode, filter, is_data};
    frequency_is_the_radios(app);
    r.preamp = preamp;
    r.last_edit = desk_now();
    if (radio_answers(app)) {
        send_command(app, RadioCommand::set_frequency(hz));
        send_command(app, RadioCommand::set_mode(mode, filter));
        send_command(app, RadioCommand::set_data_mode(is_data, filter));
        send_command(app, RadioCommand::make(RadioCommandKind::SetPreamp, preamp));
    }
    refresh_eibi_lists(app, hz);
}

void read_again(App &app, RadioEventTag tag) {
    if (read_request(tag)) send_command(app, RadioCommand::read_item(static_cast<uint8_t>(tag)));
}

std::optional<plat::Instant> reread_held_back_items(App &app, plat::Instant now) {
    auto &r = app.radio;
    if (r.held_back_reports.none()) return std::nullopt;
    if (!radio_answers(app)) {
        r.held_back_reports.reset();
        return std::nullopt;
    }
    std::optional<plat::Instant> next;
    const plat::Instant edit_end = r.last_edit + kEditGuard;
    for (size_t i = 0; i < r.held_back_reports.size(); ++i) {
        if (!r.held_back_reports.test(i)) continue;
        const auto tag = static_cast<RadioEventTag>(i);
        plat::Instant end = edit_end;
        if (const auto g = r.guard_end(tag, now)) end = std::max(end, *g);
        if (end > now) {
            next = next ? std::min(*next, end) : end;
            continue;
        }
        r.held_back_reports.reset(i);
        read_again(app, tag);
    }
    return next;
}

void send_rc28_state(App &app) {
    if (!app.link.rc28_state_tx) return;
    (void)app.link.rc28_state_tx->send(rc28_make_state(app.radio.ptt, app.link.rc28_connected));
}

} // namespace orvalis
