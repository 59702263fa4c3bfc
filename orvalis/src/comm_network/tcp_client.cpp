/*
 * Runs the client side of a TCP link to a server. client_link connects, trying again until it
 * succeeds or the stop flag is raised, then calls turn() in a loop on the same thread. Each turn
 * drains the queued commands, writes at most one, sends the polls that are due and reads the
 * stream once at most, into the parser held by core_. A failed command write or a lost connection
 * leaves its reason in end_reason_, which finish() passes to the desk. finish() must come last,
 * since it releases the stream the other methods use.
 */
#include "comm_network/tcp_client.hpp"

#include "comm/console.hpp"
#include "comm/link.hpp"
#include "comm/proxy.hpp"
#include "comm/thread_notices.hpp"
#include "comm_network/bridge_notice.hpp"
#include "platform/sys.hpp"

#include <algorithm>
#include <array>

namespace orvalis {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kConnectTimeout{2000};
// The pause follows a failed try, so a server that stays mute costs up to 2 s + 1.5 s = 3.5 s
// before the stop flag is looked at again.
constexpr milliseconds kConnectRetry{1500};
constexpr plat::Duration kIdleSleep = milliseconds(2);
// Where a server's notice would be: the last bytes of a connection.
constexpr size_t kLastBytes = 256;

// " (127.0.0.1:50005)", or nothing for a server not named.
std::string named(const std::string &server) {
    return server.empty() ? std::string() : " (" + server + ")";
}

// The texts that end up on the bar are kept short enough for it.
std::string connection_lost(const std::string &server, const std::string &why) {
    return "Liaison perdue" + named(server) + " : " + why;
}

} // namespace

TcpClientLink::TcpClientLink(uint8_t address, plat::Receiver<RadioCommand> commands, EventBroadcast out,
                             std::unique_ptr<CivStream> stream, ClientLinkDeps deps, std::string server)
    : rx_(std::move(commands)), deps_(std::move(deps)),
      core_(address, "🟢 [Client] Radio distante détectée ACTIVE. Sortie de veille.\n", std::move(out),
            deps_.clock->now()),
      stream_(std::move(stream)), server_(std::move(server)), connected_at_(deps_.clock->now()) {}

// Records the reason in end_reason_ before returning false, so callers only have to end the link.
bool TcpClientLink::send_command_bytes(std::span<const uint8_t> bytes) {
    auto s = stream_->send_all(bytes);
    if (!s) {
        notice_err("⚠️ [Client] Erreur d'écriture TCP : " + s.error().text + "\n");
        end_reason_ = connection_lost(server_, s.error().text);
    }
    return s.ok();
}

// Sliding window over the received bytes. With 200 held and 100 new, keep = min(200, 156) = 156:
// the oldest 44 go and the total is 256 again.
void TcpClientLink::keep_last_bytes(std::span<const uint8_t> bytes) {
    // One read can bring up to 1024 bytes. Without this cut the unsigned subtraction below would
    // wrap for a chunk larger than the window.
    if (bytes.size() >= kLastBytes) bytes = bytes.last(kLastBytes);
    const size_t keep = std::min(last_bytes_.size(), kLastBytes - bytes.size());
    last_bytes_.erase(last_bytes_.begin(), last_bytes_.end() - static_cast<std::ptrdiff_t>(keep));
    last_bytes_.insert(last_bytes_.end(), bytes.begin(), bytes.end());
}

// A notice found in the last bytes wins over the general text, so the desk shows the server's own
// reason when there is one.
std::string TcpClientLink::closed_reason() const {
    if (auto why = server_notice_reason(last_bytes_, server_)) return *why;
    return connection_lost(server_, "connexion fermée");
}

void TcpClientLink::tell_radio_silence(plat::Instant now) {
    // Time since the connection counts too: a fresh link has no live radio yet and must not be
    // reported at once.
    const bool silent = !core_.live.active && now - connected_at_ >= kWatchdog;
    // Only a change is sent. told_silent_ starts false, so a radio that answers in time causes no
    // message, and one that comes back sends an empty text.
    if (silent == told_silent_) return;
    told_silent_ = silent;
    core_.out.to_desk_only(
        RadioEvent::make_port_error(silent ? "Radio distante sans réponse" + named(server_) : std::string()));
}

void TcpClientLink::send_poll(std::span<const uint8_t> bytes, plat::Instant now) {
    // A lost poll leaves end_reason_ alone and the link running. core_ hears only of polls that
    // went out, or it would wait for an answer nobody owes.
    if (stream_->send_all(bytes)) core_.polled(bytes, now);
}

// False when the link must end.
bool TcpClientLink::write_command(const RadioCommand &c, std::vector<RadioCommand> absorbed, plat::Instant now) {
    if (c.kind == RadioCommandKind::SetPower) {
        // Switching on takes its own path: the wake sequence replaces the usual frames and counts
        // as one frame, written or not.
        if (c.on()) {
            core_.start_wake(now);
            const bool sent = send_command_bytes(wake_sequence(core_.address));
            core_.wrote(c, std::move(absorbed), 1, sent ? 1 : 0, now);
            return sent;
        }
        // Switching off announces the state and clears live first, then goes on to the common
        // frame path below.
        core_.out.broadcast(RadioEvent::make_status(kStatusPowerOff));
        core_.live.active = false;
    }
    auto frames = command_frames(c, core_.mem, core_.address);
    // A command that yields no frames is not a failure: nothing is written and the link goes on.
    if (!frames) return true;
    // A read travels as a poll, so its failure does not end the link as a failed command would.
    if (c.kind == RadioCommandKind::ReadItem) {
        send_poll(frames->first, now);
        return true;
    }
    // Of a two-frame command only the second frame's failure ends the link.
    const bool two = frames->second.has_value();
    size_t written = 0;
    const auto outcome = write_frames(
        *frames,
        [this, two, &written, first = true](std::span<const uint8_t> b) mutable -> plat::Status {
            const bool quiet = two && first;
            first = false;
            // Reporting success here makes write_frames go on to the second frame. The loss still
            // shows in the count: first frame lost, second sent gives 1 written of 2.
            if (quiet) {
                if (stream_->send_all(b)) ++written;
                return plat::Status::success();
            }
            // The error text is empty because send_command_bytes has already stored and printed
            // the reason.
            if (!send_command_bytes(b)) return plat::make_error("");
            ++written;
            return plat::Status::success();
        },
        deps_.sleep);
    // Called after a failure as well, so core_ learns how many of the expected frames really left.
    core_.wrote(c, std::move(absorbed), two ? 2 : 1, written, now);
    return outcome == WriteOutcome::Written;
}

LinkTurn TcpClientLink::turn() {
    const plat::Instant now = deps_.clock->now();
    bool busy = core_.queue.drain(rx_) > 0;
    // Merging comes after the drain and before the pop, so it sees the commands that arrived for
    // this turn.
    core_.queue.coalesce();
    core_.take_reads(now);

    if (core_.command_due(now)) {
        std::vector<RadioCommand> absorbed;
        const RadioCommand c = core_.queue.pop(absorbed);
        // Stop leaves end_reason_ empty, and finish() then has no failure to name.
        if (c.kind == RadioCommandKind::Stop) return {true, {}};
        core_.last_command = now;
        const bool ok = write_command(c, std::move(absorbed), now);
        // The clock is read again because the write can take long: waits for room in the socket,
        // and the pause between two frames.
        core_.last_write = deps_.clock->now();
        busy = true;
        if (!ok) return {true, {}};
    }

    // A thread held up past the watchdog (a loaded machine) reads first
    // what the server sent meanwhile: only a radio that said nothing is silent.
    bool read_done = false;
    if (core_.watchdog_due(now)) {
        if (!receive(busy)) return {true, {}};
        core_.parse(now);
        read_done = true;
    }

    // Asked after the command step, which may have called start_wake in this same turn.
    const bool in_wake = core_.in_wake_window(now);
    for (const Bytes &f : core_.poll_frames(
             now, "⚠️ [Client] Pas de réponse de la radio distante. Veille série active.\n", in_wake)) {
        send_poll(f, now);
        busy = true;
    }

    if (!read_done && !receive(busy)) return {true, {}};

    // Parsing precedes the silence check, so an answer just read counts before the desk is told
    // anything.
    core_.parse(now);
    tell_radio_silence(now);
    return {false, busy ? plat::Duration{} : kIdleSleep};
}

// No data is a normal result: it returns true and leaves busy as it was, which lets the turn ask
// for a short sleep.
bool TcpClientLink::receive(bool &busy) {
    std::array<uint8_t, 1024> buf;
    const StreamRead r = stream_->recv(buf.data(), buf.size());
    if (r.kind == StreamRead::Data) {
        keep_last_bytes(std::span<const uint8_t>(buf.data(), r.n));
        core_.parser.append(std::span<const uint8_t>(buf.data(), r.n));
        busy = true;
    } else if (r.kind == StreamRead::Closed) {
        end_reason_ = closed_reason();
        notice_err("⚠️ [Client] Connexion interrompue par le serveur : " + end_reason_ + "\n");
        return false;
    } else if (r.kind == StreamRead::Failed) {
        // A server may reset the connection after its notice.
        const auto away = server_notice_reason(last_bytes_, server_);
        // The desk gets the server's notice if one was received, while the console line below
        // keeps the system's error.
        end_reason_ = away ? *away : connection_lost(server_, r.error);
        notice_err("⚠️ [Client] Erreur de lecture TCP : " + r.error + "\n");
        return false;
    }
    return true;
}

void TcpClientLink::finish(const std::string &reason) {
    core_.end();
    std::string text = kStatusServerLost;
    // A reason given by the caller wins over end_reason_. With both empty the status goes out
    // bare.
    const std::string &why = reason.empty() ? end_reason_ : reason;
    if (!why.empty()) text += " " + why;
    core_.out.to_desk_only(RadioEvent::make_status(text));
    notice_out("🔴 Client TCP arrêté.\n");
    stream_.reset();
    core_.out.drop_proxies();
}

namespace {

void client_link(LinkConfig &cfg) {
    raise_thread_priority();
    const std::string address = cfg.port_name + ":" + std::to_string(cfg.tcp_port);
    notice_out("⏳ Connexion en cours vers le serveur " + address + "...\n");
    const auto sa = parse_socket_address(address);
    if (!sa) {
        // Never connectable: say so once through the link's normal end.
        const std::string why = "Adresse du serveur invalide : " + address;
        notice_err("⚠️ [Client] " + why + "\n");
        EventBroadcast(cfg.event_sender, cfg.repaint)
            .to_desk_only(RadioEvent::make_status(std::string(kStatusServerLost) + " " + why));
        notice_out("🔴 Client TCP arrêté.\n");
        return;
    }
    // The bar names why the server cannot be reached while the tries go on;
    // each new reason once.
    std::string told;
    // Repeats are dropped: three refusals in a row give one message. As told starts empty, the
    // tell({}) after connecting reaches the desk only if a failure was shown before.
    const auto tell = [&](std::string why) {
        if (why == told) return;
        if (!why.empty()) notice_err("⚠️ [Client] " + why + "\n");
        EventBroadcast(cfg.event_sender, cfg.repaint).to_desk_only(RadioEvent::make_port_error(why));
        told = std::move(why);
    };
    std::unique_ptr<TcpStream> stream;
    for (;;) {
        if (cfg.stop->load()) return;
        auto r = connect_tcp(*sa, kConnectTimeout);
        if (r) {
            stream = std::move(r.value());
            break;
        }
        tell("Serveur " + address + " : " + r.error().text);
        plat::sleep_for(kConnectRetry);
        if (cfg.stop->load()) return;
    }
    tell({});
    // Frames are small, and without this the system could hold one back to merge it with later
    // bytes.
    stream->set_nodelay();
    stream->set_nonblocking();
    notice_out("🟢 Liaison TCP brute établie vers : " + address + "\n");
    cfg.repaint.request();

    EventBroadcast out(cfg.event_sender, cfg.repaint);
    const plat::Clock &clock = plat::steady_clock();
    // Must be built before the link, whose construction moves out away.
    ProxyPorts proxies(cfg.proxy_ports, cfg.baud, cfg.radio_address, cfg.command_sender, cfg.stop, out, clock.now());
    TcpClientLink link(cfg.radio_address, std::move(cfg.command_receiver), std::move(out), std::move(stream), {},
                       address);
    // Two ways out, the stop flag or a turn that ended. Both reach finish(), which takes the
    // reason from end_reason_.
    while (!cfg.stop->load()) {
        const LinkTurn t = link.turn();
        if (t.ended) break;
        proxies.retry(clock.now());
        link.idle(t.sleep);
    }
    link.finish();
}

} // namespace

void tcp_client_link_thread(LinkConfig cfg) {
    plat::name_current_thread("tcp client link");
    // client_link moves the command receiver out of cfg but leaves the event sender and repaint
    // handle, which the second function needs for its status.
    run_guarded(
        "Client TCP", [&] { client_link(cfg); },
        [&](const std::string &) {
            EventBroadcast(cfg.event_sender, cfg.repaint).to_desk_only(RadioEvent::make_status(kStatusServerLost));
        });
}

} // namespace orvalis
