#pragma once
// The serial side of a link as the link loops see it, so tests can put a
// scripted port in place of a real one.
#include "platform/result.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plat {
class SerialPort;
}

namespace orvalis {

class CivPort {
public:
    virtual ~CivPort() = default;
    // Waits up to the port's read time-out; no byte in time gives an Error
    // with timeout set.
    virtual plat::Result<size_t> read(uint8_t *buf, size_t len) = 0;
    virtual plat::Status write_all(std::span<const uint8_t> bytes) = 0;
    // What the port takes now, without waiting for room: the count written,
    // 0 when it has none.
    virtual plat::Result<size_t> write_some(std::span<const uint8_t> bytes) = 0;
    virtual plat::Status flush() = 0;
    // Drops what the port holds received and not yet read.
    virtual plat::Status clear_input() { return {}; }
    virtual plat::Status set_dtr(bool on) = 0;
    virtual plat::Status set_rts(bool on) = 0;
    // A descriptor that poll() finds readable when bytes wait or the port is
    // gone; -1 for a port that cannot be waited on that way.
    virtual int wait_fd() const { return -1; }
};

// Bytes for a port that must never be waited on, in the pieces they came in:
// each send writes what the port takes now and keeps the rest for a later
// one. Past `limit` waiting bytes the oldest pieces go whole, but neither the
// one the line has begun nor the newest.
class WriteQueue {
public:
    explicit WriteQueue(size_t limit) : limit_(limit) {}
    void push(std::vector<uint8_t> piece);
    // A write error drops every waiting byte and is returned.
    plat::Status send(CivPort &port);
    // Bytes not yet taken by the port.
    size_t unsent() const { return queued_ - sent_; }
    void clear();

private:
    size_t limit_;
    std::deque<std::vector<uint8_t>> pieces_; // oldest first
    size_t queued_ = 0;                       // their bytes
    size_t sent_ = 0;                         // bytes of the first already written
};

// Opens a port by name at a baud rate with a read time-out in milliseconds.
using PortOpener =
    std::function<plat::Result<std::unique_ptr<CivPort>>(const std::string &name, uint32_t baud, int timeout_ms)>;

// The real opener: plat::SerialPort (8N1, no flow control, exclusive).
plat::Result<std::unique_ptr<CivPort>> open_serial_civ_port(const std::string &name, uint32_t baud, int timeout_ms);
std::unique_ptr<CivPort> wrap_serial_port(std::unique_ptr<plat::SerialPort> port);

} // namespace orvalis
