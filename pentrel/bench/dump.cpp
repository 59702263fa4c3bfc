// Wall time of a full dump against the simulated radio answering at once,
// against its floor: the sum of the fixed pauses the exchanges must keep.
#include "civ/settings/workers.hpp"
#include "civsim/civsim.hpp"
#include "civsim/pentrel_config.hpp"
#include "civsim/pentrel_link.hpp"

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono;

// Forwards to the real port and adds up the pauses the exchanges ask for
// (the 2 ms idle waits between empty reads are not part of the floor).
class PauseCounter final : public pentrel::CivPort {
public:
    explicit PauseCounter(pentrel::PortSlot port) : port_(std::move(port)) {}
    plat::Result<size_t> read(uint8_t *buf, size_t len) override { return port_->read(buf, len); }
    plat::Result<size_t> read_waiting(uint8_t *buf, size_t len) override { return port_->read_waiting(buf, len); }
    plat::Status write_all(std::span<const uint8_t> b) override { return port_->write_all(b); }
    plat::Status flush() override { return port_->flush(); }
    plat::Status clear_input() override { return port_->clear_input(); }
    plat::Status clear_output() override { return port_->clear_output(); }
    plat::Status set_dtr(bool on) override { return port_->set_dtr(on); }
    plat::Status set_rts(bool on) override { return port_->set_rts(on); }
    std::string name() const override { return port_->name(); }
    void pause(nanoseconds d) override {
        // Shorter pauses are still carried out below, only not counted: a 2 ms wait adds nothing
        // to the floor, a 20 ms one adds 20. Time spent on them therefore shows as excess over the
        // floor.
        if (d >= milliseconds(20)) floor_ += d;
        port_->pause(d);
    }
    nanoseconds floor() const { return floor_; }

private:
    pentrel::PortSlot port_;
    nanoseconds floor_{0};
};

} // namespace

int main() {
    civsim::Simulator sim;
    std::string err;
    if (!sim.start(&err)) {
        std::fprintf(stderr, "civsim: %s\n", err.c_str());
        return 1;
    }
    // The handlers are in place before the port is opened, so the dump's first exchange already
    // finds them.
    civsim::add_pentrel_link_handlers(sim);
    civsim::add_pentrel_config_handlers(sim);
    auto opened = pentrel::open_serial_port(sim.device_path(), 115200);
    if (!opened) {
        std::fprintf(stderr, "port: %s\n", opened.error().text.c_str());
        return 1;
    }
    auto counter = std::make_unique<PauseCounter>(std::move(opened.value()));
    PauseCounter *c = counter.get();

    auto [tx, rx] = plat::unbounded_channel<pentrel::WorkerMessage>();
    pentrel::DumpJob job;
    job.tx = tx;
    // The job has its own copy of the sender by now; main gives up this one so that it does not
    // hold the channel open itself.
    tx.reset();
    job.parts = pentrel::dump_parts(pentrel::default_radio_config());
    job.port = std::move(counter);
    const auto t0 = steady_clock::now();
    // Runs on this thread between the two clock readings, so starting the simulator and opening
    // the port are not timed. Nobody reads messages meanwhile; they collect in the unbounded
    // channel and are drained afterwards.
    pentrel::full_dump(std::move(job));
    const auto wall = steady_clock::now() - t0;

    // Stays in place if neither a finish nor a failure message arrives. Otherwise the last of them
    // in the queue gives the text.
    std::string final_text = "(aucun message final)";
    pentrel::WorkerMessage m;
    while (rx.try_recv(m) == plat::RecvStatus::Value) {
        if (auto *d = std::get_if<pentrel::worker::DumpFinished>(&m)) final_text = d->text;
        if (auto *f = std::get_if<pentrel::worker::Failed>(&m)) final_text = f->text;
    }
    const double wall_ms = duration<double, std::milli>(wall).count();
    const double floor_ms = duration<double, std::milli>(c->floor()).count();
    std::printf("full dump: %.0f ms, floor of fixed pauses %.0f ms, %.1f %% above the floor (goal: within 10 %%)\n",
                wall_ms, floor_ms, (wall_ms / floor_ms - 1.0) * 100.0);
    std::printf("%s\n", final_text.c_str());
    // The exit code carries the verdict: 0 within the goal, 2 above it, 1 when the simulator or
    // port did not open. With a floor of 1,000 ms, a dump of 1,050 ms prints 5.0 % and passes,
    // while 1,200 ms returns 2.
    return wall_ms <= floor_ms * 1.10 ? 0 : 2;
}
