#include "serial_port/client/civ_client.hpp"

#include <algorithm>

namespace pentrel {
namespace {

// The body of a frame: what lies between the two addresses and the closing FD.
std::span<const uint8_t> body_of(std::span<const uint8_t> frame) {
    if (frame.size() < 5) return {};
    return frame.subspan(4, frame.size() - 5);
}

constexpr size_t kReadChunk = 64;
constexpr auto kIdlePause = std::chrono::milliseconds(2);
constexpr auto kLongestWait = std::chrono::seconds(1);

// Takes the first complete answer for the controller out of `buf`, dropping
// whatever precedes it; frames ending before one shows up are dropped too.
std::optional<Bytes> take_answer(Bytes &buf) {
    for (;;) {
        auto fd = std::find(buf.begin(), buf.end(), kEndOfFrame);
        if (fd == buf.end()) return std::nullopt;
        size_t end = static_cast<size_t>(fd - buf.begin());
        if (end >= 2) {
            auto head = find_sequence(std::span<const uint8_t>(buf.data(), end), {kPreamble, kPreamble, kController});
            if (head) {
                Bytes answer(buf.begin() + static_cast<std::ptrdiff_t>(*head), fd + 1);
                buf.erase(buf.begin(), fd + 1);
                return answer;
            }
        }
        buf.erase(buf.begin(), fd + 1);
        if (buf.empty()) return std::nullopt;
    }
}

plat::Result<Bytes> receive_answer(CivPort *port, std::span<const uint8_t> request, std::chrono::nanoseconds timeout,
                                   Awaited awaited) {
    const auto limit = std::min<std::chrono::nanoseconds>(timeout, kLongestWait);
    const plat::Instant start = port->now();
    Bytes buf;
    buf.reserve(256);
    uint8_t chunk[kReadChunk];
    for (;;) {
        if (port->now() - start >= limit) return plat::make_error("Timeout CI-V");
        auto got = port->read(chunk, sizeof chunk);
        if (!got && !got.error().timeout) return plat::make_error("Erreur série : " + got.error().text);
        if (!got || got.value() == 0) {
            port->pause(kIdlePause);
            continue;
        }
        buf.insert(buf.end(), chunk, chunk + std::min(got.value(), sizeof chunk));
        while (auto answer = take_answer(buf))
            if (answers_request(request, *answer, awaited)) return std::move(*answer);
    }
}

} // namespace

bool answers_request(std::span<const uint8_t> request, std::span<const uint8_t> answer, Awaited awaited) {
    const auto body = body_of(answer);
    if (body.empty()) return false;
    if (body[0] == kNak) return true;
    if (body[0] == kAck) return awaited != Awaited::Data;
    if (awaited == Awaited::Ack) return false;
    const auto asked = body_of(request);
    return !asked.empty() && body.size() >= asked.size() && std::equal(asked.begin(), asked.end(), body.begin());
}

plat::Status civ_send(CivPort *port, std::span<const uint8_t> frame) {
    if (!port) return plat::make_error("Port série non connecté");
    (void)port->clear_input();
    if (auto st = port->write_all(frame); !st) return plat::make_error("Erreur d'écriture : " + st.error().text);
    if (auto st = port->flush(); !st) return plat::make_error("Erreur de flush : " + st.error().text);
    return {};
}

plat::Result<Bytes> civ_transact(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout,
                                 Awaited awaited) {
    if (auto st = civ_send(port, frame); !st) return st.error();
    return receive_answer(port, frame, timeout, awaited);
}

plat::Status civ_command(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout,
                         Awaited awaited) {
    auto answer = civ_transact(port, frame, timeout, awaited);
    if (!answer) return answer.error();
    if (contains_nak(answer.value())) return plat::make_error(frames_text("NAK 0xFA", frame, answer.value()));
    return {};
}

} // namespace pentrel
