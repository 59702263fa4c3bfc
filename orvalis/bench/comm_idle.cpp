// CPU time of the serial link thread against the simulated radio on a
// pseudo-terminal, with nothing to do but its polls: first with the scope
// off, then with the scope streaming. The whole process (simulator included)
// is shown beside it.
#include "bench_link.hpp"
#include "civsim/civsim.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

using namespace std::chrono;
using namespace orvalis;

namespace {

double cpu_seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Share of one core the link thread and the process used over `span`, while
// the events are drained as the desk would.
void measure(const char *what, clockid_t link_clock, plat::Receiver<RadioEvent> &events, seconds span) {
    const double link0 = cpu_seconds(link_clock);
    const double proc0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto wall0 = steady_clock::now();
    RadioEvent e;
    while (steady_clock::now() - wall0 < span) {
        while (events.try_recv(e) == plat::RecvStatus::Value) {
        }
        std::this_thread::sleep_for(milliseconds(16)); // a desk frame
    }
    const double wall = duration<double>(steady_clock::now() - wall0).count();
    std::printf("%s: link thread %.2f %% of a core, whole process %.2f %%\n", what,
                100.0 * (cpu_seconds(link_clock) - link0) / wall,
                100.0 * (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - proc0) / wall);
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
    bench::BenchLink link(radio.device_path());
    clockid_t link_clock{};
    if (pthread_getcpuclockid(link.thread.native_handle(), &link_clock) != 0) {
        std::fprintf(stderr, "no CPU clock for the link thread\n");
        return 1;
    }
    if (!link.wait_first_event(milliseconds(5))) return 1;
    std::this_thread::sleep_for(milliseconds(700)); // past the slow window of the first command
    measure("scope off", link_clock, link.events, span);

    link.commands.send(RadioCommand::flag(RadioCommandKind::SetScopeEnabled, true));
    const uint64_t before = radio.sweeps_sent();
    std::this_thread::sleep_for(milliseconds(700));
    measure("scope on ", link_clock, link.events, span);
    std::printf("sweeps sent with the scope on: %llu\n", static_cast<unsigned long long>(radio.sweeps_sent() - before));

    link.halt();
    return 0;
}
