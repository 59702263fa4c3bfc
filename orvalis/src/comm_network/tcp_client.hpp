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
    TcpClientLink(uint8_t address, plat::Receiver<RadioCommand> commands, EventBroadcast out,
                  std::unique_ptr<CivStream> stream, ClientLinkDeps deps = {});

    // One turn; ended on Stop, a closed connection, a read error or a failed
    // command write. A busy turn asks for no sleep.
    LinkTurn turn();
    void idle(plat::Duration d) { core_.idle(rx_, d); }
    // The end of the link: "Liaison serveur perdue." to the desk alone.
    void finish(const std::string &reason = {});

    const LinkCore &core() const { return core_; }

private:
    bool write_command(const RadioCommand &c, plat::Instant now);
    bool send_command_bytes(std::span<const uint8_t> bytes);
    void send_poll(std::span<const uint8_t> bytes, bool &busy);

    plat::Receiver<RadioCommand> rx_;
    ClientLinkDeps deps_;
    LinkCore core_;
    std::unique_ptr<CivStream> stream_;
};

} // namespace orvalis
