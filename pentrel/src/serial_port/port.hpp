#pragma once
// The radio's serial line as the engine sees it: bytes in and out, the two
// modem lines, and the clock the exchanges time themselves with. The real
// port runs on the platform serial layer; a scripted one stands in for tests.
#include "platform/clock.hpp"
#include "platform/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace plat {
class SerialPort;
}

namespace pentrel {

// Read and write time-out of the link.
constexpr int kPortTimeoutMs = 15;

class CivPort {
public:
    virtual ~CivPort() = default;
    // Returns the bytes already there, else waits up to the read time-out for
    // the first one; none in time is an Error with timeout = true.
    virtual plat::Result<size_t> read(uint8_t *buf, size_t len) = 0;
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

protected:
    // Passes `r` on, keeping the loss it reports.
    template <class R> R noted(R r) {
        if (!r.ok() && r.error().lost && !lost_) lost_ = r.error().text;
        return r;
    }

private:
    std::optional<std::string> lost_;
};

using PortSlot = std::unique_ptr<CivPort>;

// A platform serial port behind the engine's interface.
class SerialCivPort final : public CivPort {
public:
    explicit SerialCivPort(std::unique_ptr<plat::SerialPort> port);
    ~SerialCivPort() override;
    plat::Result<size_t> read(uint8_t *buf, size_t len) override;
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
