/*
 * Holds the state and timing that a link's turns work on. Commands wait in the queue, and once
 * written they pass through wrote(), which tells the desk and proxies and hands the command to the
 * ledger. parse() turns received bytes into events, settles the ledger and schedules a second read
 * of reports that a guard may have held back. poll_frames() supplies the reads of a turn, and
 * quiet_time() finds the nearest deadline so that idle() sleeps no longer than needed.
 */
#include "comm/link_core.hpp"

#include "comm/console.hpp"
#include "comm/radio_picture.hpp"

#include <algorithm>

namespace orvalis {

// Nothing went out on FirstFailed, but on SecondFailed the radio already has the first frame. The
// pause is slept only when there is a second frame.
WriteOutcome write_frames(const CommandFrames &frames, const FrameWriter &write, const Sleeper &sleep) {
    if (!write(frames.first)) return WriteOutcome::FirstFailed;
    if (!frames.second) return WriteOutcome::Written;
    sleep(frames.pause);
    if (!write(*frames.second)) return WriteOutcome::SecondFailed;
    return WriteOutcome::Written;
}

// last_write lies one spacing back so that the first command is due at once, and last_command lies
// 10 s back so that it does not count as recent.
LinkCore::LinkCore(uint8_t addr, std::string active_notice, EventBroadcast o, plat::Instant start)
    : address(addr), polls(start), parser(addr, std::move(active_notice)), out(std::move(o)),
      last_write(start - kCommandSpacing), last_command(start - std::chrono::seconds(10)), wake_start(start) {
    live.watchdog_base = start;
}

bool LinkCore::command_due(plat::Instant now) const {
    return !queue.empty() && now - last_write >= kCommandSpacing;
}

void LinkCore::start_wake(plat::Instant now) {
    wake_start = now;
    live.watchdog_base = now;
    live.waking = true;
}

AnswerSink LinkCore::answers() {
    return [this](const RadioEvent &e) { out.answered(e); };
}

void LinkCore::parse(plat::Instant now) {
    const AnswerSink sink = answers();
    if (parser.buffer().size() >= 2)
        parser.parse(
            now, live, mem,
            [&](RadioEvent e) {
                // Schedules the second read before the event is moved on to the desk and proxies.
                reported(e, now);
                out.report(e, now);
            },
            [&](std::span<const uint8_t> f) { ledger.settle(f, sink); });
    // After the parse, so that an answer already in the buffer settles its command before the
    // deadline is judged.
    ledger.expire(now, sink);
    out.wake_if_late(now);
}

void LinkCore::wrote(const RadioCommand &c, std::vector<RadioCommand> absorbed, size_t frames, size_t written,
                     plat::Instant now) {
    // Nothing reached the radio: the command is refused without using up a sequence number or
    // starting a guard. With one frame of two written it goes on below, and the ledger gets both
    // counts.
    if (written == 0) {
        answer_each(c, absorbed, 0, false, answers());
        return;
    }
    const uint64_t seq = ++written_count;
    for (const RadioEventTag t : tags_guarded_by(c))
        item_written_[static_cast<size_t>(t)] = now;
    if (c.origin == kDeskOrigin) desk_written_ = now;
    // The proxies answer from what the radio got, not from what it did not.
    out.written(c, seq);
    ledger.command(c, seq, std::move(absorbed), frames, written, now, answers());
}

void LinkCore::reported(const RadioEvent &e, plat::Instant now) {
    const auto i = static_cast<size_t>(e.tag);
    if (i >= reread_at_.size() || e.tag == RadioEventTag::Meter || e.tag == RadioEventTag::ScopeLine ||
        !read_request(e.tag))
        return;
    // The later end of the guards still running, from the last set of this item and the desk's
    // last command. If they end 100 ms and 400 ms from now, the read is due in 550 ms, the margin
    // of 150 ms included.
    std::optional<plat::Instant> end;
    const auto later = [&](const std::optional<plat::Instant> &at) {
        if (at && *at + kWrittenGuard > now && (!end || *at + kWrittenGuard > *end)) end = *at + kWrittenGuard;
    };
    later(item_written_[i]);
    later(desk_written_);
    if (!end) return;
    const plat::Instant due = *end + kRereadMargin;
    // Only ever moved later, so a read never falls within a guard that started after it was
    // scheduled.
    if (!reread_at_[i] || *reread_at_[i] < due) reread_at_[i] = due;
}

void LinkCore::take_reads(plat::Instant now) {
    for (const RadioCommand &c : queue.take_reads()) {
        if (c.a >= reread_at_.size()) continue;
        auto &at = reread_at_[c.a];
        const auto &last = last_reread_[c.a];
        // One already due, or just read: the desk's own guard ended with the link's.
        if (at || (last && now - *last < kRereadRecent)) continue;
        at = now;
    }
}

void LinkCore::due_rereads(plat::Instant now, std::vector<Bytes> &frames) {
    for (size_t i = 0; i < reread_at_.size(); ++i) {
        if (!reread_at_[i] || *reread_at_[i] > now) continue;
        // Cleared before the request is looked up, so that an item without one does not stay due
        // on every turn.
        reread_at_[i].reset();
        if (const auto body = read_request(static_cast<RadioEventTag>(i))) {
            frames.push_back(frame(*body));
            last_reread_[i] = now;
        }
    }
}

std::optional<plat::Instant> LinkCore::next_reread() const {
    std::optional<plat::Instant> next;
    for (const auto &at : reread_at_)
        if (at && (!next || *at < *next)) next = at;
    return next;
}

void LinkCore::fail_owed() {
    ledger.fail_all(answers());
}

void LinkCore::end() {
    // Commands already written are refused first, then those still queued, which carry sequence
    // number 0 as they were never written.
    fail_owed();
    while (!queue.empty()) {
        std::vector<RadioCommand> absorbed;
        const RadioCommand c = queue.pop(absorbed);
        answer_each(c, absorbed, 0, false, answers());
    }
}

bool LinkCore::in_wake_window(plat::Instant now) {
    if (!live.waking) return false;
    if (now - wake_start < kWakeWindow) return true;
    // Gives the radio a full 2.5 s after the 5 s window before the watchdog may call it off.
    live.watchdog_base = now;
    live.waking = false;
    return false;
}

std::vector<Bytes> LinkCore::poll_frames(plat::Instant now, const std::string &watchdog_notice, bool wake_only) {
    std::vector<Bytes> frames;
    // wake_only takes the inactive path for this turn but leaves live.active as it is.
    bool inactive = !live.active || wake_only;
    if (!inactive) {
        // Falls through to the inactive path below, so the first 03 poll may go out in this same
        // turn.
        if (watchdog_due(now)) {
            notice_out(watchdog_notice);
            out.broadcast(RadioEvent::make_status(kStatusPowerOff));
            live.active = false;
            inactive = true;
        } else {
            for (const Bytes &body : polls.active_polls(now, last_command, mem.transmit, mem.scope))
                frames.push_back(frame(body));
            // Behind every queued command: a read must not tell what
            // the radio held before a set still waiting to go.
            if (queue.empty()) due_rereads(now, frames);
        }
    }
    if (inactive) {
        // Nobody answers them: the next report is the radio's word.
        reread_at_.fill(std::nullopt);
        // Kept under wake_only, since clearing it would end the wake-up window early.
        if (!wake_only) live.waking = false;
        if (polls.inactive_poll_due(now)) {
            const uint8_t body[1] = {0x03};
            frames.push_back(frame(body));
        }
    }
    return frames;
}

void LinkCore::idle(plat::Receiver<RadioCommand> &rx, plat::Duration d) {
    if (d <= plat::Duration{}) return;
    RadioCommand c;
    const auto st = rx.recv_timeout(c, d);
    if (st == plat::RecvStatus::Value)
        queue.push(c);
    else if (st == plat::RecvStatus::Disconnected)
        plat::sleep_for(d);
}

// With a command queued and the last write 5 ms ago, the wait is at most 15 ms. `cap` must be at
// least 1 ms, as std::clamp needs its lower bound no higher than its upper one.
plat::Duration LinkCore::quiet_time(plat::Instant now, bool polling, plat::Duration cap) const {
    plat::Instant next = now + cap;
    if (!queue.empty()) next = std::min(next, last_write + kCommandSpacing);
    // While waking, neither polls nor the watchdog shorten the wait; only the end of the window
    // does.
    if (live.waking) {
        next = std::min(next, wake_start + kWakeWindow);
    } else if (polling && live.active) {
        next = std::min(next, polls.next_active_poll(now, last_command, mem.transmit, mem.scope));
        if (const auto r = next_reread()) next = std::min(next, *r);
        next = std::min(next, live.watchdog_base + kWatchdog);
    } else if (polling) {
        next = std::min(next, polls.next_inactive_poll());
    }
    if (const auto late = out.late_wake_at()) next = std::min(next, *late);
    if (const auto due = ledger.next_expiry()) next = std::min(next, *due);
    // A floor so that a deadline the turn does not act on cannot spin the thread.
    return std::clamp(next - now, plat::Duration(std::chrono::milliseconds(1)), cap);
}

// `body` must not be empty, since its first byte is the command; a sub-command travels as data.
// Body 03 for address 94 gives FE FE 94 E0 03 FD.
Bytes LinkCore::frame(std::span<const uint8_t> body) const {
    return build_civ_frame(address, body[0], std::nullopt, body.subspan(1));
}

} // namespace orvalis
