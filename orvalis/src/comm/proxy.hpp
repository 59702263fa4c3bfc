#pragma once
// Virtual proxy ports: each emulates the radio for other CAT software,
// answering reads from what the link reports and forwarding sets to it.
#include "comm/broadcast.hpp"
#include "comm/civ_port.hpp"
#include "comm/messages.hpp"
#include "comm/proxy/requests.hpp"
#include "platform/clock.hpp"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvalis {

// Splits at every ';' and ',', trims white space, leaves out empty pieces.
std::vector<std::string> split_list_items(const std::string &text);

// Most bytes kept for the peer of a proxy port that does not read, beyond
// what its line holds (a responder's answers, the bridge server's relay);
// past it the oldest pieces go whole.
inline constexpr size_t kProxyUnsentLimit = 4096;
// How often a listed port that did not open, or was lost, is tried again.
inline constexpr plat::Duration kProxyRetry = std::chrono::seconds(1);
// A set the radio's answer has not decided by then is refused: the link that
// took it is gone.
inline constexpr plat::Duration kProxyAnswerLimit = std::chrono::seconds(3);

// "Port proxy virtuel {name} perdu : {why}": a port whose pair went away.
std::string proxy_port_lost_text(const std::string &name, const std::string &why);

// Empties a port just opened of what waited in it, from a program that gave
// up on its answer, so that none of it reaches the radio; the bytes read away.
size_t drop_stale_input(CivPort &port);

// 1 to 255 in turn, never 0 (the desk's): what the commands of a proxy
// port's peers carry as their origin, one for each port the link serves.
uint8_t next_proxy_origin();

// One responder over an open port, turn by turn.
class ProxyResponder {
public:
    ProxyResponder(std::unique_ptr<CivPort> port, plat::Sender<RadioCommand> commands,
                   plat::Receiver<RadioEvent> events, uint8_t address, const plat::Clock &clock = plat::steady_clock(),
                   RadioPicture start = {}, uint8_t origin = next_proxy_origin());
    // Reads once, takes the waiting events, answers the complete requests in
    // the order they came and writes what the port takes of the answers now;
    // the rest waits for a later turn, and reading goes on meanwhile. A set
    // is answered once the radio has answered it (the link's events bring
    // that), and the requests after it wait until then, so that a read never
    // shows a set the radio then refused. False when the responder must end:
    // a read error other than a time-out, or the stop.
    bool turn(const std::atomic<bool> *stop = nullptr);
    // Requests taken and not yet answered.
    size_t waiting() const { return requests_.size(); }
    const RadioPicture &radio() const { return radio_; }
    const Bytes &buffer() const { return buf_; }
    // Answer bytes not yet taken by the port.
    size_t unsent() const { return out_.unsent(); }
    // The read error that ended the responder, if one did. A peer whose last
    // transmit request keyed the radio can no longer release it then: the
    // responder queues transmit off for it.
    const std::optional<std::string> &failure() const { return failure_; }
    // The event channel, for the port's next responder.
    plat::Receiver<RadioEvent> release_events() { return std::move(events_); }
    // What the commands of this responder's peer carry as their origin: its
    // port's, which no other port the link serves has (never 0, the desk's).
    uint8_t origin() const { return origin_; }

private:
    std::unique_ptr<CivPort> port_;
    plat::Sender<RadioCommand> commands_;
    plat::Receiver<RadioEvent> events_;
    uint8_t address_;
    uint8_t origin_;
    const plat::Clock &clock_;
    struct Request {
        Bytes frame;
        bool taken_up = false;        // answered, or its commands queued
        std::vector<RadioCommand> awaits; // its commands still unanswered
        std::vector<RadioCommand> then;   // queued once the radio took those
        bool refused = false;         // one of them was not taken
        plat::Instant since{};        // when its commands were queued
    };
    // The answer of the radio to one of this peer's commands.
    void answered(const RadioEvent &e);
    // The port is gone: what this peer keyed goes back to receive.
    void release_transmit();
    // Answers the requests at the front that can be answered now.
    void answer_in_order(plat::Instant now);

    RadioPicture radio_;
    Bytes buf_;
    std::deque<Request> requests_; // in the order they came
    WriteQueue out_;               // answers not yet written whole
    bool keyed_ = false; // the peer's last transmit request was transmit on
    std::optional<std::string> failure_;
};

// Told, on the responder's thread, that its port failed: why, with the event
// channel and what it knew of the radio, for the port's next responder.
using ProxyPortLost =
    std::function<void(const std::string &why, plat::Receiver<RadioEvent> events, RadioPicture radio)>;

// Thread body: raises its priority, then turns with 10 ms sleeps until the stop
// flag is set or the port fails. `start`: what is known of the radio already;
// `origin`: the port's; `lost`, when given, hears of a failed port (not of
// the stop).
void proxy_port_responder(std::unique_ptr<CivPort> port, plat::Sender<RadioCommand> commands,
                          plat::Receiver<RadioEvent> events, std::shared_ptr<std::atomic<bool>> stop, uint8_t address,
                          RadioPicture start, uint8_t origin, ProxyPortLost lost);

// Opens the port (link baud rate, 10 ms read time-out, DTR set) and starts a
// responder thread on it. The error text on failure.
std::optional<std::string> open_serial_and_spawn_reader(const std::string &name, uint32_t baud, uint8_t address,
                                                        plat::Sender<RadioCommand> commands,
                                                        plat::Receiver<RadioEvent> events,
                                                        std::shared_ptr<std::atomic<bool>> stop,
                                                        const PortOpener &open = open_serial_civ_port);

// The proxy ports of one link thread. Every listed port gets its event
// sender in the link's broadcast at once; one that opens gets its responder,
// and one that does not (a previous responder still holding it, a pair not
// yet made) is tried again every kProxyRetry while the link runs, its events
// taken meanwhile so that its responder starts from what the link reported.
// A port whose responder loses it (its pair ended) is tried again the same
// way, its responders all of one origin. The first failure of a port and each loss go to standard error, its
// later opening to standard output.
class ProxyPorts {
public:
    ProxyPorts(const std::optional<std::string> &list, uint32_t baud, uint8_t address,
               plat::Sender<RadioCommand> commands, std::shared_ptr<std::atomic<bool>> stop, EventBroadcast &out,
               plat::Instant now, PortOpener open = open_serial_civ_port);
    // Takes back the ports lost since the last call, then tries the ports
    // still closed once kProxyRetry has passed since the last try.
    void retry(plat::Instant now);
    // Names of the listed ports still without a responder.
    std::vector<std::string> closed() const;

private:
    struct Closed {
        std::string name;
        plat::Receiver<RadioEvent> events;
        RadioPicture radio;
        // Kept from one responder of the port to the next: the commands of
        // a lost one's peer that the link writes later are already taken.
        uint8_t origin;
    };
    struct Lost {
        Closed port;
        std::string why;
    };
    // Opens one port; false (its receiver given back) when it does not open.
    bool try_open(Closed &c, plat::Instant now, bool first);

    uint32_t baud_;
    uint8_t address_;
    plat::Sender<RadioCommand> commands_;
    std::shared_ptr<std::atomic<bool>> stop_;
    PortOpener open_;
    std::vector<Closed> closed_;
    plat::Instant last_try_;
    plat::Sender<Lost> lost_tx_; // a clone in each responder
    plat::Receiver<Lost> lost_rx_;
};

} // namespace orvalis
