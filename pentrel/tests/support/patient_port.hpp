#pragma once
// The serial line to the simulated radio, timed by a clock the test holds:
// while the radio is switched on, its answer is waited for however late it
// comes (a loaded machine may delay it past the tool's own time-outs), and
// the exchange's clock does not move meanwhile. While it is switched off,
// or once the simulator has stopped (a radio unplugged, whose answers still
// owed never come), the line keeps real time, so a time-out comes as it
// would with a radio.
// Pauses still pace the radio for real. Clearing or reading what waits in
// the input first lets in the answers still owed to frames already written
// (one that came after its exchange timed out), so that they are cleared or
// settled however late they come and never taken for the answer to the next
// request.
#include "civsim/civsim.hpp"
#include "platform/clock.hpp"
#include "serial_port/port.hpp"

#include "serial_port/client/codec.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>

namespace pentrel::test {

// A line of the test's own between the port and the radio (a RelayPty):
// the bytes of the tool's it lost, and whether anything from the radio is
// still on its way.
struct LineBetween {
    std::function<uint64_t()> bytes_lost;
    std::function<bool()> carries_nothing;
};

class PatientPort final : public CivPort {
public:
    // The simulator answers while it is switched on, and its answers are
    // waited for however late they come, a delay it is given included.
    // Through a line that may lose frames, an answer that cannot come (the
    // radio has all that reached it answered, and the line carries nothing
    // more) is not waited for: the line keeps real time, as for a radio off.
    // A radio `late` (on the line's clock) hands each answer to the tool
    // that long after it came: certainly after any time-out shorter than
    // that, however the machine schedules the test.
    PatientPort(PortSlot inner, const civsim::Simulator &sim, LineBetween line = {},
                std::chrono::milliseconds late = {})
        : inner_(std::move(inner)), sim_(sim), taken_at_open_(sim.bytes_taken()), line_(std::move(line)), late_(late) {}

    plat::Result<size_t> read(uint8_t *buf, size_t len) override {
        if (late_ == late_.zero()) return read_now(buf, len);
        for (;;) {
            if (size_t n = take_due(buf, len)) return n;
            if (!held_.empty()) {
                // Within a read's time-out the next answer is due, or not yet.
                const plat::Duration step = std::min<plat::Duration>(held_.front().due - clock_.now(),
                                                                     std::chrono::milliseconds(kPortTimeoutMs));
                clock_.advance(step);
                hold_waiting();
                if (size_t n = take_due(buf, len)) return n;
                return plat::Error{"Timeout", true};
            }
            auto got = read_now(buf, len);
            if (!got || got.value() == 0) return got;
            hold(buf, got.value());
        }
    }
    plat::Status write_all(std::span<const uint8_t> bytes) override {
        plat::Status st = inner_->write_all(bytes);
        if (st) written_ += bytes.size();
        return noted(std::move(st));
    }
    plat::Status flush() override { return noted(inner_->flush()); }
    plat::Result<size_t> read_waiting(uint8_t *buf, size_t len) override {
        catch_up();
        if (late_ == late_.zero()) return noted(inner_->read_waiting(buf, len));
        hold_waiting();
        return take_due(buf, len);
    }
    plat::Status clear_input() override {
        catch_up();
        if (late_ != late_.zero()) {
            hold_waiting();
            std::erase_if(held_, [&](const Held &h) { return h.due <= clock_.now(); }); // what came is cleared
        }
        return noted(inner_->clear_input());
    }
    plat::Status clear_output() override { return noted(inner_->clear_output()); }
    plat::Status set_dtr(bool on) override { return noted(inner_->set_dtr(on)); }
    plat::Status set_rts(bool on) override { return noted(inner_->set_rts(on)); }
    std::string name() const override { return inner_->name(); }
    plat::Instant now() const override { return clock_.now(); }
    void pause(std::chrono::nanoseconds d) override {
        inner_->pause(d);
        clock_.advance(std::chrono::duration_cast<plat::Duration>(d));
    }

    static constexpr auto kPatience = std::chrono::seconds(20);

private:
    // Bytes from the radio not yet handed to the tool, and when they are.
    struct Held {
        plat::Instant due;
        Bytes bytes;
    };

    plat::Result<size_t> read_now(uint8_t *buf, size_t len) {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            auto got = inner_->read(buf, len);
            const auto waited = std::chrono::steady_clock::now() - start;
            if ((got && got.value() > 0) || (!got && !got.error().timeout)) return noted(std::move(got));
            if (!answering() || nothing_coming()) {
                clock_.advance(std::chrono::duration_cast<plat::Duration>(waited));
                return got;
            }
            // Nothing for this long from a radio that answers: it will not,
            // and the exchange may time out now.
            if (waited > kPatience) {
                clock_.advance(std::chrono::duration_cast<plat::Duration>(waited));
                return got;
            }
        }
    }
    void hold(const uint8_t *p, size_t n) { held_.push_back(Held{clock_.now() + late_, Bytes(p, p + n)}); }
    // What the device already holds, held back in turn.
    void hold_waiting() {
        uint8_t buf[256];
        for (;;) {
            auto got = noted(inner_->read_waiting(buf, sizeof buf));
            if (!got || got.value() == 0) return;
            hold(buf, got.value());
        }
    }
    size_t take_due(uint8_t *buf, size_t len) {
        size_t n = 0;
        while (n < len && !held_.empty() && held_.front().due <= clock_.now()) {
            Held &h = held_.front();
            const size_t k = std::min(len - n, h.bytes.size());
            std::copy_n(h.bytes.begin(), k, buf + n);
            h.bytes.erase(h.bytes.begin(), h.bytes.begin() + static_cast<std::ptrdiff_t>(k));
            n += k;
            if (h.bytes.empty()) held_.pop_front();
        }
        return n;
    }

    bool answering() const { return sim_.running() && sim_.state().powered; }
    // Lets in every answer the radio still owes before the input is looked at.
    void catch_up() const {
        const auto start = std::chrono::steady_clock::now();
        while (answering() && !caught_up() && std::chrono::steady_clock::now() - start < kPatience)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The radio has read every byte written (but those the line lost) and
    // sent every answer it owes.
    bool caught_up() const {
        const uint64_t lost = line_.bytes_lost ? line_.bytes_lost() : 0;
        return sim_.bytes_taken() - taken_at_open_ + lost >= written_ && !sim_.owes_answers();
    }
    bool nothing_coming() const { return line_.carries_nothing && caught_up() && line_.carries_nothing(); }

    PortSlot inner_;
    const civsim::Simulator &sim_;
    const uint64_t taken_at_open_;
    LineBetween line_;
    const std::chrono::milliseconds late_;
    std::deque<Held> held_;
    uint64_t written_ = 0;
    plat::ManualClock clock_;
};

// Opens the device as the tool does and puts it behind a PatientPort.
inline PortOpener patient_opener(const civsim::Simulator &sim, LineBetween line = {},
                                 std::chrono::milliseconds late = {}) {
    return [&sim, line, late](const std::string &path, uint32_t baud) -> plat::Result<PortSlot> {
        auto opened = open_serial_port(path, baud);
        if (!opened) return opened.error();
        return PortSlot(std::make_unique<PatientPort>(std::move(opened.value()), sim, line, late));
    };
}

} // namespace pentrel::test
