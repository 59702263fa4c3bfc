/*
 * Answers the firmware, date and time items of command 1A 05 and declines everything else with
 * nullopt. A body that ends at the item number is a read; further bytes set the clock if they are
 * valid, and the value and its count of sets change together under the mutex. The setters and
 * clock() take the same lock.
 */
#include "civsim/pentrel_link.hpp"

namespace civsim {
namespace {

constexpr uint8_t kMenu = 0x1A, kMenuItem = 0x05;
constexpr uint8_t kFirmware = 0x92, kDate = 0x94, kTime = 0x95;
const Bytes kOk{0xFB};
const Bytes kNg{0xFA};

// nullopt marks a nibble above 9, which keeps a bad byte apart from a real 0.
std::optional<unsigned> bcd(uint8_t b) {
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
    return (b >> 4) * 10u + (b & 0x0F);
}

bool valid_date(const Bytes &d) {
    auto c = bcd(d[0]), y = bcd(d[1]), m = bcd(d[2]), day = bcd(d[3]);
    return c && y && m && day && *m >= 1 && *m <= 12 && *day >= 1 && *day <= 31;
}

bool valid_time(const Bytes &t) {
    auto h = bcd(t[0]), m = bcd(t[1]);
    return h && m && *h < 24 && *m < 60;
}

} // namespace

void PentrelLink::set_firmware(uint8_t major, uint8_t minor) {
    std::lock_guard lk(m_);
    major_ = major;
    minor_ = minor;
}

void PentrelLink::set_firmware_ack_only(bool on) {
    std::lock_guard lk(m_);
    ack_only_ = on;
}

RadioClock PentrelLink::clock() const {
    std::lock_guard lk(m_);
    return clock_;
}

std::optional<Bytes> PentrelLink::answer(const Bytes &body) {
    // The size test comes first so that the four indexes exist; a body of exactly four bytes
    // leaves data empty.
    if (body.size() < 4 || body[0] != kMenu || body[1] != kMenuItem || body[2] != 0x00) return std::nullopt;
    const uint8_t item = body[3];
    const Bytes data(body.begin() + 4, body.end());
    std::lock_guard lk(m_);
    // The date and the time: read back as held, or set when valid and of the
    // held length (a time with seconds is refused).
    auto clock_item = [&](Bytes &held, int &sets, bool (*valid)(const Bytes &)) -> Bytes {
        if (data.empty()) {
            Bytes r{kMenu, kMenuItem, 0x00, item};
            r.insert(r.end(), held.begin(), held.end());
            return r;
        }
        // The length must be compared first, because valid_date and valid_time index their bytes
        // without checking the size.
        if (data.size() != held.size() || !valid(data)) return kNg;
        held = data;
        // Counts accepted writes, including one that repeats the held value.
        ++sets;
        return kOk;
    };
    switch (item) {
    case kFirmware:
        if (!data.empty()) return kNg;
        if (ack_only_) return kOk;
        return Bytes{kMenu, kMenuItem, 0x00, kFirmware, major_, minor_};
    case kDate: return clock_item(clock_.date, clock_.date_sets, valid_date);
    case kTime: return clock_item(clock_.time, clock_.time_sets, valid_time);
    default: return std::nullopt;
    }
}

std::shared_ptr<PentrelLink> add_pentrel_link_handlers(Simulator &sim) {
    auto link = std::make_shared<PentrelLink>();
    sim.add_handler([link](const Bytes &body, RadioState &) { return link->answer(body); });
    return link;
}

} // namespace civsim
