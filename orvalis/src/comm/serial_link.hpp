#pragma once
// The Local-mode serial link as a state machine: each turn() does one pass of
// port upkeep, command writing, polling, reading and parsing, and says how
// long the thread should sleep before the next one.
#include "comm/civ_port.hpp"
#include "comm/link_core.hpp"

#include <memory>

namespace orvalis {

struct LinkTurn {
    bool ended = false; // Stop was taken from the queue
    plat::Duration sleep{};
};

struct SerialLinkDeps {
    PortOpener open = open_serial_civ_port;
    const plat::Clock *clock = &plat::steady_clock();
    Sleeper sleep = plat::sleep_for; // the pauses inside a turn
};

class SerialLink {
public:
    SerialLink(std::string port_name, uint32_t baud, uint8_t address, plat::Receiver<RadioCommand> commands,
               EventBroadcast out, SerialLinkDeps deps = {});

    LinkTurn turn();
    // How long the thread may wait before the next turn: up to the next
    // deadline of the link. A port that can be waited on together with the
    // commands ends the wait itself when bytes come, unless they come in a
    // stream (a read within 10 ms of the one before and no frame written
    // between them, and every read after it that still brings bytes); any
    // other is read in batches of at most 10 ms.
    plat::Duration quiet_time() const;
    // What the thread does between turns instead of a plain sleep: waits for
    // a command, for radio bytes or for the end of `d`, whichever comes first.
    void idle(plat::Duration d);

    // The link ends: what it still owes or holds queued is refused.
    void end() { core_.end(); }

    bool port_open() const { return port_ != nullptr; }
    // The radio's bytes come in a stream: the next wait lets them gather.
    bool reads_in_batches() const { return in_stream_; }
    const LinkCore &core() const { return core_; }

private:
    bool open_port();
    // Tells the desk why the port does not open, once for each new reason
    // (and on the error stream), and that it opened after all.
    void report_open_error(std::string text);
    void close_port() {
        port_.reset();
        core_.fail_owed();
    }
    bool write_frame(std::span<const uint8_t> bytes); // false when not written
    void handle_command(const RadioCommand &c, std::vector<RadioCommand> absorbed, plat::Instant now);
    plat::Duration read_and_append(bool wake_read);

    std::string port_name_;
    uint32_t baud_;
    plat::Receiver<RadioCommand> rx_;
    SerialLinkDeps deps_;
    LinkCore core_;
    std::unique_ptr<CivPort> port_;
    bool preamble_sent_ = false;
    std::string open_error_; // what the desk was last told of the port's opening
    int commands_fd_ = -1;   // the command channel's ready descriptor
    bool port_ready_ = true; // the last wait did not show the port quiet
    plat::Instant last_open_attempt_;
    plat::Instant last_bytes_;      // the last read that brought bytes
    bool sent_since_bytes_ = false; // a frame was written after that read
    // That read came within kReadBatch of the one before it with no frame
    // written between them, or at the end of a batch: the bytes come in a
    // stream, until a read finds none. Answers to polls are no stream.
    bool in_stream_ = false;
    bool batch_wait_ = false; // the last wait was for the end of a batch
};

} // namespace orvalis
