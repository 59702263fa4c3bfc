/*
 * Drives the knob from one thread: input reports become events for the desk, and states from the
 * desk become LED reports. rc28_thread calls turn() repeatedly and sleeps when asked. A turn
 * either tries to open the device or does one read followed by the waiting writes. A read error
 * drops the device, and later turns look for it again.
 */
#include "comm_rc28/rc28.hpp"

#include "comm/thread_notices.hpp"
#include "platform/sys.hpp"

#include <thread>

namespace orvalis {
namespace {

using std::chrono::seconds;

// Also bounds how long a state from the desk waits behind a silent knob.
constexpr int kReadTimeoutMs = 20;
constexpr size_t kInputReport = 64;

} // namespace

std::array<uint8_t, 33> rc28_led_report(Rc28State s) {
    std::array<uint8_t, 33> r{};
    r[0] = 0x01;
    r[1] = rc28_led_mask(s);
    return r;
}

Rc28Knob::Rc28Knob(HidBackend &hid, plat::Sender<Rc28Event> events, plat::Receiver<Rc28State> states,
                   plat::RepaintHandle repaint)
    : hid_(hid), events_(std::move(events)), states_(std::move(states)), repaint_(std::move(repaint)) {}

void Rc28Knob::send(Rc28Event e) {
    events_.send(e);
    repaint_.request();
}

void Rc28Knob::handle_report(const uint8_t *r, int n) {
    // A read that timed out arrives with n = 0 and stops here.
    if (n < 6 || r[0] != 0x01) return;
    const uint8_t steps = r[1];
    if (steps != 0 && r[3] == 1) send(rc28_rotate_event(static_cast<int16_t>(steps)));
    // The count is unsigned and r[3] holds the direction: 3 steps with r[3] = 2 give -3.
    if (steps != 0 && r[3] == 2) send(rc28_rotate_event(static_cast<int16_t>(-static_cast<int>(steps))));
    // A cleared bit means pressed: r[5] = 0x06 gives tx pressed, f1 and f2 released.
    const bool tx = !(r[5] & 0x01), f1 = !(r[5] & 0x02), f2 = !(r[5] & 0x04);
    if (tx != tx_ || f1 != f1_ || f2 != f2_) {
        tx_ = tx;
        f1_ = f1;
        f2_ = f2;
        send(rc28_buttons_event(tx, f1, f2));
    }
}

bool Rc28Knob::take_states() {
    Rc28State s;
    plat::RecvStatus st;
    while ((st = states_.try_recv(s)) == plat::RecvStatus::Value)
        waiting_.push_back(s);
    // States queued before the channel closed are already in waiting_ when this returns false.
    return st != plat::RecvStatus::Disconnected;
}

Rc28Knob::Step Rc28Knob::turn() {
    if (!dev_) {
        // States wait for the knob; a closed channel ends the thread even now.
        if (!take_states()) return {true, {}};
        if (!hid_.init()) return {false, seconds(1)};
        dev_ = hid_.open(kRc28Vendor, kRc28Product);
        if (!dev_) return {false, seconds(1)};
        send(rc28_connected_event(true));
        // Shows the last state taken from the queue again, since a knob just opened has not
        // received it.
        const auto rep = rc28_led_report(kept_);
        (void)dev_->write(rep.data(), rep.size());
        return {};
    }

    uint8_t buf[kInputReport];
    const int n = dev_->read_timeout(buf, sizeof buf, kReadTimeoutMs);
    if (n < 0) {
        send(rc28_connected_event(false));
        dev_.reset();
        return {false, seconds(1)};
    }
    handle_report(buf, n);

    const bool open = take_states();
    while (!waiting_.empty()) {
        kept_ = waiting_.front();
        waiting_.pop_front();
        const auto rep = rc28_led_report(kept_);
        // After a failed write this state stays in kept_ and is sent again on reopening; the
        // others remain in waiting_.
        if (dev_->write(rep.data(), rep.size()) < 0) break;
    }
    // With the channel closed, the thread ends only once the waiting states are written.
    if (!open && waiting_.empty()) {
        dev_.reset();
        return {true, {}};
    }
    return {};
}

void rc28_thread(plat::Sender<Rc28Event> events, plat::Receiver<Rc28State> states, plat::RepaintHandle repaint) {
    run_guarded("RC-28", [&] {
        plat::name_current_thread("rc-28 knob");
        auto hid = make_hidapi_backend();
        // The knob keeps a reference to the backend, so hid must be declared first and outlive it.
        Rc28Knob knob(*hid, std::move(events), std::move(states), std::move(repaint));
        for (;;) {
            const auto step = knob.turn();
            if (step.ended) break;
            if (step.sleep > plat::Duration{}) plat::sleep_for(step.sleep);
        }
    });
}

plat::Status start_rc28_thread(plat::Sender<Rc28Event> events, plat::Receiver<Rc28State> states,
                               plat::RepaintHandle repaint) {
    // std::thread throws when the system refuses a thread; the caller gets a status instead.
    try {
        std::thread(rc28_thread, std::move(events), std::move(states), std::move(repaint)).detach();
    } catch (const std::exception &e) {
        return plat::make_error(e.what());
    }
    return {};
}

} // namespace orvalis
