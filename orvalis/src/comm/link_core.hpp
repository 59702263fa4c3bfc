#pragma once
// What the serial link and the TCP client link share: the command queue with
// its pacing, the link memory, the poll schedule, the watchdog and the parser.
#include "comm/answer_ledger.hpp"
#include "comm/broadcast.hpp"
#include "comm/command_queue.hpp"
#include "comm/command_table.hpp"
#include "comm/poll_schedule.hpp"
#include "comm/reply_parser.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"

#include <array>
#include <functional>

namespace orvalis {

using Sleeper = std::function<void(plat::Duration)>;
using FrameWriter = std::function<plat::Status(std::span<const uint8_t>)>;

inline constexpr plat::Duration kCommandSpacing = std::chrono::milliseconds(20);
// A report that came while a picture's guard held it back is read again
// this long after the guard's end: the pictures start their guards when
// they take the command, a little after the link wrote it.
inline constexpr plat::Duration kRereadMargin = std::chrono::milliseconds(150);
// A request to read an item again within this long of the link's own read
// of it is already answered.
inline constexpr plat::Duration kRereadRecent = std::chrono::milliseconds(300);
inline constexpr plat::Duration kWatchdog = std::chrono::milliseconds(2500);
inline constexpr plat::Duration kWakeWindow = std::chrono::seconds(5);

// Which frame of a command failed to go out, if any.
enum class WriteOutcome { Written, FirstFailed, SecondFailed };

// Writes one or two frames, sleeping the pause between them; stops at the
// first failed write.
WriteOutcome write_frames(const CommandFrames &frames, const FrameWriter &write, const Sleeper &sleep);

struct LinkCore {
    LinkCore(uint8_t address, std::string active_notice, EventBroadcast out, plat::Instant start);

    // Queue not empty and the last write at least 20 ms ago.
    bool command_due(plat::Instant now) const;
    // A power-on: restart the 5 s wake-up window.
    void start_wake(plat::Instant now);
    // Active and silent for 2.5 s.
    bool watchdog_due(plat::Instant now) const { return live.active && now - live.watchdog_base >= kWatchdog; }
    // Parses the assembly buffer and broadcasts every event; gives the desk
    // the repaint a repeated report still waits for.
    void parse(plat::Instant now);
    // True while a power-on's 5 s window runs; when it has run out, the
    // watchdog restarts from now and waking ends.
    bool in_wake_window(plat::Instant now);
    // The frames this turn polls with: an active radio gets the watchdog
    // (notice, Status, inactive) or its active polls; a silent one 03 every
    // 2 s. `wake_only`: nothing but that 03 poll.
    std::vector<Bytes> poll_frames(plat::Instant now, const std::string &watchdog_notice, bool wake_only = false);
    Bytes frame(std::span<const uint8_t> body) const;
    // A command went out: `written` of its `frames` frames. The desk and the
    // proxies hear of it, and of the radio's answer once it comes; one that
    // never went out at all is refused at once.
    void wrote(const RadioCommand &c, std::vector<RadioCommand> absorbed, size_t frames, size_t written,
               plat::Instant now);
    // A read went out: its answer is owed.
    void polled(std::span<const uint8_t> frame, plat::Instant now) { ledger.read(frame, now); }
    // Moves the queued requests to read an item again (ReadItem) to the
    // reads that go with the polls, which never hold up a command.
    void take_reads(plat::Instant now);
    // The port is gone: nothing owed will be answered.
    void fail_owed();
    // The link ends: what is owed and what still waits in the queue is refused.
    void end();
    // Where the ledger's answers go: the desk and every proxy.
    AnswerSink answers();
    // How long a thread may wait for a command before its next turn: until
    // the first of a queued command's pacing, a poll, the watchdog, the end
    // of the wake-up window and the desk's late repaint, at least 1 ms and at
    // most `cap`. `polling`: the turn polls (a port is open).
    plat::Duration quiet_time(plat::Instant now, bool polling, plat::Duration cap) const;
    // The thread's pause between turns: up to `d`, cut short by a command,
    // which joins the queue.
    void idle(plat::Receiver<RadioCommand> &rx, plat::Duration d);

    uint8_t address;
    CommandQueue queue;
    LinkMemory mem;
    PollSchedule polls;
    Liveness live;
    ReplyParser parser;
    EventBroadcast out;
    AnswerLedger ledger;
    uint64_t written_count = 0;
    plat::Instant last_write;
    plat::Instant last_command;
    plat::Instant wake_start;

private:
    using TagTimes = std::array<std::optional<plat::Instant>, kRadioEventTags>;
    // A report came at `now`: when a guard of the desk's or of a proxy's
    // picture may have turned it away, its item is read again once every
    // guard is over.
    void reported(const RadioEvent &e, plat::Instant now);
    // The reads again due at `now`, taken.
    void due_rereads(plat::Instant now, std::vector<Bytes> &frames);
    std::optional<plat::Instant> next_reread() const;

    TagTimes item_written_;  // the last write of a set of each item
    std::optional<plat::Instant> desk_written_; // the desk's last command: its edits hold back every report
    TagTimes reread_at_;     // reads again due
    TagTimes last_reread_;   // the last read again of each item
};

} // namespace orvalis
