#pragma once
// RC-28 USB knob: input reports to Rc28Event words, Rc28State words to LEDs.
#include "comm/messages.hpp"
#include "platform/result.hpp"

#include "comm_rc28/hid_device.hpp"
#include "platform/clock.hpp"

#include <array>
#include <deque>
#include <memory>

namespace orvalis {

// Output report: id 01, the LED mask, 31 zero bytes.
std::array<uint8_t, 33> rc28_led_report(Rc28State s);

// The knob thread as a state machine over a HID backend.
class Rc28Knob {
public:
    Rc28Knob(HidBackend &hid, plat::Sender<Rc28Event> events, plat::Receiver<Rc28State> states,
             plat::RepaintHandle repaint);

    struct Step {
        bool ended = false;
        plat::Duration sleep{};
    };
    // Absent: one open attempt (1 s sleep after a failure). Connected: one
    // input report (the device's 20 ms read time-out paces it), then the
    // waiting states, one output report each.
    Step turn();
    bool connected() const { return dev_ != nullptr; }

private:
    void send(Rc28Event e);
    void handle_report(const uint8_t *r, int n);
    // False when the state channel is closed.
    bool take_states();

    HidBackend &hid_;
    plat::Sender<Rc28Event> events_;
    plat::Receiver<Rc28State> states_;
    plat::RepaintHandle repaint_;
    std::unique_ptr<HidDevice> dev_;
    std::deque<Rc28State> waiting_; // states taken while the knob was absent
    Rc28State kept_ = 0;
    bool tx_ = false, f1_ = false, f2_ = false;
};

// Thread body for the whole run: retries the knob every second while it is
// absent; ends when the Rc28State channel is closed by the desk.
void rc28_thread(plat::Sender<Rc28Event> events, plat::Receiver<Rc28State> states, plat::RepaintHandle repaint);

// Starts rc28_thread on a new detached thread; fails only when the system
// refuses a new thread.
plat::Status start_rc28_thread(plat::Sender<Rc28Event> events, plat::Receiver<Rc28State> states,
                               plat::RepaintHandle repaint);

} // namespace orvalis
