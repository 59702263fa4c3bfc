#include "comm/serial_link.hpp"

#include "comm/console.hpp"

#include <algorithm>
#include <array>
#include <poll.h>

namespace orvalis {
namespace {

using std::chrono::milliseconds;

// Reads never wait: the thread waits on the command channel instead, so a
// command never queues behind a quiet line.
constexpr int kReadTimeoutMs = 0;
constexpr plat::Duration kReopen = std::chrono::seconds(2);
constexpr plat::Duration kReopenWaking = milliseconds(500);
constexpr plat::Duration kPreamblePause = milliseconds(350);
constexpr plat::Duration kBusySleep = milliseconds(1);
constexpr plat::Duration kIdleSleep = milliseconds(2);
// Radio bytes wait in the port this long at most, as long as a read time-out:
// in a port that cannot be waited on, and while they come in a stream (a
// scope's sweeps), which would otherwise wake the thread for every few bytes.
constexpr plat::Duration kReadBatch = milliseconds(10);
// The longest wait between turns, so that the stop flag is seen in time.
constexpr plat::Duration kLongestWait = milliseconds(100);

} // namespace

SerialLink::SerialLink(std::string port_name, uint32_t baud, uint8_t address, plat::Receiver<RadioCommand> commands,
                       EventBroadcast out, SerialLinkDeps deps)
    : port_name_(std::move(port_name)), baud_(baud), rx_(std::move(commands)), deps_(std::move(deps)),
      core_(address, "🟢 Radio détectée ACTIVE. Sortie de veille.\n", std::move(out), deps_.clock->now()),
      last_open_attempt_(deps_.clock->now() - std::chrono::seconds(5)), last_bytes_(last_open_attempt_) {
    commands_fd_ = rx_.ready_fd();
}

bool SerialLink::open_port() {
    auto r = deps_.open(port_name_, baud_, kReadTimeoutMs);
    if (!r) {
        report_open_error(port_open_failed(port_name_, r.error().text));
        return false;
    }
    report_open_error({});
    port_ = std::move(r.value());
    // A pty has no modem lines; that is no error worth a notice.
    (void)port_->set_dtr(true);
    (void)port_->set_rts(false);
    (void)port_->flush();
    return true;
}

void SerialLink::report_open_error(std::string text) {
    if (text == open_error_) return;
    if (!text.empty()) notice_err("⚠️ " + text + "\n");
    core_.out.to_desk_only(RadioEvent::make_port_error(text));
    open_error_ = std::move(text);
}

bool SerialLink::write_frame(std::span<const uint8_t> bytes) {
    if (!port_) return false;
    sent_since_bytes_ = true;
    if (!port_->write_all(bytes)) return false;
    (void)port_->flush();
    return true;
}

void SerialLink::handle_command(const RadioCommand &c, std::vector<RadioCommand> absorbed, plat::Instant now) {
    if (c.kind == RadioCommandKind::SetPower && c.on()) {
        core_.start_wake(now);
        preamble_sent_ = false;
        if (!port_) open_port();
        return;
    }
    auto frames = command_frames(c, core_.mem, core_.address);
    if (c.kind == RadioCommandKind::ReadItem) {
        if (frames && write_frame(frames->first)) core_.polled(frames->first, now);
        return;
    }
    if (frames) {
        size_t written = 0;
        if (port_)
            write_frames(
                *frames,
                [&](std::span<const uint8_t> b) {
                    if (write_frame(b)) ++written;
                    return plat::Status::success(); // a dead port shows itself as a read error
                },
                deps_.sleep);
        core_.wrote(c, std::move(absorbed), frames->second ? 2 : 1, written, now);
    }
    if (c.kind == RadioCommandKind::SetPower) {
        core_.out.broadcast(RadioEvent::make_status(kStatusPowerOff));
        core_.live.active = false;
    }
}

plat::Duration SerialLink::read_and_append(bool wake_read) {
    const bool batch_waited = batch_wait_;
    batch_wait_ = false;
    std::array<uint8_t, 1024> buf;
    auto r = port_->read(buf.data(), buf.size());
    if (r) {
        if (*r == 0) {
            in_stream_ = false;
            return kIdleSleep;
        }
        core_.parser.append(std::span<const uint8_t>(buf.data(), *r));
        const plat::Instant t = deps_.clock->now();
        // Bytes again at the end of a batch, or soon after others that were
        // not asked for since: a stream.
        in_stream_ = batch_waited || (t - last_bytes_ < kReadBatch && !sent_since_bytes_);
        last_bytes_ = t;
        sent_since_bytes_ = false;
        return kBusySleep;
    }
    in_stream_ = false;
    if (r.error().timeout) return kIdleSleep;
    const std::string err = r.error().text;
    notice_out("⚠️ Erreur d'I/O détectée sur le port série local : " + err + "\n");
    close_port();
    if (!wake_read) core_.out.broadcast(RadioEvent::make_status(status_serial_suspended(err)));
    core_.live.active = false;
    return kIdleSleep;
}

plat::Duration SerialLink::quiet_time() const {
    const bool batched = port_ && (port_->wait_fd() < 0 || commands_fd_ < 0);
    return core_.quiet_time(deps_.clock->now(), port_ != nullptr, batched ? kReadBatch : kLongestWait);
}

void SerialLink::idle(plat::Duration d) {
    const int port_fd = port_ ? port_->wait_fd() : -1;
    if (port_fd < 0 || commands_fd_ < 0) {
        port_ready_ = true;
        batch_wait_ = false;
        core_.idle(rx_, d);
        return;
    }
    // In a stream the next bytes come in one batch at the end of kReadBatch
    // after the last read.
    const plat::Duration batch_left = last_bytes_ + kReadBatch - deps_.clock->now();
    const bool streaming = in_stream_ && batch_left > plat::Duration{};
    batch_wait_ = streaming;
    if (streaming) d = std::min(d, batch_left);
    if (d < plat::Duration{}) d = {};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    const timespec limit{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd fds[2] = {{commands_fd_, POLLIN, 0}, {port_fd, POLLIN, 0}};
    const int n = ::ppoll(fds, streaming ? 1 : 2, &limit, nullptr);
    if (n < 0) {
        // Interrupted: the turn looks at everything again.
        port_ready_ = true;
        return;
    }
    // Cleared before the turn drains the channel: a command sent after that
    // rings again and ends the next wait.
    if (fds[0].revents != 0) rx_.clear_ready();
    port_ready_ = streaming || fds[1].revents != 0;
}

LinkTurn SerialLink::turn() {
    const plat::Instant now = deps_.clock->now();
    auto &live = core_.live;

    // 1. Port upkeep and the wake-up preamble.
    if (!port_ && now - last_open_attempt_ >= (live.waking ? kReopenWaking : kReopen)) {
        last_open_attempt_ = now;
        if (open_port()) notice_out("🟢 Port série physique local " + port_name_ + " ouvert.\n");
    }
    if (port_ && live.waking && !preamble_sent_) {
        notice_out("⚡ Transmission locale du signal de réveil (150 x 0xFE)...\n");
        deps_.sleep(kPreamblePause);
        // The radio that wakes answers the power-on like any set.
        const bool sent = write_frame(wake_sequence(core_.address));
        core_.wrote(RadioCommand::flag(RadioCommandKind::SetPower, true), {}, 1, sent ? 1 : 0, now);
        preamble_sent_ = true;
    }

    // 2-4. Drain, coalesce, write at most one command.
    core_.queue.drain(rx_);
    core_.queue.coalesce();
    core_.take_reads(now);
    if (core_.command_due(now)) {
        std::vector<RadioCommand> absorbed;
        const RadioCommand c = core_.queue.pop(absorbed);
        if (c.kind == RadioCommandKind::Stop) return {true, {}};
        core_.last_command = now;
        handle_command(c, std::move(absorbed), now);
        core_.last_write = deps_.clock->now();
    }

    // 5. Wake-up window: reads only.
    plat::Duration sleep = kIdleSleep;
    const bool waking = core_.in_wake_window(now);
    bool read = waking && port_;

    // 6. Watchdog and polls. A thread held up past the watchdog (a loaded
    // machine) reads first what the radio sent meanwhile: only a radio that
    // said nothing is silent.
    bool read_done = false;
    if (!waking && port_ && port_ready_ && core_.watchdog_due(now)) {
        sleep = read_and_append(false);
        core_.parse(now);
        read_done = true;
    }
    if (!waking && port_) {
        for (const Bytes &f :
             core_.poll_frames(now, "⚠️ Watchdog : pas de réponse. Passage en mode VEILLE asynchrone.\n"))
            if (write_frame(f)) core_.polled(f, now);
        read = !read_done;
    } else if (!waking) {
        live.waking = false;
    }

    // 7. Read.
    if (read && port_ && port_ready_) sleep = read_and_append(waking);

    // 8. Parse.
    core_.parse(now);
    return {false, sleep};
}

} // namespace orvalis
