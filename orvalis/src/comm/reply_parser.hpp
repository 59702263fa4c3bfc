#pragma once
// Radio replies to RadioEvent values: frame extraction, acceptance, liveness
// and decoding, shared by the serial and TCP client links.
#include "comm/command_table.hpp"
#include "comm/messages.hpp"
#include "platform/clock.hpp"

#include <functional>
#include <span>
#include <string>

namespace orvalis {

// Whether the radio is answering, as the link and its parser see it.
struct Liveness {
    bool active = false;
    bool waking = false;
    plat::Instant watchdog_base{};
};

// Decodes one accepted frame (FE FE .. FD). The scope line collects waveform
// divisions across calls; the transmit flag follows 1C 00 replies.
std::optional<RadioEvent> decode_reply(std::span<const uint8_t> frame, uint8_t address, LinkMemory &mem,
                                       Bytes &scope_line);

// The full span reported for a half span, 0 for one not in the table.
uint32_t full_span_for_half(uint32_t half_span_hz);

// True for a frame this controller takes from the radio at `address`.
bool frame_accepted(std::span<const uint8_t> frame, uint8_t address);

class ReplyParser {
public:
    // `active_notice` is printed when a silent radio answers.
    ReplyParser(uint8_t address, std::string active_notice);

    void append(std::span<const uint8_t> bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }
    // Consumes every complete frame of the assembly buffer; `accepted`, when
    // given, sees each frame taken from the radio before it is decoded.
    void parse(plat::Instant now, Liveness &live, LinkMemory &mem, const std::function<void(RadioEvent)> &emit,
               const std::function<void(std::span<const uint8_t>)> &accepted = {});

    const Bytes &buffer() const { return buf_; }
    const Bytes &scope_line() const { return scope_line_; }

private:
    uint8_t address_;
    std::string active_notice_;
    Bytes buf_;
    Bytes scope_line_;
};

} // namespace orvalis
