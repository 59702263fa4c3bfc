#pragma once
// The one request/answer primitive every CI-V exchange of the tool goes
// through. Nothing here retries; errors come back as French texts.
#include "serial_port/client/codec.hpp"
#include "serial_port/port.hpp"

#include <chrono>
#include <functional>

namespace pentrel {

// Discards pending input, writes the frame and flushes; waits for nothing.
// No port: "Port série non connecté".
plat::Status civ_send(CivPort *port, std::span<const uint8_t> frame);

// civ_send, then reads until an answer addressed to the controller
// (FE FE E0 ... FD) arrives and returns it whole. Echoes of the request and
// frames for other addresses are dropped. Gives "Timeout CI-V" once the
// time-out (at most one second) has passed since the send.
// Given `belongs`, an answer it refuses (the late answer to an earlier
// request, such as a select that waited for nothing) is dropped and the wait
// goes on within the same time-out.
using AnswerFilter = std::function<bool(std::span<const uint8_t> answer)>;
plat::Result<Bytes> civ_transact(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout,
                                 const AnswerFilter &belongs = {});

// civ_transact for a command the radio acknowledges: an answer holding FA is
// the refusal "NAK 0xFA | TX: [..] | RX: [..]", any other answer success.
plat::Status civ_command(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout);

} // namespace pentrel
