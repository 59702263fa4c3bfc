#pragma once
// Virtual proxy ports: each emulates the radio for other CAT software,
// answering reads from what the link reports and forwarding sets to it.
#include "comm/broadcast.hpp"
#include "comm/civ_port.hpp"
#include "comm/messages.hpp"
#include "comm/proxy/requests.hpp"
#include "platform/clock.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvalis {

// Splits at every ';' and ',', trims white space, leaves out empty pieces.
std::vector<std::string> split_list_items(const std::string &text);

// One responder over an open port, turn by turn.
class ProxyResponder {
public:
    ProxyResponder(std::unique_ptr<CivPort> port, plat::Sender<RadioCommand> commands,
                   plat::Receiver<RadioEvent> events, uint8_t address, const plat::Clock &clock = plat::steady_clock());
    // Takes the waiting events, reads once and answers every complete request.
    // False when a read error other than a time-out ends the responder.
    bool turn();
    const EmulatedRadio &radio() const { return radio_; }
    const Bytes &buffer() const { return buf_; }

private:
    std::unique_ptr<CivPort> port_;
    plat::Sender<RadioCommand> commands_;
    plat::Receiver<RadioEvent> events_;
    uint8_t address_;
    const plat::Clock &clock_;
    EmulatedRadio radio_;
    Bytes buf_;
};

// Thread body: raises its priority, then turns with 10 ms sleeps until the stop
// flag is set or the port fails.
void proxy_port_responder(std::unique_ptr<CivPort> port, plat::Sender<RadioCommand> commands,
                          plat::Receiver<RadioEvent> events, std::shared_ptr<std::atomic<bool>> stop, uint8_t address);

// Opens the port (link baud rate, 10 ms read time-out, DTR set) and starts a
// responder thread on it. The error text on failure.
std::optional<std::string> open_serial_and_spawn_reader(const std::string &name, uint32_t baud, uint8_t address,
                                                        plat::Sender<RadioCommand> commands,
                                                        plat::Receiver<RadioEvent> events,
                                                        std::shared_ptr<std::atomic<bool>> stop,
                                                        const PortOpener &open = open_serial_civ_port);

// What both link threads do with the proxy port list: one responder per port
// that opens, its event sender added to `out`; the error of a port that does
// not open goes to standard error.
void open_proxy_ports(const std::optional<std::string> &list, uint32_t baud, uint8_t address,
                      const plat::Sender<RadioCommand> &commands, const std::shared_ptr<std::atomic<bool>> &stop,
                      EventBroadcast &out, const PortOpener &open = open_serial_civ_port);

} // namespace orvalis
