#pragma once
// What a proxy responder answers to each request of its peer, and which
// commands it queues for the radio.
#include "comm/messages.hpp"
#include "comm/radio_picture.hpp"

#include <optional>
#include <span>

namespace orvalis {

// The answer to one request frame (FE FE .. FD) from the peer, or none for a
// frame that is not ours. A read is answered from `radio` (the selected VFO,
// or the other one for 25 01 and 26 01), or refused (FA) when the desk does
// not know the value. A set the desk has a command for is queued on
// `commands`, taken into `radio` at once and acknowledged (FB), or refused
// when its value is out of range or the link is gone. Everything else is
// refused: the desk carries it out nowhere. Queued commands carry `origin`.
std::optional<Bytes> proxy_answer(std::span<const uint8_t> frame, RadioPicture &radio, uint8_t address,
                                  const plat::Sender<RadioCommand> &commands, plat::Instant now, uint8_t origin = 0);

} // namespace orvalis
