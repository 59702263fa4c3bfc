#pragma once
// Server mode: a relay between one network client, the radio's serial port
// and this machine's proxy ports. Each side's frames addressed to the radio
// go to it whole, and nothing else of the side's; each of the radio's answers
// goes to the side that asked (AnswerRouter), its reports to every controller
// to every side. Beyond that the bridge reads only the transmit frames of
// each side, so that no transmitter one of them keyed outlives its link, and
// what the radio says of itself, for the desk.
#include "comm/civ_port.hpp"
#include "comm/messages.hpp"
#include "comm/proxy.hpp"
#include "comm_network/answer_router.hpp"
#include "comm_network/peer_filter.hpp"
#include "comm_network/tcp_stream.hpp"
#include "comm_network/transmit_watch.hpp"
#include "platform/clock.hpp"
#include "platform/repaint.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

// A served client that sends nothing for this long gives the slot up: a desk
// in Client mode polls several times a second.
inline constexpr plat::Duration kBridgeClientSilence = std::chrono::seconds(30);

struct BridgeSettings {
    std::string port_name;
    std::optional<std::string> proxy_ports;
    uint32_t baud = 115200;
    uint16_t tcp_port = 0;     // 0: any free port (tests)
    std::string allowed_peers; // added to the default peer ranges
    uint8_t radio_address = kAddrIc7300;
};

class BridgeServer {
public:
    // `peers` replaces the filter built from the settings (tests); `repaint`
    // wakes the desk when the published state changes.
    BridgeServer(BridgeSettings s, std::shared_ptr<BridgeStatus> status, PortOpener open = open_serial_civ_port,
                 const plat::Clock *clock = &plat::steady_clock(), std::optional<PeerFilter> peers = std::nullopt,
                 plat::RepaintHandle repaint = {});
    ~BridgeServer();
    BridgeServer(const BridgeServer &) = delete;
    BridgeServer &operator=(const BridgeServer &) = delete;

    // Binds the listener and opens the proxy ports; those that do not open,
    // and those lost later, are tried again every kProxyRetry. False when
    // the listener cannot bind (the notice is printed, bind_failed published).
    bool start();
    // One relay pass; true when something happened (the thread then skips its sleep).
    bool turn();
    // The end notice; closes every side.
    void shutdown();

    uint16_t bound_port() const { return bound_port_; }
    bool client_connected() const { return client_ != nullptr; }
    bool radio_open() const { return radio_ != nullptr; }
    // Names of the listed proxy ports not open now.
    std::vector<std::string> closed_proxies() const;

private:
    // Serves the first connection while the slot is empty; every other one
    // is turned away at once, so that nothing it sends waits for the slot.
    // True when a connection came.
    bool accept_pending(plat::Instant now);
    // One read of the served client, which its end or silence closes. True
    // when bytes came.
    bool read_client(plat::Instant now);
    void serve(std::unique_ptr<TcpStream> stream, std::string who, plat::Instant now);
    // Tells the peer why, then reads its bytes away until it closes (or for
    // a short while), so that the notice is not lost to a reset.
    void turn_away(std::unique_ptr<TcpStream> stream, std::string_view notice, plat::Instant now);
    void drain_turned_away(plat::Instant now);
    // A client that goes while its last transmit frame keyed the radio
    // leaves transmit off owed to the radio.
    void close_client(plat::Instant now);

    // A client's connection or a proxy port's opening: its frames to the
    // radio, the answers it is owed and what it did to the transmitter.
    struct Side {
        std::string who; // in notices
        SideId id = kNoSide;
        FrameSplitter in;
        TransmitWatch tx;
    };
    // A new side: owed nothing, nothing held, in receive.
    void join(Side &side);
    // Gone: what it was owed goes to nobody, and transmit off is owed to
    // the radio, told with `notice`, when its last transmit frame keyed it.
    void leave(Side &side, const std::string &notice, plat::Instant now);
    // A side served now keyed the radio through this bridge and has not
    // released it.
    bool side_keyed_radio() const;
    // Writes the owed transmit off when the radio's port is open; its answer
    // goes to nobody.
    void write_owed_unkey(plat::Instant now);
    // The desk draws these on its bar: a change wakes it.
    void publish(std::atomic<bool> &field, bool value);
    // Why the radio's port does not open (empty: it opened), kept and published.
    void publish_radio_error(std::string text);
    // What was owed is answered by no one now.
    void close_radio();
    // A failed write closes the radio port with the notice `failure` and the
    // error. True when the radio's port took the bytes.
    bool to_radio(std::span<const uint8_t> bytes, const char *failure);
    // A side's bytes: each frame addressed to the radio goes to it whole,
    // with its preamble, and is owed its answer, for `side`.
    void from_side(Side &side, std::span<const uint8_t> bytes, const char *failure, plat::Instant now);
    // The radio's bytes: each frame to those the router names.
    void from_radio(std::span<const uint8_t> bytes, plat::Instant now);
    // What the radio said of itself, for the desk.
    void publish_radio(plat::Instant now);

    // A proxy port and the bytes its peer has not taken yet: a peer that does
    // not read must not hold up the relay.
    struct Proxy {
        std::string name;
        std::unique_ptr<CivPort> port; // none while closed
        WriteQueue out{kProxyUnsentLimit};
        Side side; // its program's
    };
    // Lost or stopped: a program that keyed the radio through it can no
    // longer release it, so transmit off is owed as for a client.
    void close_proxy(Proxy &p, plat::Instant now);
    // Only the first failure of a port is told; its opening always is.
    bool open_proxy(Proxy &p, bool first);

    BridgeSettings s_;
    std::shared_ptr<BridgeStatus> status_;
    plat::RepaintHandle repaint_;
    PortOpener open_;
    const plat::Clock *clock_;
    PeerFilter peers_;
    int listener_ = -1;
    uint16_t bound_port_ = 0;
    std::unique_ptr<TcpStream> client_;
    std::string client_address_;
    Side client_side_;        // the served client's
    bool unkey_owed_ = false; // transmit off, to the radio
    struct TurnedAway {
        std::unique_ptr<TcpStream> stream;
        plat::Instant since;
    };
    std::vector<TurnedAway> turned_away_;
    plat::Instant client_heard_{}; // accepted, or its last bytes
    std::unique_ptr<CivPort> radio_;
    std::vector<Proxy> proxies_;
    plat::Instant last_radio_attempt_;
    std::string radio_open_error_; // the last told and published, until the port opens
    plat::Instant last_proxy_attempt_;
    Bytes radio_in_; // the radio's bytes until a frame ends
    AnswerRouter router_;
    RadioHeard heard_;
    std::vector<uint8_t> net_buf_, radio_buf_, proxy_buf_;
    bool shut_ = false;
};

// Thread body: start, turn with 2 ms sleeps in idle turns until the stop flag.
void tcp_bridge_server(BridgeSettings s, std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<BridgeStatus> status,
                       plat::RepaintHandle repaint);

} // namespace orvalis
