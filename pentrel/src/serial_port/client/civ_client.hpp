#pragma once
// The one request/answer primitive every CI-V exchange of the tool goes
// through. Nothing here retries; errors come back as French texts.
#include "serial_port/client/codec.hpp"
#include "serial_port/port.hpp"

#include <chrono>

namespace pentrel {

// True when `answer` (FE FE E0 .. FD) may be the radio's answer to `request`
// (FE FE <radio> E0 .. FD). An echo is the whole body of the request (every
// byte between the addresses and the FD) at the head of the answer's body.
bool answers_request(std::span<const uint8_t> request, std::span<const uint8_t> answer, Awaited awaited);

// Empties the input, writes the frame and flushes, then reads until an
// answer addressed to the controller (FE FE E0 ... FD) arrives and returns
// it whole. No port: "Port série non connecté". Echoes of the request and
// frames for other addresses are dropped, and so is an answer that
// answers_request refuses (the late answer to an earlier request, whose echo
// differs): the wait goes on within the same time-out. Gives "Timeout CI-V"
// once the time-out (at most one second) has passed since the send.
// A request that times out leaves its answer owed on the port for a second
// after its send. The radio answers in order: an answer goes to the oldest
// owed request it may answer and is passed over, and the request's own
// answer settles every one owed before it. A bare FB or FA names no request,
// so before a request one may answer is written, the one owed to an earlier
// command is waited for, within its second, from a radio that answered in
// the last five seconds. While answers are owed, the input is read for them
// before the request rather than discarded.
plat::Result<Bytes> civ_transact(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout,
                                 Awaited awaited = Awaited::Any);

// civ_transact for a command the radio acknowledges (Awaited::Ack unless
// told otherwise): FA is the refusal "NAK 0xFA | TX: [..] | RX: [..]", any
// other answer awaited success.
plat::Status civ_command(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout,
                         Awaited awaited = Awaited::Ack);

} // namespace pentrel
