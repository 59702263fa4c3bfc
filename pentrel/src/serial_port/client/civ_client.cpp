#include "serial_port/client/civ_client.hpp"

#include <algorithm>
#include <utility>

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
// An answer is owed for a second after its request, the longest any wait
// lasts: a radio later than that is one that does not answer.
constexpr auto kOwedFor = kLongestWait;
// A radio that answered within this time is taken as on, and what it owes
// is waited for, so that a few requests it drops cost no genuine answer;
// one silent for longer, or not heard yet, is off, and waiting out each of
// its requests would only draw out a run that cannot succeed.
constexpr auto kSilentFor = std::chrono::seconds(5);
// What the input may hold before a request is read for late answers up to
// this much (a tty's own buffer); beyond it, a line that never goes quiet,
// the rest is discarded unread.
constexpr size_t kWaitingLimit = 4096;
// Late answers to commands kept for senders that have not taken them yet:
// more than any sequence leaves between two looks.
constexpr size_t kLateKept = 256;

// Where the frame that ends at `end` (its FD) starts: the last FE FE before
// it, so that a frame cut short costs only itself, not the one after it.
std::optional<size_t> frame_start(const Bytes &buf, size_t end) {
    for (size_t i = end; i-- > 1;)
        if (buf[i] == kPreamble && buf[i - 1] == kPreamble) return i - 1;
    return std::nullopt;
}

// Takes the first complete answer for the controller out of `buf`, dropping
// whatever precedes it; frames ending before one shows up are dropped too.
std::optional<Bytes> take_answer(Bytes &buf) {
    for (;;) {
        auto fd = std::find(buf.begin(), buf.end(), kEndOfFrame);
        if (fd == buf.end()) return std::nullopt;
        const size_t end = static_cast<size_t>(fd - buf.begin());
        const auto start = frame_start(buf, end);
        if (start && *start + 2 < end && buf[*start + 2] == kController) {
            Bytes answer(buf.begin() + static_cast<std::ptrdiff_t>(*start), fd + 1);
            buf.erase(buf.begin(), fd + 1);
            return answer;
        }
        buf.erase(buf.begin(), fd + 1);
        if (buf.empty()) return std::nullopt;
    }
}

// Bytes read from the line, and the time since which they may have waited
// unread: the answers they complete came after it.
struct Read {
    std::span<const uint8_t> bytes;
    plat::Instant since;
};

// The `n` bytes a read brought into `chunk`: a read that did not fill it
// left the input empty.
Read took(CivPort *port, std::span<uint8_t> chunk, size_t n) {
    plat::Instant &emptied = port->owed().emptied;
    const Read r{std::span<const uint8_t>(chunk.data(), std::min(n, chunk.size())), emptied};
    if (n < chunk.size()) emptied = port->now();
    return r;
}

// One read of the line: the bytes it brought, or none after the idle pause
// that follows an empty read; a port error other than a time-out is passed on.
plat::Result<Read> read_chunk(CivPort *port, std::span<uint8_t> chunk) {
    auto got = port->read(chunk.data(), chunk.size());
    if (!got && !got.error().timeout) return got.error();
    const Read r = took(port, chunk, got ? got.value() : 0);
    if (r.bytes.empty()) port->pause(kIdlePause);
    return r;
}

// Empties the input unread.
void discard_input(CivPort *port) {
    (void)port->clear_input();
    port->owed().emptied = port->now();
}

// Forgets the owed requests that nothing still unread can answer: those
// no longer owed when the input was last empty.
std::deque<OwedAnswer> &forget_expired(CivPort *port, plat::Instant since) {
    std::erase_if(port->owed().requests, [&](const OwedAnswer &o) { return o.until <= since; });
    return port->owed().requests;
}
std::deque<OwedAnswer> &forget_expired(CivPort *port) {
    return forget_expired(port, port->owed().emptied);
}

// take_answer, noting that the radio answers.
std::optional<Bytes> next_answer(CivPort *port, Bytes &buf) {
    auto answer = take_answer(buf);
    if (answer) port->owed().last_answer = port->now();
    return answer;
}

// True when `answer`, come after `since`, is the late answer to an owed
// request: the oldest owed request it may answer takes it, its time-out
// passed or not, and those before that one were answered or dropped by a
// radio that answers in order.
bool settle_owed(CivPort *port, std::span<const uint8_t> answer, plat::Instant since) {
    auto &owed = forget_expired(port, since);
    auto it = std::find_if(owed.begin(), owed.end(),
                           [&](const OwedAnswer &o) { return answers_request(o.request, answer, o.awaited); });
    if (it == owed.end()) return false;
    // What a command's late answer says is kept for its sender; a read's
    // late data is of no use to anyone.
    if (it->awaited != Awaited::Data) {
        auto &late = port->owed().late;
        late.push_back(LateAnswer{it->ticket, Bytes(answer.begin(), answer.end())});
        if (late.size() > kLateKept) late.pop_front();
    }
    owed.erase(owed.begin(), it + 1);
    return true;
}

// Bytes read while no request is out: every late answer among them is
// settled, and whatever else is dropped but the start of a frame.
void settle_read(CivPort *port, Bytes &buf, const Read &got) {
    buf.insert(buf.end(), got.bytes.begin(), got.bytes.end());
    while (auto answer = next_answer(port, buf))
        (void)settle_owed(port, *answer, got.since);
}

// Reads what the input already holds; a line that will not go quiet, or
// fails, has the rest discarded unread.
void read_waiting_input(CivPort *port, Bytes &buf) {
    uint8_t chunk[kReadChunk];
    for (size_t total = 0;;) {
        auto got = port->read_waiting(chunk, sizeof chunk);
        if (got && got.value() == 0) {
            port->owed().emptied = port->now();
            return;
        }
        if (!got || (total += got.value()) > kWaitingLimit) {
            discard_input(port);
            buf.clear();
            return;
        }
        settle_read(port, buf, took(port, chunk, got.value()));
    }
}

// Reads the line while one of the answers still owed is `awaited`, settling
// each as it comes: not beyond the time it is owed, nor from a radio silent
// for long.
template <class Awaits> void await_owed(CivPort *port, Bytes &buf, Awaits awaited) {
    uint8_t chunk[kReadChunk];
    for (;;) {
        const auto &owed = forget_expired(port);
        const auto &heard = port->owed().last_answer;
        const plat::Instant now = port->now();
        if (!heard || now - *heard >= kSilentFor ||
            std::none_of(owed.begin(), owed.end(), [&](const OwedAnswer &o) { return o.until > now && awaited(o); }))
            return;
        auto got = read_chunk(port, chunk);
        if (!got) return; // the next write reports the port's state
        settle_read(port, buf, *got);
    }
}

// A bare FB or FA names no request: before a request that one may answer,
// the one owed to an earlier request is waited for, as the radio answers in
// order and the two could not be told apart afterwards.
void await_owed_bare_answer(CivPort *port, Bytes &buf) {
    await_owed(port, buf, [](const OwedAnswer &o) { return o.awaited != Awaited::Data; });
}

// Empties the input before a request. With answers owed, what is there is
// read rather than discarded unseen, and each late answer in it settled; the
// start of a frame still arriving is handed back for the wait.
Bytes take_waiting_input(CivPort *port, Awaited awaited) {
    Bytes buf;
    if (forget_expired(port).empty()) {
        discard_input(port);
        return buf;
    }
    read_waiting_input(port, buf);
    if (awaited != Awaited::Data) await_owed_bare_answer(port, buf);
    return buf;
}

// Empties the input and writes the request; `kept` gets what the input held
// of a frame still arriving.
plat::Status send_request(CivPort *port, std::span<const uint8_t> frame, Awaited awaited, Bytes &kept) {
    if (!port) return plat::make_error("Port série non connecté");
    port->owed().timed_out.reset();
    kept = take_waiting_input(port, awaited);
    if (auto st = port->write_all(frame); !st) return plat::make_error("Erreur d'écriture : " + st.error().text);
    if (auto st = port->flush(); !st) return plat::make_error("Erreur de flush : " + st.error().text);
    return {};
}

plat::Result<Bytes> receive_answer(CivPort *port, std::span<const uint8_t> request, std::chrono::nanoseconds timeout,
                                   Awaited awaited, Bytes buf) {
    const auto limit = std::min<std::chrono::nanoseconds>(timeout, kLongestWait);
    const plat::Instant start = port->now();
    buf.reserve(256);
    uint8_t chunk[kReadChunk];
    for (;;) {
        if (port->now() - start >= limit) {
            OwedAnswers &owed = port->owed();
            const uint64_t ticket = owed.next_ticket++;
            owed.requests.push_back(
                OwedAnswer{Bytes(request.begin(), request.end()), awaited, start + kOwedFor, ticket});
            if (awaited != Awaited::Data) owed.timed_out = ticket;
            return plat::make_error("Timeout CI-V");
        }
        auto got = read_chunk(port, chunk);
        if (!got) return plat::make_error("Erreur série : " + got.error().text);
        buf.insert(buf.end(), got->bytes.begin(), got->bytes.end());
        while (auto answer = next_answer(port, buf)) {
            if (settle_owed(port, *answer, got->since)) continue;
            if (answers_request(request, *answer, awaited)) {
                port->owed().requests.clear();
                return std::move(*answer);
            }
        }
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

plat::Result<Bytes> civ_transact(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout,
                                 Awaited awaited) {
    Bytes kept;
    if (auto st = send_request(port, frame, awaited, kept); !st) return st.error();
    return receive_answer(port, frame, timeout, awaited, std::move(kept));
}

std::optional<uint64_t> take_timed_out(CivPort *port) {
    if (!port) return std::nullopt;
    return std::exchange(port->owed().timed_out, std::nullopt);
}

std::optional<Bytes> take_late_answer(CivPort *port, uint64_t ticket) {
    if (!port) return std::nullopt;
    auto &late = port->owed().late;
    auto it = std::find_if(late.begin(), late.end(), [&](const LateAnswer &a) { return a.ticket == ticket; });
    if (it == late.end()) return std::nullopt;
    Bytes answer = std::move(it->answer);
    late.erase(it);
    return answer;
}

bool still_owed(CivPort *port, uint64_t ticket) {
    if (!port) return false;
    const auto &owed = forget_expired(port);
    return std::any_of(owed.begin(), owed.end(), [&](const OwedAnswer &o) { return o.ticket == ticket; });
}

void await_owed_answers(CivPort *port, std::optional<uint64_t> ticket) {
    if (!port) return;
    Bytes buf;
    read_waiting_input(port, buf);
    await_owed(port, buf, [&](const OwedAnswer &o) { return !ticket || o.ticket == *ticket; });
}

plat::Result<Bytes> civ_transact_confirmed(CivPort *port, std::span<const uint8_t> frame,
                                           std::chrono::nanoseconds timeout, Awaited awaited, unsigned sends,
                                           unsigned *sent, bool *late) {
    plat::Result<Bytes> last = plat::make_error("Port série non connecté");
    if (late) *late = false;
    for (unsigned i = 1; i <= std::max(sends, 1u); ++i) {
        if (sent) *sent = i;
        last = civ_transact(port, frame, timeout, awaited);
        if (last) return last;
        if (const auto ticket = take_timed_out(port)) {
            await_owed_answers(port, *ticket);
            if (auto answer = take_late_answer(port, *ticket)) {
                if (late) *late = true;
                return std::move(*answer);
            }
        }
        if (!port || port->lost()) return last;
    }
    return last;
}

plat::Status civ_command(CivPort *port, std::span<const uint8_t> frame, std::chrono::nanoseconds timeout,
                         Awaited awaited) {
    auto answer = civ_transact(port, frame, timeout, awaited);
    if (!answer) return answer.error();
    if (contains_nak(answer.value())) return plat::make_error(frames_text("NAK 0xFA", frame, answer.value()));
    return {};
}

} // namespace pentrel
