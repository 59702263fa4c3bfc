#pragma once
// What a proxy responder answers to each request of its peer, and which
// commands it queues for the radio.
#include "comm/messages.hpp"
#include "comm/radio_picture.hpp"

#include <optional>
#include <span>
#include <vector>

namespace orvalis {

// What a proxy port answers to one request: the answer itself, or, for a set
// it queued, the commands (with their tickets) whose answers from the radio
// decide it (FB once the radio took them all, else FA).
struct ProxyReply {
    std::optional<Bytes> answer;
    std::vector<RadioCommand> awaits;
    // Queued only once the radio took every one of `awaits`; their answers
    // then decide.
    std::vector<RadioCommand> then;
    friend bool operator==(const ProxyReply &, const ProxyReply &) = default;
};

// The reply to one request frame (FE FE .. FD) from the peer, or none for a
// frame that is not ours. A read is answered with what the radio said
// (the selected VFO, or the other one for 25 01 and 26 01): never a set it
// has not taken, whoever asked it; refused (FA) while the radio has not told
// of the value, and transmit while the radio is not heard. A
// set the desk has a command for is queued on `commands`, marked with
// `origin` and a ticket of `radio`'s, and taken into `radio` at once; it is
// refused, queueing nothing, when its value is out of range, the link is
// gone, or the link does not hear the radio. Everything else is refused:
// the desk carries it out nowhere.
std::optional<ProxyReply> proxy_answer(std::span<const uint8_t> frame, RadioPicture &radio, uint8_t address,
                                       const plat::Sender<RadioCommand> &commands, plat::Instant now,
                                       uint8_t origin = 0);

// Takes the commands into `radio` and queues them in order, each marked
// with `origin` and a ticket of `radio`'s: what the radio's answers must
// decide. None when no radio is heard to take them, or the link cannot.
std::optional<std::vector<RadioCommand>> proxy_carry_out(std::span<const RadioCommand> cs, RadioPicture &radio,
                                                         const plat::Sender<RadioCommand> &commands,
                                                         plat::Instant now, uint8_t origin);

// FB or FA from the radio at `address`.
Bytes proxy_verdict(uint8_t address, bool taken);

} // namespace orvalis
