/*
 * Starts link threads and runs the bodies of the server and local modes. The configuration is
 * moved into a detached thread, which picks its body by server_mode and runs it under run_guarded.
 * The local body loops over a turn, a retry of the proxy ports and a pause, until a turn ends the
 * link or the stop flag is set. A failure there reaches the desk as a Status event.
 */
#include "comm/link.hpp"

#include "comm/console.hpp"
#include "comm/proxy.hpp"
#include "comm/serial_link.hpp"
#include "comm/thread_notices.hpp"
#include "comm_network/bridge_server.hpp"
#include "platform/sys.hpp"

#include <thread>

namespace orvalis {
namespace {

constexpr int kLinkProcessor = 2;
// "serial link" takes 11 bytes; a longer name stops the build here.
static_assert(std::char_traits<char>::length(kSerialLinkThreadName) <= 15, "the system keeps 15 bytes of a name");

void server_mode(LinkConfig &cfg) {
    notice_out("🖥️ [Intercepteur] Mode SERVEUR actif sur le port réseau " + std::to_string(cfg.tcp_port) + "\n");
    BridgeSettings s{cfg.port_name, cfg.proxy_ports,          cfg.baud,
                     cfg.tcp_port,  cfg.bridge_allowed_peers, cfg.radio_address};
    std::thread bridge;
    try {
        bridge = std::thread(tcp_bridge_server, s, cfg.stop, cfg.bridge_status, cfg.repaint);
    } catch (const std::exception &e) {
        notice_err(std::string("⚠️ [Pont TCP-Série] Impossible de démarrer : ") + e.what() + "\n");
    }
    // Also waits when the bridge thread could not start, so the mode lasts until stop is set; the
    // flag is seen within about 200 ms.
    while (!cfg.stop->load())
        plat::sleep_for(std::chrono::milliseconds(200));
    // Not joinable when the start threw. A thread that did start must be joined, since destroying
    // a joinable std::thread terminates the program.
    if (bridge.joinable()) bridge.join();
}

plat::Status spawn(void (*body)(LinkConfig), LinkConfig cfg) {
    try {
        std::thread(body, std::move(cfg)).detach();
    } catch (const std::exception &e) {
        return plat::make_error(e.what());
    }
    return {};
}

void local_mode(LinkConfig &cfg) {
    pin_thread_to_processor(kLinkProcessor);
    raise_thread_priority();
    EventBroadcast out(cfg.event_sender, cfg.repaint);
    const plat::Clock &clock = plat::steady_clock();
    // Has to come before the link is built, which moves `out` away.
    ProxyPorts proxies(cfg.proxy_ports, cfg.baud, cfg.radio_address, cfg.command_sender, cfg.stop, out, clock.now());
    SerialLink link(cfg.port_name, cfg.baud, cfg.radio_address, std::move(cfg.command_receiver), std::move(out));
    for (;;) {
        const LinkTurn t = link.turn();
        if (t.ended) break;
        proxies.retry(clock.now());
        link.idle(link.quiet_time());
        // Checked after the pause, so a stop set during it prevents another turn. Both ways out of
        // the loop reach link.end().
        if (cfg.stop->load()) break;
    }
    link.end();
}

} // namespace

void serial_link_thread(LinkConfig cfg) {
    plat::name_current_thread(cfg.server_mode ? "link server" : kSerialLinkThreadName);
    if (cfg.server_mode) {
        run_guarded("[Intercepteur]", [&] { server_mode(cfg); });
        return;
    }
    run_guarded(
        "Liaison série", [&] { local_mode(cfg); },
        [&](const std::string &why) {
            // The desk takes it as it takes a lost port.
            EventBroadcast(cfg.event_sender, cfg.repaint)
                .broadcast(RadioEvent::make_status(status_serial_suspended(why)));
        });
}

plat::Status start_serial_link(LinkConfig cfg) {
    return spawn(serial_link_thread, std::move(cfg));
}
plat::Status start_tcp_client_link(LinkConfig cfg) {
    return spawn(tcp_client_link_thread, std::move(cfg));
}

// The values follow the member order of BridgeSnapshot. Each is loaded on its own, so together
// they need not show one single instant.
BridgeSnapshot read_bridge_status(const BridgeStatus &s) {
    return {s.listening.load(), s.client_connected.load(), s.bind_failed.load(),  s.bind_error(),
            s.radio_error(),    s.radio_answers.load(),    s.radio_silent.load(), s.radio_transmit.load()};
}

} // namespace orvalis
