/*
 * Plays a serial device in memory. A written frame takes the front script step, or the responder's
 * answer once the script is empty, and the reply's chunks join the input queue stamped with the
 * manual clock's time plus the delay. Reads hand out the front chunk when its time has come and
 * move the clock instead of sleeping, so a run is repeatable and costs no real waiting. Reads,
 * writes and flushes enter the operation log before they can fail, so failed ones show there too.
 */
#include "serial_port/scripted_port.hpp"

#include <algorithm>

namespace pentrel {

ScriptedPort::ScriptedPort(std::string name) : name_(std::move(name)) {}

void ScriptedPort::expect(Bytes request, std::vector<Bytes> chunks, std::chrono::milliseconds delay) {
    script_.push_back(Step{std::move(request), std::move(chunks), delay});
}

void ScriptedPort::reply(std::vector<Bytes> chunks, std::chrono::milliseconds delay) {
    script_.push_back(Step{std::nullopt, std::move(chunks), delay});
}

void ScriptedPort::no_reply() {
    // The empty step still uses up one write, so the responder is not asked about that frame.
    script_.push_back(Step{});
}

void ScriptedPort::set_responder(std::function<std::vector<Bytes>(const Bytes &)> responder,
                                 std::chrono::milliseconds delay) {
    responder_ = std::move(responder);
    responder_delay_ = delay;
}

void ScriptedPort::preload(Bytes bytes) {
    input_.push_back(Chunk{clock_.now(), std::move(bytes)});
}

void ScriptedPort::unplug(std::string text) {
    unplugged_ = std::move(text);
}

plat::Result<size_t> ScriptedPort::read(uint8_t *buf, size_t len) {
    ops_.push_back("read");
    if (unplugged_) return noted(plat::Result<size_t>(plat::lost_error(*unplugged_)));
    const auto timeout = std::chrono::milliseconds(kPortTimeoutMs);
    // Only the front chunk is examined, so chunks leave in the order queued even if a later one is
    // due sooner. With the 15 ms time-out, a chunk due in 10 ms moves the clock by 10 and is
    // returned; one due in 20 ms gives a time-out after 15, and the next read gets it 5 ms later.
    if (input_.empty() || input_.front().at > clock_.now() + timeout) {
        clock_.advance(timeout);
        return plat::Error{"délai de lecture dépassé", true};
    }
    if (input_.front().at > clock_.now()) clock_.set(input_.front().at);
    return take(buf, len);
}

plat::Result<size_t> ScriptedPort::read_waiting(uint8_t *buf, size_t len) {
    ops_.push_back("read_waiting");
    if (unplugged_) return noted(plat::Result<size_t>(plat::lost_error(*unplugged_)));
    if (input_.empty() || input_.front().at > clock_.now()) return size_t{0};
    return take(buf, len);
}

// The caller must have checked that input_ is not empty. A chunk longer than len keeps its rest at
// the front: 10 bytes read with len 4 come as 4, 4 and 2. Two chunks are never joined in one read.
size_t ScriptedPort::take(uint8_t *buf, size_t len) {
    Chunk &c = input_.front();
    size_t n = std::min(len, c.bytes.size());
    std::copy_n(c.bytes.begin(), n, buf);
    c.bytes.erase(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (c.bytes.empty()) input_.pop_front();
    return n;
}

plat::Status ScriptedPort::write_all(std::span<const uint8_t> bytes) {
    ops_.push_back("write");
    if (unplugged_) return noted(plat::Status(plat::lost_error(*unplugged_)));
    // A refused write leaves before the frame is recorded, so it uses up no script step. It does
    // not go through noted, so lost() is not set by it.
    if (write_error_) return plat::make_error(*write_error_);
    Bytes frame(bytes.begin(), bytes.end());
    written_.push_back(frame);
    std::vector<Bytes> chunks;
    std::chrono::milliseconds delay{};
    if (!script_.empty()) {
        Step step = std::move(script_.front());
        script_.pop_front();
        // A wrong frame is only recorded and still gets the step's reply, so the exchange runs on
        // and the test has to look at mismatches() itself.
        if (step.request && *step.request != frame)
            mismatches_.push_back("attendu [" + hex_text(*step.request) + "], écrit [" + hex_text(frame) + "]");
        chunks = std::move(step.chunks);
        delay = step.delay;
    } else if (responder_) {
        chunks = responder_(frame);
        delay = responder_delay_;
    }
    for (auto &c : chunks)
        input_.push_back(Chunk{clock_.now() + delay, std::move(c)});
    return {};
}

plat::Status ScriptedPort::flush() {
    ops_.push_back("flush");
    if (unplugged_) return noted(plat::Status(plat::lost_error(*unplugged_)));
    if (flush_error_) return plat::make_error(*flush_error_);
    return {};
}

plat::Status ScriptedPort::clear_input() {
    ops_.push_back("clear_input");
    // Chunks due later survive, like bytes the radio has yet to send: a clear at 10 ms drops a
    // chunk stamped 10 and keeps one stamped 12.
    input_.erase(std::remove_if(input_.begin(), input_.end(), [&](const Chunk &c) { return c.at <= clock_.now(); }),
                 input_.end());
    return {};
}

plat::Status ScriptedPort::clear_output() {
    ops_.push_back("clear_output");
    return {};
}

plat::Status ScriptedPort::set_dtr(bool on) {
    ops_.push_back(on ? "dtr=1" : "dtr=0");
    return {};
}

plat::Status ScriptedPort::set_rts(bool on) {
    ops_.push_back(on ? "rts=1" : "rts=0");
    return {};
}

void ScriptedPort::pause(std::chrono::nanoseconds d) {
    ops_.push_back("pause");
    pauses_.push_back(d);
    clock_.advance(std::chrono::duration_cast<plat::Duration>(d));
}

} // namespace pentrel
