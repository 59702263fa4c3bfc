#pragma once
// The serial line to the simulated radio, timed by a clock the test holds:
// while the radio is switched on, its answer is waited for however late it
// comes (a loaded machine may delay it past the tool's own time-outs), and
// the exchange's clock does not move meanwhile. While it is switched off,
// the line keeps real time, so a time-out comes as it would with a radio.
// Pauses still pace the radio for real.
#include "platform/clock.hpp"
#include "serial_port/port.hpp"

#include <chrono>
#include <functional>

namespace pentrel::test {

class PatientPort final : public CivPort {
public:
    // `answering` says whether the radio answers at all (a simulator that is
    // switched on and does not delay its answers on purpose).
    PatientPort(PortSlot inner, std::function<bool()> answering)
        : inner_(std::move(inner)), answering_(std::move(answering)) {}

    plat::Result<size_t> read(uint8_t *buf, size_t len) override {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            auto got = inner_->read(buf, len);
            const auto waited = std::chrono::steady_clock::now() - start;
            if ((got && got.value() > 0) || (!got && !got.error().timeout)) return noted(std::move(got));
            if (!answering_()) {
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
    plat::Status write_all(std::span<const uint8_t> bytes) override { return noted(inner_->write_all(bytes)); }
    plat::Status flush() override { return noted(inner_->flush()); }
    plat::Status clear_input() override { return noted(inner_->clear_input()); }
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
    PortSlot inner_;
    std::function<bool()> answering_;
    plat::ManualClock clock_;
};

// Opens the device as the tool does and puts it behind a PatientPort.
inline PortOpener patient_opener(std::function<bool()> answering) {
    return [answering](const std::string &path, uint32_t baud) -> plat::Result<PortSlot> {
        auto opened = open_serial_port(path, baud);
        if (!opened) return opened.error();
        return PortSlot(std::make_unique<PatientPort>(std::move(opened.value()), answering));
    };
}

} // namespace pentrel::test
