#pragma once
// Client mode: the serial link's behaviour over a TCP stream to a bridge
// server, as a state machine over an injected stream and clock.
#include "comm/link_core.hpp"
#include "comm/serial_link.hpp"
#include "comm_network/tcp_stream.hpp"

#include <memory>

namespace orvalis {

struct ClientLinkDeps {
    const plat::Clock *clock = &plat::steady_clock();
    Sleeper sleep = plat::sleep_for; // the pauses between the two frames of a scope command
};

class TcpClientLink {
public:
    // `server`: the server's address as the desk names it in its texts.
    TcpClientLink(uint8_t address, plat::Receiver<RadioCommand> commands, EventBroadcast out,
                  std::unique_ptr<CivStream> stream, ClientLinkDeps deps = {}, std::string server = {});

    // One turn; ended on Stop, a closed connection, a read error or a failed
    // command write. A busy turn asks for no sleep.
    LinkTurn turn();
    void idle(plat::Duration d) { core_.idle(rx_, d); }
    // The end of the link, to the desk alone: "Liaison serveur perdue."
    // followed by `reason`, or else by why the connection ended, if it failed.
    void finish(const std::string &reason = {});

    const LinkCore &core() const { return core_; }
    // Why the connection ended, as the desk's bar names it (empty: Stop or
    // the stop flag).
    const std::string &end_reason() const { return end_reason_; }

private:
    bool write_command(const RadioCommand &c, std::vector<RadioCommand> absorbed, plat::Instant now);
    bool send_command_bytes(std::span<const uint8_t> bytes);
    // A read; its answer is owed once it went out. A failure shows as silence.
    void send_poll(std::span<const uint8_t> bytes, plat::Instant now);
    // The connection's last bytes, where a server that turns it away or
    // stops tells why.
    void keep_last_bytes(std::span<const uint8_t> bytes);
    // One read from the server into the parser; false when the link must end.
    bool receive(bool &busy);
    std::string closed_reason() const;
    // Tells the desk, when it changes, that the remote radio does not answer:
    // connected for the watchdog's time without a valid frame, or silent since.
    void tell_radio_silence(plat::Instant now);

    plat::Receiver<RadioCommand> rx_;
    ClientLinkDeps deps_;
    LinkCore core_;
    std::unique_ptr<CivStream> stream_;
    std::string server_;
    plat::Instant connected_at_;
    Bytes last_bytes_;
    std::string end_reason_;
    bool told_silent_ = false;
};

} // namespace orvalis
