#pragma once
// Whose answer each of the radio's frames is, when several controllers share
// the radio through the bridge: the served network client, the program on
// each proxy port, the bridge itself. They all use controller address E0 and
// the radio answers in the order it was asked (a set with FB or FA, a read
// with its data or FA), so the router keeps, in that order, every frame
// written to the radio and whose it was, and hands each answer to its asker
// alone. The radio's reports to every controller (address 00) go to every side.
#include "comm/messages.hpp"
#include "platform/clock.hpp"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace orvalis {

// How long a request stays owed its answer. Longer than a CAT program or a
// desk waits for one (about a second), even behind a slow network; shorter
// than a desk keeps its own late requests owed (3 s), so that the bridge never
// hands a desk an answer it has stopped waiting for.
inline constexpr plat::Duration kBridgeAnswerKept = std::chrono::milliseconds(2500);

// A side is one connection of a client or one opening of a proxy port: a
// side that comes back is a new one and never gets the old one's answers.
using SideId = uint32_t;
inline constexpr SideId kNoSide = 0; // the bridge's own frames: their answers go to nobody

// What a request can be answered with, by its command and length.
enum class RequestKind : uint8_t {
    Set,    // FB or FA
    Read,   // its data, which starts with the request body, or FA
    Either, // a command not in the table: any of these
};
// `body`: the command onwards, without the closing FD.
RequestKind request_kind(std::span<const uint8_t> body);

// A frame (between the preamble and FD) that a side may send the radio at
// `radio`: addressed to it, from a controller (neither the radio itself nor
// every controller), with a command. Only such a frame reaches the radio and
// is owed its answer: the answer to any other would be taken for another
// side's, or an echo of it for its own.
bool addressed_to_radio(std::span<const uint8_t> frame, uint8_t radio);

// Cuts a side's byte stream into the whole frames it holds, as the link cuts
// the radio's, so that only whole frames go to the radio and two sides'
// frames never mix on its line. Bytes outside frames are dropped, but a run
// of FE just before a frame is its wake-up preamble and goes with it; a piece
// left open past kAssemblyCut, longer than any CI-V frame, is dropped whole.
class FrameSplitter {
public:
    struct Piece {
        std::span<const uint8_t> bytes; // the frame with its preamble
        std::span<const uint8_t> frame; // between the preamble and FD
    };

    void feed(std::span<const uint8_t> bytes, const std::function<void(const Piece &)> &take);
    void clear() { *this = FrameSplitter(); }
    // Pieces dropped for being left open past the cut.
    size_t overlong() const { return overlong_; }

private:
    Bytes held_;
    size_t overlong_ = 0;
};

// What lies between the preamble and FD of a whole frame (FE FE .. FD).
inline std::span<const uint8_t> inside(std::span<const uint8_t> whole) {
    return whole.subspan(2, whole.size() - 3);
}

class AnswerRouter {
public:
    SideId add_side();
    // Gone: what it is still owed keeps its place in the order and goes to nobody.
    void remove_side(SideId side);

    // `frame` (between the preamble and FD) went to the radio for `side`.
    // A frame to every controller (00) or too short is owed nothing.
    void wrote(SideId side, std::span<const uint8_t> frame, plat::Instant now);

    struct Settled {
        Bytes request;      // the body of the request answered
        bool taken = false; // FB, or its data
    };
    struct Route {
        std::vector<SideId> to; // who gets the frame
        std::optional<Settled> settled;
    };
    // A frame from the radio (between the preamble and FD). Sides removed
    // and the bridge's own frames are never among `to`.
    Route route(std::span<const uint8_t> frame, plat::Instant now);

    // The radio's port closed: nothing written before is owed any more.
    void clear();
    size_t owed() const { return owed_.size(); }

private:
    struct Owed {
        SideId side;
        RequestKind kind;
        Bytes frame; // between the preamble and FD: dest, controller, body
        plat::Instant at;
        bool echoed = false;
        uint8_t controller() const { return frame[1]; }
        std::span<const uint8_t> body() const { return std::span(frame).subspan(2); }
    };
    void expire(plat::Instant now);
    // The entry at `at` is answered: every one before it got no answer.
    Route settle(size_t at, bool taken);
    bool live(SideId side) const { return side != kNoSide && scope_.count(side) > 0; }

    std::deque<Owed> owed_;
    // Live sides, and whether each asked for the scope's waveform.
    std::map<SideId, bool> scope_;
    SideId next_ = 1;
};

// What the radio said of itself through the bridge: whether it answers, and
// whether it transmits. The server desk shows it, getting no reports itself.
class RadioHeard {
public:
    // A request went out.
    void asked(plat::Instant now);
    // A frame came from the radio, and what it settled.
    void heard(std::span<const uint8_t> frame, const std::optional<AnswerRouter::Settled> &settled, plat::Instant now);
    void port_closed() { *this = RadioHeard(); }

    // It sent something within the watchdog's time.
    bool answers(plat::Instant now) const;
    // A request has waited the watchdog's time with nothing from the radio.
    bool silent(plat::Instant now) const;
    // What it said last of transmit: a transmit read's answer, or a transmit
    // set it took.
    bool transmit() const { return transmit_; }

private:
    std::optional<plat::Instant> heard_at_;
    std::optional<plat::Instant> waiting_since_;
    bool transmit_ = false;
};

} // namespace orvalis
