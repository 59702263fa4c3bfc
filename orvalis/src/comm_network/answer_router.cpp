#include "comm_network/answer_router.hpp"

#include "comm/answer_ledger.hpp"
#include "comm/frames.hpp"
#include "comm/link_core.hpp"

#include <algorithm>

namespace orvalis {

// A desk's late answer still reaches it, and none it stopped waiting for does.
static_assert(kAnswerTime < kBridgeAnswerKept && kBridgeAnswerKept < kLateAnswerTime);

namespace {

constexpr uint8_t kOk = 0xFB;
constexpr uint8_t kNg = 0xFA;
constexpr uint8_t kEveryController = 0x00;
constexpr uint8_t kPreamble = 0xFE;
constexpr uint8_t kScope = 0x27;     // scope control and data
constexpr uint8_t kScopeWave = 0x00; // 27 00: waveform data, sent unasked while the output is on
constexpr uint8_t kScopeOut = 0x11;  // 27 11: waveform output on or off
constexpr uint8_t kPtt = 0x1C;       // 1C 00: transmit
constexpr uint8_t kPower = 0x18;     // 18 00: power off

// Commands that are read and set alike: a body no longer than `head` (the
// command and its sub-commands) reads, a longer one sets. Any command not
// here is taken as either, which the radio's answer decides: a read taken
// for a set (or the other way) would lose its answer.
struct KindRow {
    uint8_t command;
    int sub; // -1: any
    uint8_t head;
};
constexpr uint8_t kAlways = 0xFF;
constexpr KindRow kKinds[] = {
    {0x03, -1, kAlways}, // operating frequency: read only
    {0x04, -1, kAlways}, // operating mode: read only
    {0x05, -1, 0},       // operating frequency: set only
    {0x06, -1, 0},       // operating mode: set only
    {0x0F, -1, 1},       // split
    {0x11, -1, 1},       // attenuator
    {0x14, -1, 2},       // levels
    {0x15, -1, kAlways}, // meters: read only
    {0x16, -1, 2},       // preamp, AGC, NB, NR and other switches
    {0x1A, 0x05, 4},     // set-mode items, two bytes of item number
    {0x1A, 0x06, 2},     // data mode
    {0x1C, 0x00, 2},     // transmit
    {0x1C, 0x01, 2},     // antenna tuner
    {0x25, -1, 2},       // selected or unselected VFO frequency
    {0x26, -1, 2},       // selected or unselected VFO mode
    {0x27, 0x10, 2},     // scope on or off
    {0x27, 0x11, 2},     // scope waveform output
    {0x27, 0x14, 3},     // scope centre or fixed mode, main or sub
    {0x27, 0x15, 3},     // scope span, main or sub
};

bool starts_with(std::span<const uint8_t> s, std::span<const uint8_t> head) {
    return head.size() <= s.size() && std::equal(head.begin(), head.end(), s.begin());
}

} // namespace

RequestKind request_kind(std::span<const uint8_t> body) {
    if (body.empty()) return RequestKind::Either;
    for (const KindRow &r : kKinds) {
        if (r.command != body[0]) continue;
        if (r.sub >= 0 && (body.size() < 2 || body[1] != r.sub)) continue;
        if (r.head == kAlways) return RequestKind::Read;
        return body.size() <= r.head ? RequestKind::Read : RequestKind::Set;
    }
    return RequestKind::Either;
}

bool addressed_to_radio(std::span<const uint8_t> frame, uint8_t radio) {
    return frame.size() >= 3 && frame[0] == radio && frame[1] != radio && frame[1] != kEveryController;
}

void FrameSplitter::feed(std::span<const uint8_t> bytes, const std::function<void(const Piece &)> &take) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    size_t taken = 0; // end of the last frame in held_
    extract_frames(
        held_,
        [&](std::span<const uint8_t> f) {
            const size_t start = static_cast<size_t>(f.data() - held_.data());
            size_t lead = start;
            while (lead > taken && held_[lead - 1] == kPreamble)
                --lead;
            taken = start + f.size();
            take({std::span<const uint8_t>(held_).subspan(lead, taken - lead), inside(f)});
        },
        [&](std::span<const uint8_t>, bool cut) {
            if (cut) ++overlong_;
        });
}

SideId AnswerRouter::add_side() {
    const SideId id = next_++;
    scope_[id] = false;
    return id;
}

void AnswerRouter::remove_side(SideId side) {
    scope_.erase(side);
}

void AnswerRouter::wrote(SideId side, std::span<const uint8_t> frame, plat::Instant now) {
    expire(now);
    // Destination, controller and a command at least.
    if (frame.size() < 3 || frame[0] == kEveryController) return;
    const std::span<const uint8_t> body = frame.subspan(2);
    if (live(side) && body.size() == 3 && body[0] == kScope && body[1] == kScopeOut) scope_[side] = body[2] != 0;
    owed_.push_back({side, request_kind(body), Bytes(frame.begin(), frame.end()), now});
}

void AnswerRouter::expire(plat::Instant now) {
    while (!owed_.empty() && now - owed_.front().at >= kBridgeAnswerKept)
        owed_.pop_front();
}

void AnswerRouter::clear() {
    owed_.clear();
}

AnswerRouter::Route AnswerRouter::settle(size_t at, bool taken) {
    Route r;
    Owed &o = owed_[at];
    if (live(o.side)) r.to.push_back(o.side);
    const auto body = o.body();
    r.settled = Settled{Bytes(body.begin(), body.end()), taken};
    owed_.erase(owed_.begin(), owed_.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    return r;
}

AnswerRouter::Route AnswerRouter::route(std::span<const uint8_t> frame, plat::Instant now) {
    expire(now);
    Route r;
    if (frame.size() < 3) return r;
    const uint8_t dest = frame[0];
    const std::span<const uint8_t> body = frame.subspan(2);

    // A radio that echoes what it receives: the echo is its sender's.
    for (Owed &o : owed_) {
        if (!o.echoed && std::equal(o.frame.begin(), o.frame.end(), frame.begin(), frame.end())) {
            o.echoed = true;
            if (live(o.side)) r.to.push_back(o.side);
            return r;
        }
    }
    if (dest == kEveryController) {
        for (const auto &[side, scope] : scope_)
            r.to.push_back(side);
        return r;
    }
    if (body.size() >= 2 && body[0] == kScope && body[1] == kScopeWave) {
        for (const auto &[side, scope] : scope_)
            if (scope) r.to.push_back(side);
        return r;
    }

    const bool verdict = body.size() == 1 && (body[0] == kOk || body[0] == kNg);
    for (size_t i = 0; i < owed_.size(); ++i) {
        const Owed &o = owed_[i];
        if (o.controller() != dest) continue;
        if (verdict) {
            // FA answers a read as well as a set.
            if (body[0] == kNg || o.kind != RequestKind::Read) return settle(i, body[0] == kOk);
        } else if (o.kind != RequestKind::Set && starts_with(body, o.body())) {
            return settle(i, true);
        }
    }
    return r; // answers nothing owed: a request given up on, or the bridge's own
}

void RadioHeard::asked(plat::Instant now) {
    if (!waiting_since_) waiting_since_ = now;
}

void RadioHeard::heard(std::span<const uint8_t> frame, const std::optional<AnswerRouter::Settled> &settled,
                       plat::Instant now) {
    heard_at_ = now;
    waiting_since_.reset();
    if (frame.size() < 3) return;
    const std::span<const uint8_t> body = frame.subspan(2);
    // Its answer to a transmit read.
    if (frame[0] != kEveryController && body.size() == 3 && body[0] == kPtt && body[1] == 0x00) {
        transmit_ = body[2] != 0;
        return;
    }
    if (!settled || !settled->taken) return;
    const Bytes &q = settled->request;
    if (q.size() == 3 && q[0] == kPtt && q[1] == 0x00) transmit_ = q[2] != 0;
    if (q.size() == 2 && q[0] == kPower && q[1] == 0x00) transmit_ = false;
}

bool RadioHeard::answers(plat::Instant now) const {
    return heard_at_ && now - *heard_at_ < kWatchdog;
}

bool RadioHeard::silent(plat::Instant now) const {
    return waiting_since_ && now - *waiting_since_ >= kWatchdog;
}

} // namespace orvalis
