#pragma once
// The few HID calls the knob thread makes, behind an interface so tests can
// put a scripted device in place of hidapi.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvalis {

inline constexpr uint16_t kRc28Vendor = 0x0C26;
inline constexpr uint16_t kRc28Product = 0x001E;

class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Bytes read (0 on time-out), or -1 on error.
    virtual int read_timeout(uint8_t *buf, size_t len, int timeout_ms) = 0;
    // Bytes written, or -1 on error.
    virtual int write(const uint8_t *buf, size_t len) = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Library set-up, done once; false when it failed (tried again later).
    virtual bool init() = 0;
    // The first device with this vendor and product id, or none.
    virtual std::unique_ptr<HidDevice> open(uint16_t vendor, uint16_t product) = 0;
};

// hidapi over hidraw.
std::unique_ptr<HidBackend> make_hidapi_backend();

} // namespace orvalis
