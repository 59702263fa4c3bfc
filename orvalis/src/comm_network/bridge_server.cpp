/*
 * Relays CI-V frames between one TCP client, a set of proxy ports and the radio's serial port.
 * turn() is one pass: reopen the radio if due, accept, read the client, read the radio, then serve
 * the proxies. Client and proxies share from_side(), which writes their frames to the radio and
 * records them in router_; from_radio() relies on that record to choose who receives an answer.
 * unkey_owed_ ties the closing paths to the radio: a side that leaves while keyed sets it, and it
 * stays set until a transmit-off write succeeds. start() has to succeed before turn() is called.
 */
#include "comm_network/bridge_server.hpp"

#include "comm/console.hpp"
#include "comm/frames.hpp"
#include "comm/proxy.hpp"
#include "comm/thread_notices.hpp"
#include "comm_network/bridge_notice.hpp"
#include "platform/sys.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvalis {
namespace {

// Open ports are read one after the other in turn(), so their waits add up: a quiet radio and two
// quiet proxies can hold a pass for about 3 ms.
constexpr int kBridgeReadTimeoutMs = 1;
constexpr size_t kBufferSize = 4096;
constexpr plat::Duration kRadioReopen = std::chrono::seconds(2);
const std::string kTag = "[Pont TCP-Série] ";
constexpr const char *kRadioWriteFailed = "Échec d'écriture série (radio), libération : ";
// Bounds the accept loop, so that a burst of connections cannot keep the radio from being read;
// the rest stay in the listen queue until the next pass.
constexpr int kAcceptsPerTurn = 16;
// Connections turned away and not yet closed by their peer: the oldest goes
// first past this many, and each goes after this long.
constexpr size_t kTurnedAwayLimit = 16;
constexpr plat::Duration kTurnedAwayLinger = std::chrono::seconds(2);
// Reads of the served client, at most, before a newcomer is turned away.
constexpr int kReadsBeforeTurningAway = 16;

// "a.b.c.d" or "v6" of "a.b.c.d:port" or "[v6]:port".
std::string host_part(const std::string &address) {
    // The last colon, since an IPv6 address holds colons of its own: "[::1]:5000" is cut to
    // "[::1]", then loses its brackets and gives "::1".
    const size_t colon = address.rfind(':');
    std::string host = colon == std::string::npos ? address : address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

} // namespace

// The initialisers depend on the order of declaration: s_ comes before peers_, and clock_ before
// last_radio_attempt_. The last attempt is set 5 s in the past, more than kRadioReopen, so the
// first turn() tries the radio at once. A null status is replaced by a private one, which spares
// later code a test. The clock is not owned and must outlive the bridge, as the destructor still
// reads it.
BridgeServer::BridgeServer(BridgeSettings s, std::shared_ptr<BridgeStatus> status, PortOpener open,
                           const plat::Clock *clock, std::optional<PeerFilter> peers, plat::RepaintHandle repaint)
    : s_(std::move(s)), status_(status ? std::move(status) : std::make_shared<BridgeStatus>()),
      repaint_(std::move(repaint)), open_(std::move(open)), clock_(clock),
      peers_(peers ? std::move(*peers) : PeerFilter(s_.allowed_peers)),
      last_radio_attempt_(clock_->now() - std::chrono::seconds(5)), net_buf_(kBufferSize), radio_buf_(kBufferSize),
      proxy_buf_(kBufferSize) {
    client_side_.who = "Client réseau";
}

// The client is closed while radio_ is still there, so a transmit off it leaves owed can go out.
// After shutdown() listener_ is -1 and is not closed twice.
BridgeServer::~BridgeServer() {
    close_client(clock_->now());
    turned_away_.clear();
    if (listener_ >= 0) ::close(listener_);
    publish(status_->listening, false);
}

// The exchange returns the previous value, so a repaint is asked for on a change and not on every
// pass, though turn() publishes the radio's state each time.
void BridgeServer::publish(std::atomic<bool> &field, bool value) {
    if (field.exchange(value) != value) repaint_.request();
}

void BridgeServer::publish_radio_error(std::string text) {
    status_->set_radio_error(text);
    radio_open_error_ = std::move(text);
    repaint_.request();
}

bool BridgeServer::start() {
    const std::string addr = "0.0.0.0:" + std::to_string(s_.tcp_port);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(s_.tcp_port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 8) != 0) {
        // The chain of tests stops at the first call that fails, so errno belongs to that call; it
        // is read before close() can overwrite it.
        const std::string err = errno_text(errno);
        if (fd >= 0) ::close(fd);
        notice_err("⚠️ " + kTag + "Impossible de démarrer sur " + addr + ": " + err + "\n");
        status_->set_bind_error("Impossible d'écouter sur le port TCP " + std::to_string(s_.tcp_port) + " : " + err);
        publish(status_->bind_failed, true);
        return false;
    }
    listener_ = fd;
    socklen_t len = sizeof sa;
    // With tcp_port 0 the system picks the port, so the real number is read back from the socket.
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0) bound_port_ = ntohs(sa.sin_port);
    // accept_pending() loops until no connection is left; on a blocking listener its last accept
    // would stop the whole relay.
    const int fl = fcntl(fd, F_GETFL, 0);
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    publish(status_->bind_failed, false);
    publish(status_->listening, true);
    notice_out("🟢 " + kTag + "Serveur brut démarré et à l'écoute sur 0.0.0.0:" + std::to_string(bound_port_) + "\n");
    for (const std::string &item : peers_.rejected())
        notice_err("⚠️ " + kTag + "Adresse de pair autorisé illisible, ignorée : " + item + "\n");

    last_proxy_attempt_ = clock_->now();
    if (s_.proxy_ports) {
        for (const std::string &name : split_list_items(*s_.proxy_ports)) {
            // The entry stays in proxies_ even if the port does not open: closed_proxies() lists
            // it and turn() tries it again. The reference holds only until the next
            // emplace_back().
            Proxy &p = proxies_.emplace_back();
            p.name = name;
            p.side.who = "Port proxy virtuel local " + name;
            open_proxy(p, true);
        }
    }
    return true;
}

bool BridgeServer::open_proxy(Proxy &p, bool first) {
    auto r = open_(p.name, s_.baud, kBridgeReadTimeoutMs);
    if (!r) {
        if (first)
            notice_err("⚠️ " + kTag + "Impossible d'ouvrir le port proxy " + p.name +
                       " sur le serveur : " + r.error().text + "\n");
        return false;
    }
    p.port = std::move(r.value());
    join(p.side);
    // Bytes that piled up before this opening are dropped, so that old commands are not relayed to
    // the radio as if they were new.
    if (const size_t stale = drop_stale_input(*p.port))
        notice_err("⚠️ " + kTag + "Port proxy virtuel local " + p.name + " : " + std::to_string(stale) +
                   " octets en attente écartés à l'ouverture.\n");
    notice_out("🟢 " + kTag + "Port proxy virtuel local " + p.name + " ouvert sur le serveur.\n");
    return true;
}

std::vector<std::string> BridgeServer::closed_proxies() const {
    std::vector<std::string> names;
    for (const auto &p : proxies_)
        if (!p.port) names.push_back(p.name);
    return names;
}

void BridgeServer::close_client(plat::Instant now) {
    client_.reset();
    leave(client_side_, "Client réseau parti en émission : émission coupée.\n", now);
    publish(status_->client_connected, false);
}

void BridgeServer::join(Side &side) {
    side.id = router_.add_side();
    side.in.clear();
    side.tx.reset();
}

// The state of `tx` is read before it is reset, and the debt is noted in unkey_owed_ before the
// write is tried. With the radio's port closed, the flag outlives the side and turn() settles it
// after reopening.
void BridgeServer::leave(Side &side, const std::string &notice, plat::Instant now) {
    router_.remove_side(side.id);
    side.id = kNoSide;
    // from_side() has already told of the first overlong piece, so a count of 1 adds nothing here;
    // a count of 5 is reported as the total.
    if (const size_t n = side.in.overlong(); n > 1)
        notice_err("⚠️ " + kTag + side.who + " : " + std::to_string(n) + " morceaux sans fin de trame écartés.\n");
    side.in.clear();
    if (side.tx.keyed()) {
        unkey_owed_ = true;
        notice_out("⚡ " + kTag + notice);
    }
    side.tx.reset();
    write_owed_unkey(now);
}

// Closed proxies and a departed client need no separate test, since leave() has reset their `tx`.
bool BridgeServer::side_keyed_radio() const {
    return client_side_.tx.keyed_radio() ||
           std::any_of(proxies_.begin(), proxies_.end(), [](const Proxy &p) { return p.side.tx.keyed_radio(); });
}

// The entry is kept for a later opening, so unsent bytes are cleared here; otherwise they would be
// written to the port's next user.
void BridgeServer::close_proxy(Proxy &p, plat::Instant now) {
    p.port.reset();
    p.out.clear();
    leave(p.side, "Port proxy virtuel local " + p.name + " fermé en émission : émission coupée.\n", now);
}

void BridgeServer::write_owed_unkey(plat::Instant now) {
    if (!unkey_owed_ || !radio_) return;
    const Bytes off = transmit_off_frame(s_.radio_address);
    // A failed write leaves it owed: written once the port opens again.
    if (!to_radio(off, kRadioWriteFailed)) return;
    unkey_owed_ = false;
    // Recorded as a side's own write would be, but under kNoSide, so that the router knows of the
    // answer to come and hands it to no side.
    router_.wrote(kNoSide, inside(off), now);
    heard_.asked(now);
}

// A half-received frame is dropped, or it would be joined to the first bytes after a reopening.
// The sides' `tx` states are left alone: turn() consults them when the port opens again, to learn
// whether a side still holds the transmitter.
void BridgeServer::close_radio() {
    radio_.reset();
    radio_in_.clear();
    router_.clear();
    heard_.port_closed();
}

bool BridgeServer::accept_pending(plat::Instant now) {
    bool any = false;
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // The accepted socket does not inherit the listener's non-blocking mode on Linux; serve()
        // and turn_away() each set it.
        int fd = ::accept4(listener_, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                notice_err("⚠️ " + kTag + "Erreur d'écoute réseau : " + errno_text(errno) + "\n");
            return any;
        }
        any = true;
        auto stream = std::make_unique<TcpStream>(fd);
        std::string who = format_socket_address(reinterpret_cast<sockaddr *>(&peer));
        // Whoever is served can key the transmitter: only peers from allowed ranges.
        if (!peers_.allowed(reinterpret_cast<sockaddr *>(&peer))) {
            notice_err("⚠️ " + kTag + "Client réseau refusé (adresse non autorisée) : " + who + "\n");
            turn_away(std::move(stream), bridge_refused_notice(host_part(who)), now);
            continue;
        }
        // The served client may have gone just before, closing to come back
        // at once: its end is read before the newcomer is turned away.
        for (int r = 0; client_ && r < kReadsBeforeTurningAway && read_client(now); ++r) {
        }
        // client_ is still set if the reads ran dry or reached their limit. It is null if
        // read_client() met the end of the connection, and the newcomer then takes the slot in
        // this same pass.
        if (client_) {
            notice_err("⚠️ " + kTag + "Client réseau refusé (un autre client est servi) : " + who + "\n");
            turn_away(std::move(stream), kBridgeBusyNotice, now);
        } else {
            serve(std::move(stream), std::move(who), now);
        }
    }
    return any;
}

void BridgeServer::serve(std::unique_ptr<TcpStream> stream, std::string who, plat::Instant now) {
    notice_out("👤 " + kTag + "Client réseau connecté : " + who + "\n");
    // Without this, Nagle's algorithm could hold back a small CI-V frame until earlier data is
    // acknowledged.
    stream->set_nodelay();
    stream->set_nonblocking();
    stream->set_keepalive();
    client_ = std::move(stream);
    client_address_ = std::move(who);
    // Silence is counted from acceptance. With the time left from an earlier client, a new one
    // could be released at its first empty read.
    client_heard_ = now;
    join(client_side_);
    publish(status_->client_connected, true);
}

// The caller must check client_ first. After a false return client_ may be null, because the end,
// an error or a long silence closes it here.
bool BridgeServer::read_client(plat::Instant now) {
    const StreamRead r = client_->recv(net_buf_.data(), net_buf_.size());
    if (r.kind == StreamRead::Data) {
        from_side(client_side_, std::span<const uint8_t>(net_buf_.data(), r.n), kRadioWriteFailed, now);
        client_heard_ = now;
        return true;
    }
    if (r.kind == StreamRead::Closed) {
        notice_out("👤 " + kTag + "Client réseau déconnecté (EOF).\n");
        close_client(now);
    } else if (r.kind == StreamRead::Failed) {
        notice_err("⚠️ " + kTag + "Erreur de lecture client TCP : " + r.error + "\n");
        close_client(now);
    } else if (now - client_heard_ >= kBridgeClientSilence) {
        // A client that says nothing (or vanished unseen) must not hold the only slot.
        notice_err("⚠️ " + kTag + "Client réseau muet depuis 30 s, libération : " + client_address_ + "\n");
        close_client(now);
    }
    return false;
}

void BridgeServer::turn_away(std::unique_ptr<TcpStream> stream, std::string_view notice, plat::Instant now) {
    // Non-blocking before the send, so that a peer that does not read cannot hold up the relay.
    // Only the writing half is then shut: the peer sees the end after the notice, while its own
    // bytes can still be read here.
    stream->set_nonblocking();
    (void)stream->send_all(std::span(reinterpret_cast<const uint8_t *>(notice.data()), notice.size()));
    ::shutdown(stream->fd(), SHUT_WR);
    // New entries go to the back, so the front one is the oldest.
    if (turned_away_.size() >= kTurnedAwayLimit) turned_away_.erase(turned_away_.begin());
    turned_away_.push_back({std::move(stream), now});
}

// What a turned-away peer sends is read and dropped, never relayed.
void BridgeServer::drain_turned_away(plat::Instant now) {
    // Returning true destroys the entry and its stream. Each peer gets at most four reads a pass,
    // 16 KiB with 4096-byte buffers, and the age test follows them, so one that keeps sending is
    // still dropped after the linger time. net_buf_ can be shared with read_client() because
    // nothing stays in it between calls.
    std::erase_if(turned_away_, [&](TurnedAway &t) {
        for (int i = 0; i < 4; ++i) {
            const StreamRead r = t.stream->recv(net_buf_.data(), net_buf_.size());
            if (r.kind == StreamRead::Data) continue;
            if (r.kind != StreamRead::NoData) return true;
            break;
        }
        return now - t.since >= kTurnedAwayLinger;
    });
}

// False means either that the port was closed already or that this write failed and closed it, so
// callers must not count on radio_ afterwards. The bytes are not kept for another try.
bool BridgeServer::to_radio(std::span<const uint8_t> bytes, const char *failure) {
    if (!radio_) return false;
    auto w = radio_->write_all(bytes);
    if (w) return true;
    notice_err("⚠️ " + kTag + failure + w.error().text + "\n");
    close_radio();
    return false;
}

void BridgeServer::from_side(Side &side, std::span<const uint8_t> bytes, const char *failure, plat::Instant now) {
    const size_t overlong = side.in.overlong();
    side.in.feed(bytes, [&](const FrameSplitter::Piece &piece) {
        // To a controller or any other address: to nobody.
        if (!addressed_to_radio(piece.frame, s_.radio_address)) return;
        // Nowhere to go while the port is closed: nothing waits for it.
        const bool written = to_radio(piece.bytes, failure);
        // The watch sees the frame even when the write failed, along with that result. The router
        // is told only of frames that were written: the radio will not answer one it did not get.
        side.tx.frame(piece.frame, written);
        if (!written) return;
        router_.wrote(side.id, piece.frame, now);
        heard_.asked(now);
    });
    if (overlong == 0 && side.in.overlong() > 0)
        notice_err("⚠️ " + kTag + side.who + " : morceau de plus de " + std::to_string(kAssemblyCut) +
                   " octets sans fin de trame écarté.\n");
}

// To each its own frames in one write. Proxy write errors are ignored, the
// bytes waiting with them dropped.
void BridgeServer::from_radio(std::span<const uint8_t> bytes, plat::Instant now) {
    // Frames are gathered per destination first and sent after the extraction. A failed send calls
    // close_client(), which may try a transmit off and, if that fails too, reach close_radio(),
    // which clears radio_in_; that must not happen while extract_frames() is walking it.
    Bytes to_client;
    std::map<SideId, Bytes> to_proxy;
    radio_in_.insert(radio_in_.end(), bytes.begin(), bytes.end());
    extract_frames(radio_in_, [&](std::span<const uint8_t> whole) {
        AnswerRouter::Route r = router_.route(inside(whole), now);
        heard_.heard(inside(whole), r.settled, now);
        for (const SideId side : r.to) {
            Bytes &out = side == client_side_.id ? to_client : to_proxy[side];
            out.insert(out.end(), whole.begin(), whole.end());
        }
    });
    if (client_ && !to_client.empty()) {
        auto w = client_->send_all(to_client);
        if (!w) {
            notice_err("⚠️ " + kTag + "Erreur d'écriture client TCP : " + w.error().text + "\n");
            close_client(now);
        }
    }
    for (auto &p : proxies_) {
        auto it = to_proxy.find(p.side.id);
        if (!p.port || it == to_proxy.end()) continue;
        // Queued behind what the peer has not taken yet, which keeps the bytes in order. What this
        // send leaves over is tried again in the proxy loop of turn().
        p.out.push(std::move(it->second));
        (void)p.out.send(*p.port);
    }
}

// With the port closed all three flags go false, whatever heard_ still remembers.
void BridgeServer::publish_radio(plat::Instant now) {
    const bool open = radio_ != nullptr;
    publish(status_->radio_answers, open && heard_.answers(now));
    publish(status_->radio_silent, open && heard_.silent(now));
    publish(status_->radio_transmit, open && heard_.transmit());
}

bool BridgeServer::turn() {
    // Read once, so that the time tests of a pass all work from the same instant.
    const plat::Instant now = clock_->now();
    bool busy = false;
    if (!radio_ && now - last_radio_attempt_ >= kRadioReopen) {
        // Stamped before the outcome is known, so the delay runs from the last attempt, not from
        // the loss: a port opened at 10 s and lost at 11 s is tried again at 12 s, one lost at 60
        // s on the next pass.
        last_radio_attempt_ = now;
        auto r = open_(s_.port_name, s_.baud, kBridgeReadTimeoutMs);
        if (r) {
            radio_ = std::move(r.value());
            if (!radio_open_error_.empty()) publish_radio_error({});
            notice_out("🟢 " + kTag + "Port série physique " + s_.port_name + " ouvert.\n");
            // A client that keyed through a desk that was killed has nobody
            // left to release the radio: the radio starts in receive, unless
            // a side served now keyed it through this bridge and holds it.
            if (!side_keyed_radio()) unkey_owed_ = true;
            write_owed_unkey(now);
            busy = true;
        } else if (std::string text = port_open_failed(s_.port_name, r.error().text); text != radio_open_error_) {
            // Once for each new reason: the tries go on every 2 s.
            notice_err("⚠️ " + kTag + text + "\n");
            publish_radio_error(std::move(text));
        }
    }

    if (accept_pending(now)) busy = true;
    drain_turned_away(now);

    const auto closed = [](const Proxy &p) { return !p.port; };
    if (std::any_of(proxies_.begin(), proxies_.end(), closed) && now - last_proxy_attempt_ >= kProxyRetry) {
        // One timer serves all the proxies, so ports lost at different moments are tried again
        // together.
        last_proxy_attempt_ = now;
        for (auto &p : proxies_)
            if (!p.port && open_proxy(p, false)) busy = true;
    }

    if (client_ && read_client(now)) busy = true;

    // Tested here and not earlier, since a failed write while relaying the client's frames may
    // just have closed the port.
    if (radio_) {
        auto r = radio_->read(radio_buf_.data(), radio_buf_.size());
        if (r && *r > 0) {
            from_radio(std::span<const uint8_t>(radio_buf_.data(), *r), now);
            busy = true;
        } else if (r) {
            notice_err("⚠️ " + kTag + "Port série physique déconnecté (EOF).\n");
            close_radio();
        } else if (!r.error().timeout) {
            notice_err("⚠️ " + kTag + "Erreur de lecture port série physique : " + r.error().text + "\n");
            close_radio();
        }
    }

    for (auto &p : proxies_) {
        if (!p.port) continue;
        (void)p.out.send(*p.port);
        auto r = p.port->read(proxy_buf_.data(), proxy_buf_.size());
        if (!r && !r.error().timeout) {
            // Its pair went away (socat ended): told once, then tried again.
            notice_err("⚠️ " + kTag + proxy_port_lost_text(p.name, r.error().text) + "\n");
            // This empties the entry without removing it from proxies_, so the loop over the
            // vector stays valid.
            close_proxy(p, now);
            continue;
        }
        // Zero bytes from a proxy count as nothing to read, whereas the same result from the
        // radio's port is taken above as a disconnection.
        if (!r || *r == 0) continue;
        const std::span<const uint8_t> bytes(proxy_buf_.data(), *r);
        from_side(p.side, bytes, "Échec d'écriture radio depuis proxy : ", now);
        busy = true;
    }
    // Published on idle passes too, because the answering and silent states depend on the time as
    // well as on new bytes.
    publish_radio(now);
    return busy;
}

// The order matters: the client gets its notice before its stream is closed, and the sides leave
// before close_radio(), so that a transmit off they owe can still be written. A second call does
// nothing.
void BridgeServer::shutdown() {
    if (shut_) return;
    shut_ = true;
    notice_out("🔴 " + kTag + "Serveur et ponts proxies arrêtés.\n");
    // So that the client's desk says why its link ends.
    if (client_)
        (void)client_->send_all(
            std::span(reinterpret_cast<const uint8_t *>(kBridgeStoppedNotice.data()), kBridgeStoppedNotice.size()));
    const plat::Instant now = clock_->now();
    close_client(now);
    for (auto &p : proxies_)
        if (p.port) close_proxy(p, now);
    turned_away_.clear();
    close_radio();
    publish_radio(now);
    proxies_.clear();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    publish(status_->listening, false);
}

void tcp_bridge_server(BridgeSettings s, std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<BridgeStatus> status,
                       plat::RepaintHandle repaint) {
    run_guarded("[Pont TCP-Série]", [&] {
        plat::name_current_thread("tcp bridge");
        BridgeServer server(std::move(s), std::move(status), open_serial_civ_port, &plat::steady_clock(), std::nullopt,
                            std::move(repaint));
        // Nothing is left to shut down in this case: start() closed its own socket and returned
        // before opening a proxy.
        if (!server.start()) return;
        while (!stop->load()) {
            if (!server.turn()) plat::sleep_for(std::chrono::milliseconds(2));
        }
        server.shutdown();
    });
}

} // namespace orvalis
