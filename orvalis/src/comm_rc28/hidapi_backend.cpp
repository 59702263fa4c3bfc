/*
 * Puts hidapi behind the HID interfaces the knob thread uses. The backend sets the library up and
 * opens devices; each device owns its handle and passes reads and writes straight to it.
 */
#include "comm_rc28/hid_device.hpp"

#include <hidapi/hidapi.h>

namespace orvalis {
namespace {

class HidapiDevice final : public HidDevice {
public:
    explicit HidapiDevice(hid_device *d) : d_(d) {}
    // d_ must be a valid handle owned by this object alone; open() builds a device only after a
    // successful hid_open.
    ~HidapiDevice() override { hid_close(d_); }
    int read_timeout(uint8_t *buf, size_t len, int timeout_ms) override {
        return hid_read_timeout(d_, buf, len, timeout_ms);
    }
    int write(const uint8_t *buf, size_t len) override { return hid_write(d_, buf, len); }

private:
    hid_device *d_;
};

class HidapiBackend final : public HidBackend {
public:
    bool init() override {
        // Only success is remembered, so a failed set-up is tried again at the next call.
        if (!ready_) ready_ = hid_init() == 0;
        return ready_;
    }
    std::unique_ptr<HidDevice> open(uint16_t vendor, uint16_t product) override {
        // A fresh device list for each attempt.
        hid_free_enumeration(hid_enumerate(vendor, product));
        hid_device *d = hid_open(vendor, product, nullptr);
        if (!d) {
            (void)hid_error(nullptr); // why, never shown
            return nullptr;
        }
        return std::make_unique<HidapiDevice>(d);
    }

private:
    bool ready_ = false;
};

} // namespace

std::unique_ptr<HidBackend> make_hidapi_backend() {
    return std::make_unique<HidapiBackend>();
}

} // namespace orvalis
