// Time from a SetFrequency entering the command channel to the frame's last
// byte at the simulated radio on a pseudo-terminal, over 1,000 sends spaced
// wider than the 20 ms command pacing. A baseline writes the same frames
// straight to the port, to tell the link's share from the pty's and civsim's.
#include "bench_link.hpp"
#include "civsim/civsim.hpp"
#include "platform/serial.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

using namespace std::chrono;
using namespace orvalis;

namespace {

constexpr int kSends = 1000;
constexpr auto kSpacing = milliseconds(25);
constexpr double kFrameBits = 11 * 10; // FE FE 94 E0 05 + 5 BCD + FD, 8N1
constexpr double kBaud = 115200;

struct Stats {
    std::vector<double> ms;
    int lost = 0;
    void print(const char *what) {
        std::sort(ms.begin(), ms.end());
        auto pct = [&](double p) { return ms.empty() ? 0.0 : ms[static_cast<size_t>(p * (ms.size() - 1))]; };
        std::printf("%s: %zu sends, %d lost; median %.3f ms, p99 %.3f ms, max %.3f ms\n", what, ms.size(), lost,
                    pct(0.5), pct(0.99), ms.empty() ? 0.0 : ms.back());
    }
};

// Sends `n` frequencies through `send` and times each frame's arrival at the radio.
Stats run(civsim::Simulator &radio, int n, const std::function<void(uint64_t)> &send) {
    Stats st;
    for (int i = 0; i < n; ++i) {
        const uint64_t hz = 7'000'000 + static_cast<uint64_t>(i) * 10;
        const auto bcd = freq_to_bcd(hz);
        radio.clear_received();
        const auto sent = steady_clock::now();
        send(hz);
        std::optional<civsim::TimePoint> at;
        bench::wait_for(
            [&] {
                for (auto &f : radio.received())
                    if (f.bytes.size() == 11 && f.bytes[4] == 0x05 &&
                        std::equal(bcd.begin(), bcd.end(), f.bytes.begin() + 5)) {
                        at = f.at;
                        return true;
                    }
                return false;
            },
            milliseconds(500), microseconds(100));
        if (at)
            st.ms.push_back(duration<double, std::milli>(*at - sent).count());
        else
            ++st.lost;
        std::this_thread::sleep_until(sent + kSpacing);
    }
    return st;
}

} // namespace

int main(int argc, char **argv) {
    const int sends = argc > 1 ? std::max(10, std::atoi(argv[1])) : kSends;
    civsim::Simulator radio;
    std::string err;
    if (!radio.start(&err)) {
        std::fprintf(stderr, "civsim: %s\n", err.c_str());
        return 1;
    }

    Stats direct;
    {
        auto port = plat::SerialPort::open(radio.device_path(), 115200, 10);
        if (!port) {
            std::fprintf(stderr, "port: %s\n", port.error().text.c_str());
            return 1;
        }
        direct = run(radio, sends, [&](uint64_t hz) {
            const auto bcd = freq_to_bcd(hz);
            (void)port.value()->write_all(build_civ_frame(0x94, 0x05, std::nullopt, bcd));
            (void)port.value()->flush();
        });
    }

    bench::BenchLink link(radio.device_path());
    // Wait until the radio answers and the link polls at its normal pace.
    if (!link.wait_first_event(microseconds(100))) return 1;
    std::this_thread::sleep_for(milliseconds(700));
    Stats through_link = run(radio, sends, [&](uint64_t hz) {
        link.commands.send(RadioCommand::set_frequency(hz));
        RadioEvent e;
        while (link.events.try_recv(e) == plat::RecvStatus::Value) {
        }
    });
    link.halt();

    const double wire_ms = kFrameBits / kBaud * 1000.0;
    std::printf("\n");
    direct.print("frame written straight to the pty");
    through_link.print("SetFrequency through the link  ");
    std::printf("wire time of the frame at 115200 baud: %.3f ms (a pty adds none); goal: under %.3f ms\n", wire_ms,
                wire_ms + 2.0);
    return 0;
}
