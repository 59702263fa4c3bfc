#pragma once
// What the configuration tool's link asks of an IC-7300 beyond the desk's
// commands: the firmware version (1A 05 00 92) and the clock, date
// (1A 05 00 94) and time (1A 05 00 95), set and read.
#include "civsim/civsim.hpp"

#include <memory>
#include <mutex>

namespace civsim {

struct RadioClock {
    Bytes date{0x20, 0x26, 0x01, 0x01}; // century, year, month, day in BCD
    Bytes time{0x00, 0x00};             // hour, minute in BCD (the radio keeps no seconds)
    int date_sets = 0;
    int time_sets = 0;
};

class PentrelLink {
public:
    // Firmware answered as BCD major and minor (01 40 is v1.40).
    void set_firmware(uint8_t major, uint8_t minor);
    // Older firmware that only acknowledges the version request.
    void set_firmware_ack_only(bool on);
    RadioClock clock() const;

    // Handler body; answers nothing it does not know (nullopt).
    std::optional<Bytes> answer(const Bytes &body);

private:
    mutable std::mutex m_;
    uint8_t major_ = 0x01, minor_ = 0x40;
    bool ack_only_ = false;
    RadioClock clock_;
};

// Registers the handlers on `sim`; the returned object shows and steers their state.
std::shared_ptr<PentrelLink> add_pentrel_link_handlers(Simulator &sim);

} // namespace civsim
