// Reply parser throughput on a scope stream recorded from the simulated radio,
// fed in the link's 1,024-byte reads. Goal: at least 100 times the 11,520
// bytes/s of a 115,200-baud line.
#include "civsim/civsim.hpp"
#include "comm/reply_parser.hpp"
#include "platform/serial.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace orvalis;

namespace {

// Records one stretch of scope traffic from a civsim radio over its serial device, then parses
// those same bytes again in each benchmark iteration, so port waits stay out of the timed loop.
// Parser, liveness and link memory are built anew per iteration, so no pass inherits a half-read
// frame from the one before. If the radio or port does not open, the stream is empty and the
// benchmark reports an error instead of a rate.
constexpr double kLineBytesPerSecond = 11'520;

// About a second of scope output with the scope switched on.
Bytes record_scope_stream() {
    civsim::Options opt;
    opt.scope_rate_hz = 50;
    civsim::Simulator radio(opt);
    if (!radio.start()) return {};
    auto port = plat::SerialPort::open(radio.device_path(), 115200, 20);
    if (!port) return {};
    const uint8_t on[] = {0x01};
    (void)port.value()->write_all(build_civ_frame(0x94, 0x27, 0x10, on));
    (void)port.value()->write_all(build_civ_frame(0x94, 0x27, 0x11, on));
    Bytes stream;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    uint8_t buf[4096];
    while (std::chrono::steady_clock::now() < end) {
        auto r = port.value()->read(buf, sizeof buf);
        // A read without a value adds nothing and the loop goes on; the clock alone ends it, so
        // the stream's length varies and its last frame may be cut.
        if (r) stream.insert(stream.end(), buf, buf + *r);
    }
    return stream;
}

const Bytes &scope_stream() {
    // Recorded on the first call only: the library may enter the benchmark function several times
    // while it settles the iteration count.
    static const Bytes s = record_scope_stream();
    return s;
}

void BM_ParseScopeStream(benchmark::State &state) {
    const Bytes &stream = scope_stream();
    if (stream.empty()) {
        state.SkipWithError("no stream recorded from civsim");
        return;
    }
    size_t lines = 0;
    for (auto _ : state) {
        ReplyParser parser(0x94, "");
        Liveness live;
        live.active = true; // no console notice inside the loop
        LinkMemory mem;
        for (size_t off = 0; off < stream.size(); off += 1024) {
            const size_t n = std::min<size_t>(1024, stream.size() - off);
            parser.append(std::span<const uint8_t>(stream.data() + off, n));
            parser.parse({}, live, mem, [&](RadioEvent e) {
                lines += e.tag == RadioEventTag::ScopeLine;
                benchmark::DoNotOptimize(e);
            });
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    // The per-iteration value is scaled by the iteration count, then divided by time: 23,040 bytes
    // parsed in 10 ms give 2 / 0.01 = 200.
    state.counters["x_line_rate"] = benchmark::Counter(static_cast<double>(stream.size()) / kLineBytesPerSecond,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseScopeStream)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
