#pragma once
// The radio's serial line as the engine sees it: bytes in and out, the two
// modem lines, and the clock the exchanges time themselves with. The real
// port runs on the platform serial layer; a scripted one stands in for tests.
#include "platform/clock.hpp"
#include "platform/result.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat {
class SerialPort;
}

namespace pentrel {

// Read and write time-out of the link.
constexpr int kPortTimeoutMs = 15;

// What may answer a request. The radio repeats a read's command, sub-command
// and index (band, register, edge, channel, item, preset) before its data,
// acknowledges a command with a bare FB, and refuses either with a bare FA.
enum class Awaited {
    Any,  // the request's echo, FB or FA
    Data, // a read: its echo or FA; an FB there is owed to an earlier send
    Ack,  // a command: FB or FA; data there answers an earlier read
};

// A request whose time-out passed while its answer may still come.
struct OwedAnswer {
    std::vector<uint8_t> request;
    Awaited awaited;
    plat::Instant until; // no longer awaited from then on
    uint64_t ticket = 0; // names it for the one who sent it
};

// The answer that came for an owed command (FB, FA or, awaited Any, data).
struct LateAnswer {
    uint64_t ticket = 0;
    std::vector<uint8_t> answer;
};

// The answers a line's radio still owes, oldest first, and when it last
// sent an answer of any kind.
struct OwedAnswers {
    std::deque<OwedAnswer> requests;
    std::optional<plat::Instant> last_answer;
    uint64_t next_ticket = 1;
    // The last exchange, when it was a command that timed out: its ticket,
    // until the next request or until its sender takes it.
    std::optional<uint64_t> timed_out;
    // Late answers to commands, oldest first, until their senders take them.
    std::deque<LateAnswer> late;
    // When a read last left the input empty, or it was cleared: what is read
    // later came after it, however long it waited unread, so that only a
    // request no longer owed by then cannot be what it answers.
    plat::Instant emptied{};
};

class CivPort {
public:
    virtual ~CivPort() = default;
    // Returns the bytes already there, else waits up to the read time-out for
    // the first one; none in time is an Error with timeout = true.
    virtual plat::Result<size_t> read(uint8_t *buf, size_t len) = 0;
    // Returns the bytes already there, 0 when none; never waits.
    virtual plat::Result<size_t> read_waiting(uint8_t *buf, size_t len) = 0;
    virtual plat::Status write_all(std::span<const uint8_t> bytes) = 0;
    virtual plat::Status flush() = 0;
    virtual plat::Status clear_input() = 0;
    virtual plat::Status clear_output() = 0;
    virtual plat::Status set_dtr(bool on) = 0;
    virtual plat::Status set_rts(bool on) = 0;
    virtual std::string name() const = 0;
    // Monotonic time and pauses of the exchanges on this line.
    virtual plat::Instant now() const { return plat::steady_clock().now(); }
    virtual void pause(std::chrono::nanoseconds d) { plat::sleep_for(std::chrono::duration_cast<plat::Duration>(d)); }

    // The error of the first call that found the device gone (hang-up, EIO,
    // ENXIO); every later call fails the same way.
    const std::optional<std::string> &lost() const { return lost_; }

    // Kept by the exchanges on this line; it goes with the port to whichever
    // thread holds it.
    OwedAnswers &owed() { return owed_; }

protected:
    // Passes `r` on, keeping the loss it reports.
    template <class R> R noted(R r) {
        if (!r.ok() && r.error().lost && !lost_) lost_ = r.error().text;
        return r;
    }

private:
    std::optional<std::string> lost_;
    OwedAnswers owed_;
};

using PortSlot = std::unique_ptr<CivPort>;

// A platform serial port behind the engine's interface.
class SerialCivPort final : public CivPort {
public:
    explicit SerialCivPort(std::unique_ptr<plat::SerialPort> port);
    ~SerialCivPort() override;
    plat::Result<size_t> read(uint8_t *buf, size_t len) override;
    plat::Result<size_t> read_waiting(uint8_t *buf, size_t len) override;
    plat::Status write_all(std::span<const uint8_t> bytes) override;
    plat::Status flush() override;
    plat::Status clear_input() override;
    plat::Status clear_output() override;
    plat::Status set_dtr(bool on) override;
    plat::Status set_rts(bool on) override;
    std::string name() const override;
    // Nothing is left to pace once the device is gone.
    void pause(std::chrono::nanoseconds d) override;

private:
    std::unique_ptr<plat::SerialPort> port_;
};

// Opens a device for exclusive use, 8N1, no flow control, 15 ms time-out.
// The error carries the serial layer's own text.
using PortOpener = std::function<plat::Result<PortSlot>(const std::string &path, uint32_t baud)>;
plat::Result<PortSlot> open_serial_port(const std::string &path, uint32_t baud);

} // namespace pentrel
