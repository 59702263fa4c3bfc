#pragma once
// The one request/answer primitive every CI-V exchange of the tool goes
// through. Nothing here retries; errors come back as French texts.
#include "serial_port/client/codec.hpp"
#include "serial_port/port.hpp"

#include <chrono>

namespace pentrel {

// Discards pending input, writes the frame and flushes; waits for nothing.
// No port: "Port série non connecté".
plat::Status civ_send(CivPort *port, std::span<const uint8_t> frame);

// What may answer a request. The radio repeats a read's command, sub-command
// and index (band, register, edge, channel, item, preset) before its data,
// acknowledges a command with a bare FB, and refuses either with a bare FA.
enum class Awaited {
    Any,  // the request's echo, FB or FA
    Data, // a read: its echo or FA; an FB there is owed to an earlier send
    Ack,  // a command: FB or FA; data there answers an earlier read
};
// True when `answer` (FE FE E0 .. FD) may be the radio's answer to `request`
// (FE FE <radio> E0 .. FD). An echo is the whole body of the request (every
// byte between the addresses and the FD) at the head of the answer's body.
bool answers_request(std::span<const uint8_t> request, std::span<const uint8_t> answer, Awaited awaited);

// civ_send, then reads until an answer addressed to the controller
// (FE FE E0 ... FD) arrives and returns it whole. Echoes of the request and
// frames for other addresses are dropped, and so is an answer that
// answers_request refuses (the late answer to an earlier request, whose echo
// differs): the wait goes on within the same time-out. Gives "Timeout CI-V"
// once the time-out (at most one second) has passed since the send.
plat::Result<Bytes> civ_transact(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout,
                                 Awaited awaited = Awaited::Any);

// civ_transact for a command the radio acknowledges (Awaited::Ack unless
// told otherwise): FA is the refusal "NAK 0xFA | TX: [..] | RX: [..]", any
// other answer awaited success.
plat::Status civ_command(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout,
                         Awaited awaited = Awaited::Ack);

} // namespace pentrel
