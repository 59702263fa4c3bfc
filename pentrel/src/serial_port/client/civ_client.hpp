#pragma once
// The one request/answer primitive every CI-V exchange of the tool goes
// through. Only the confirmed form sends a request again; errors come back
// as French texts.
#include "serial_port/client/codec.hpp"
#include "serial_port/port.hpp"

#include <chrono>
#include <optional>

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
// answer settles every one owed before it. Answers that waited unread are
// matched in the order they came, to requests still owed when the input was
// last found empty. A bare FB or FA names no request,
// so before a request one may answer is written, the one owed to an earlier
// command is waited for, within its second, from a radio that answered in
// the last five seconds. While answers are owed, the input is read for them
// before the request rather than discarded.
plat::Result<Bytes> civ_transact(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout,
                                 Awaited awaited = Awaited::Any);

// What became of a command whose wait ended in a time-out. The last
// exchange's ticket, when that exchange was such a command; taking it
// clears it, and so does the next request.
std::optional<uint64_t> take_timed_out(CivPort *port);
// The answer the radio gave late to the command of `ticket`, once only.
std::optional<Bytes> take_late_answer(CivPort *port, uint64_t ticket);
// Whether that command's answer may still come.
bool still_owed(CivPort *port, uint64_t ticket);
// Reads the line while answers are owed (only the one of `ticket` and
// those before it, when given), settling each as it comes: not beyond the
// time they are owed, nor from a radio silent for long.
void await_owed_answers(CivPort *port, std::optional<uint64_t> ticket = std::nullopt);

// civ_transact for a request whose answer settles what the radio is left
// holding (a change made for a read, put back): a command left unanswered
// is waited for as long as its answer is owed, a late answer counting for
// it, and when none came it is sent again, up to `sends` sends in all. The
// answer (a refusal is one, not sent again), else the last error; `sent`
// gets the number of sends, `late` whether the answer came after its time-out.
plat::Result<Bytes> civ_transact_confirmed(CivPort *port, std::span<const uint8_t> frame,
                                           std::chrono::nanoseconds timeout, Awaited awaited, unsigned sends,
                                           unsigned *sent = nullptr, bool *late = nullptr);

// civ_transact for a command the radio acknowledges (Awaited::Ack unless
// told otherwise): FA is the refusal "NAK 0xFA | TX: [..] | RX: [..]", any
// other answer awaited success.
plat::Status civ_command(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout,
                         Awaited awaited = Awaited::Ack);

} // namespace pentrel
