#pragma once
// The serial side of a link as the link loops see it, so tests can put a
// scripted port in place of a real one.
#include "platform/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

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
    virtual plat::Status set_dtr(bool on) = 0;
    virtual plat::Status set_rts(bool on) = 0;
    // A descriptor that poll() finds readable when bytes wait or the port is
    // gone; -1 for a port that cannot be waited on that way.
    virtual int wait_fd() const { return -1; }
};

// Opens a port by name at a baud rate with a read time-out in milliseconds.
using PortOpener =
    std::function<plat::Result<std::unique_ptr<CivPort>>(const std::string &name, uint32_t baud, int timeout_ms)>;

// The real opener: plat::SerialPort (8N1, no flow control, exclusive).
plat::Result<std::unique_ptr<CivPort>> open_serial_civ_port(const std::string &name, uint32_t baud, int timeout_ms);
std::unique_ptr<CivPort> wrap_serial_port(std::unique_ptr<plat::SerialPort> port);

} // namespace orvalis
