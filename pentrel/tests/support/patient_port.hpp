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

#include <chrono>
#include <functional>
#include <thread>

namespace pentrel::test {

class PatientPort final : public CivPort {
public:
    // The simulator answers while it is switched on, and its answers are
    // waited for however late they come, a delay it is given included.
    PatientPort(PortSlot inner, const civsim::Simulator &sim)
        : inner_(std::move(inner)), sim_(sim), taken_at_open_(sim.bytes_taken()) {}

    plat::Result<size_t> read(uint8_t *buf, size_t len) override {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            auto got = inner_->read(buf, len);
            const auto waited = std::chrono::steady_clock::now() - start;
            if ((got && got.value() > 0) || (!got && !got.error().timeout)) return noted(std::move(got));
            if (!answering()) {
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
    plat::Status write_all(std::span<const uint8_t> bytes) override {
        plat::Status st = inner_->write_all(bytes);
        if (st) written_ += bytes.size();
        return noted(std::move(st));
    }
    plat::Status flush() override { return noted(inner_->flush()); }
    plat::Result<size_t> read_waiting(uint8_t *buf, size_t len) override {
        catch_up();
        return noted(inner_->read_waiting(buf, len));
    }
    plat::Status clear_input() override {
        catch_up();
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
    bool answering() const { return sim_.running() && sim_.state().powered; }
    // Lets in every answer the radio still owes before the input is looked at.
    void catch_up() const {
        const auto start = std::chrono::steady_clock::now();
        while (answering() && !caught_up() && std::chrono::steady_clock::now() - start < kPatience)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The radio has read every byte written and sent every answer it owes.
    bool caught_up() const { return sim_.bytes_taken() - taken_at_open_ >= written_ && !sim_.owes_answers(); }

    PortSlot inner_;
    const civsim::Simulator &sim_;
    const uint64_t taken_at_open_;
    uint64_t written_ = 0;
    plat::ManualClock clock_;
};

// Opens the device as the tool does and puts it behind a PatientPort.
inline PortOpener patient_opener(const civsim::Simulator &sim) {
    return [&sim](const std::string &path, uint32_t baud) -> plat::Result<PortSlot> {
        auto opened = open_serial_port(path, baud);
        if (!opened) return opened.error();
        return PortSlot(std::make_unique<PatientPort>(std::move(opened.value()), sim));
    };
}

} // namespace pentrel::test
