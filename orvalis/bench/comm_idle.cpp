// CPU time of the serial link thread against the simulated radio on a
// pseudo-terminal, with nothing to do but its polls: first with the scope
// off, then with the scope streaming. The whole process (simulator included)
// is shown beside it. With the scope off, a bare loop on a second simulated
// radio runs over the same time: one frame written, drained, its answer
// waited for and read, then a wait to the next poll, at the link's rate. What
// a poll costs the kernel of this machine swings with its load; the ratio of
// the link's CPU per frame to the bare loop's is what the link adds.
#include "bench_link.hpp"
#include "civsim/civsim.hpp"

#include "bare_poll.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

using namespace std::chrono;
using namespace orvalis;

namespace {

// Share of one core the link thread and the process used over `span`, while
// the events are drained as the desk would; with the scope off the bare
// loop runs beside the link over the same time.
void measure(const char *what, clockid_t link_clock, plat::Receiver<RadioEvent> &events, civsim::Simulator &radio,
             seconds span, civsim::Simulator *bare_radio) {
    radio.clear_received();
    std::unique_ptr<orvalis::bench::BarePollLoop> bare;
    if (bare_radio) {
        bare = std::make_unique<orvalis::bench::BarePollLoop>(bare_radio->device_path());
    }
    const double link0 = ::bench::clock_seconds(link_clock);
    const double proc0 = ::bench::clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double bare0 = bare ? bare->cpu_seconds() : 0;
    const long trips0 = bare ? bare->trips.load() : 0;
    const auto wall0 = steady_clock::now();
    RadioEvent e;
    while (steady_clock::now() - wall0 < span) {
        while (events.try_recv(e) == plat::RecvStatus::Value) {
        }
        std::this_thread::sleep_for(milliseconds(16)); // a desk frame
    }
    const double wall = duration<double>(steady_clock::now() - wall0).count();
    const double link_s = ::bench::clock_seconds(link_clock) - link0;
    const size_t frames = radio.received().size();
    std::printf("%s: link thread %.2f %% of a core, whole process%s %.2f %%; %.1f frames written per second, %.0f us "
                "of the link per frame\n",
                what, 100.0 * link_s / wall, bare ? " (the bare loop and its radio included)" : "",
                100.0 * (::bench::clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - proc0) / wall, double(frames) / wall,
                frames ? 1e6 * link_s / double(frames) : 0.0);
    if (!bare) return;
    const double bare_s = bare->cpu_seconds() - bare0;
    const long trips = bare->trips.load() - trips0;
    if (trips <= 0 || frames == 0) {
        std::printf("  bare loop: no round trip\n");
        return;
    }
    const double bare_us = 1e6 * bare_s / double(trips);
    std::printf("  bare poll loop over the same time: %.1f round trips per second, %.0f us each; link/bare %.2f\n",
                double(trips) / wall, bare_us, 1e6 * link_s / double(frames) / bare_us);
}

} // namespace

int main(int argc, char **argv) {
    const seconds span(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
    civsim::Simulator radio;
    std::string err;
    if (!radio.start(&err)) {
        std::fprintf(stderr, "civsim: %s\n", err.c_str());
        return 1;
    }
    civsim::Simulator bare_radio;
    if (!bare_radio.start(&err)) {
        std::fprintf(stderr, "civsim: %s\n", err.c_str());
        return 1;
    }
    orvalis::bench::BenchLink link(radio.device_path());
    clockid_t link_clock{};
    if (pthread_getcpuclockid(link.thread.native_handle(), &link_clock) != 0) {
        std::fprintf(stderr, "no CPU clock for the link thread\n");
        return 1;
    }
    if (!link.wait_first_event(milliseconds(5))) return 1;
    std::this_thread::sleep_for(milliseconds(700)); // past the slow window of the first command
    measure("scope off", link_clock, link.events, radio, span, &bare_radio);

    link.commands.send(RadioCommand::flag(RadioCommandKind::SetScopeEnabled, true));
    const uint64_t before = radio.sweeps_sent();
    std::this_thread::sleep_for(milliseconds(700));
    measure("scope on ", link_clock, link.events, radio, span, nullptr);
    std::printf("sweeps sent with the scope on: %llu\n", static_cast<unsigned long long>(radio.sweeps_sent() - before));

    link.halt();
    return 0;
}
