#pragma once
// A serial line played from a script, for tests: each written frame takes
// the next scripted reply (or the responder's), delivered in chunks by
// successive reads; time is a manual clock that reads and pauses advance.
#include "platform/clock.hpp"
#include "serial_port/client/codec.hpp"
#include "serial_port/port.hpp"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pentrel {

class ScriptedPort final : public CivPort {
public:
    explicit ScriptedPort(std::string name = "scripted");

    // The next written frame must equal `request`; its reply arrives `delay`
    // after the write, one chunk per read.
    void expect(Bytes request, std::vector<Bytes> chunks, std::chrono::milliseconds delay = {});
    // The next written frame gets these chunks, whatever it is.
    void reply(std::vector<Bytes> chunks, std::chrono::milliseconds delay = {});
    // The next written frame gets no answer at all.
    void no_reply();
    // Answers frames once the script is used up (no answer when it returns
    // none), `delay` after each.
    void set_responder(std::function<std::vector<Bytes>(const Bytes &request)> responder,
                       std::chrono::milliseconds delay = {});
    // Bytes already waiting in the input buffer.
    void preload(Bytes bytes);
    // From now on every read, write and flush fails with `text`, as a device
    // that is gone.
    void unplug(std::string text);
    void fail_writes(std::string text) { write_error_ = std::move(text); }
    void fail_flushes(std::string text) { flush_error_ = std::move(text); }

    plat::Result<size_t> read(uint8_t *buf, size_t len) override;
    plat::Result<size_t> read_waiting(uint8_t *buf, size_t len) override;
    plat::Status write_all(std::span<const uint8_t> bytes) override;
    plat::Status flush() override;
    plat::Status clear_input() override;
    plat::Status clear_output() override;
    plat::Status set_dtr(bool on) override;
    plat::Status set_rts(bool on) override;
    std::string name() const override { return name_; }
    plat::Instant now() const override { return clock_.now(); }
    void pause(std::chrono::nanoseconds d) override;

    // What happened, in order: "clear_input", "clear_output", "write",
    // "flush", "read", "read_waiting", "dtr=1", "rts=0", "pause".
    const std::vector<std::string> &ops() const { return ops_; }
    const std::vector<Bytes> &written() const { return written_; }
    // Pauses asked for by the caller, idle waits between reads included.
    const std::vector<std::chrono::nanoseconds> &pauses() const { return pauses_; }
    // Written frames that differed from the expected request.
    const std::vector<std::string> &mismatches() const { return mismatches_; }
    size_t script_left() const { return script_.size(); }

private:
    struct Step {
        std::optional<Bytes> request;
        std::vector<Bytes> chunks;
        std::chrono::milliseconds delay{};
    };
    struct Chunk {
        plat::Instant at;
        Bytes bytes;
    };
    // Hands out the first waiting chunk's bytes, whose time has come.
    size_t take(uint8_t *buf, size_t len);

    std::string name_;
    plat::ManualClock clock_;
    std::deque<Step> script_;
    std::function<std::vector<Bytes>(const Bytes &)> responder_;
    std::chrono::milliseconds responder_delay_{};
    std::deque<Chunk> input_;
    std::optional<std::string> unplugged_, write_error_, flush_error_;
    std::vector<std::string> ops_;
    std::vector<Bytes> written_;
    std::vector<std::chrono::nanoseconds> pauses_;
    std::vector<std::string> mismatches_;
};

} // namespace pentrel
