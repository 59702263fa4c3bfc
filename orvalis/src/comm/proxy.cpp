#include "comm/proxy.hpp"

#include "comm/broadcast.hpp"
#include "comm/console.hpp"
#include "comm/frames.hpp"
#include "comm/thread_notices.hpp"
#include "platform/clock.hpp"
#include "platform/sys.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <utility>

namespace orvalis {
namespace {

constexpr int kProxyReadTimeoutMs = 10;
// Requests a responder holds while one waits for the radio's answer.
constexpr size_t kProxyRequestLimit = 256;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

std::vector<std::string> split_list_items(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(";,", start);
        if (end == std::string::npos) end = text.size();
        size_t a = start, b = end;
        while (a < b && is_blank(text[a]))
            ++a;
        while (b > a && is_blank(text[b - 1]))
            --b;
        if (b > a) out.emplace_back(text.substr(a, b - a));
        start = end + 1;
    }
    return out;
}

std::string proxy_port_lost_text(const std::string &name, const std::string &why) {
    return "Port proxy virtuel " + name + " perdu : " + why;
}

uint8_t next_proxy_origin() {
    static std::atomic<unsigned> count{0};
    return static_cast<uint8_t>(count.fetch_add(1) % 255 + 1);
}

ProxyResponder::ProxyResponder(std::unique_ptr<CivPort> port, plat::Sender<RadioCommand> commands,
                               plat::Receiver<RadioEvent> events, uint8_t address, const plat::Clock &clock,
                               RadioPicture start, uint8_t origin)
    : port_(std::move(port)), commands_(std::move(commands)), events_(std::move(events)), address_(address),
      origin_(origin), clock_(clock), radio_(std::move(start)), out_(kProxyUnsentLimit) {}

void ProxyResponder::answered(const RadioEvent &e) {
    // A late answer comes after the peer was told the refusal.
    if (e.command.origin != origin_ || e.late) return;
    for (Request &r : requests_) {
        auto it = std::find_if(r.awaits.begin(), r.awaits.end(),
                               [&](const RadioCommand &c) { return c.ticket == e.command.ticket; });
        if (it == r.awaits.end()) continue;
        r.awaits.erase(it);
        if (!e.flag) r.refused = true;
        return;
    }
}

void ProxyResponder::answer_in_order(plat::Instant now) {
    while (!requests_.empty()) {
        Request &r = requests_.front();
        if (!r.taken_up) {
            r.taken_up = true;
            auto reply = proxy_answer(r.frame, radio_, address_, commands_, now, origin_);
            if (!reply) {
                requests_.pop_front();
                continue;
            }
            if (reply->answer) {
                out_.push(std::move(*reply->answer));
                requests_.pop_front();
                continue;
            }
            for (const RadioCommand &c : reply->awaits)
                if (c.kind == RadioCommandKind::SetPtt) keyed_ = c.on();
            r.awaits = std::move(reply->awaits);
            r.then = std::move(reply->then);
            r.since = now;
        }
        if (!r.awaits.empty() && now - r.since < kProxyAnswerLimit) return;
        if (r.awaits.empty() && !r.refused && !r.then.empty()) {
            auto next = proxy_carry_out(std::exchange(r.then, {}), radio_, commands_, now, origin_);
            if (next) {
                r.awaits = std::move(*next);
                r.since = now;
                continue;
            }
            r.refused = true;
        }
        out_.push(proxy_verdict(address_, r.awaits.empty() && !r.refused));
        requests_.pop_front();
    }
}

void ProxyResponder::release_transmit() {
    if (!keyed_) return;
    keyed_ = false;
    RadioCommand off = RadioCommand::flag(RadioCommandKind::SetPtt, false);
    off.origin = origin_;
    radio_.apply(off, clock_.now());
    radio_.sent(off);
    if (commands_.send(off)) notice_out("⚡ Port proxy virtuel perdu en émission : émission coupée.\n");
}

bool ProxyResponder::turn(const std::atomic<bool> *stop) {
    std::array<uint8_t, 1024> buf;
    auto r = port_->read(buf.data(), buf.size());

    // Taken after the read, which may wait: a report that came while it
    // waited is known to the requests it brought. The peer's own commands
    // were taken when it asked: taken again as the link wrote them, an
    // exchange would be undone, a set would land on the VFO the peer
    // selected since.
    RadioEvent e;
    while (events_.try_recv(e) == plat::RecvStatus::Value) {
        radio_.take(e, clock_.now(), origin_);
        if (e.tag == RadioEventTag::Answered) answered(e);
    }

    if (!r) {
        if (!r.error().timeout) {
            failure_ = r.error().text;
            release_transmit();
            return false;
        }
    } else {
        buf_.insert(buf_.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r));
    }
    extract_frames(buf_, [&](std::span<const uint8_t> f) {
        // A radio that is asked far more than it can answer drops the rest.
        if (requests_.size() < kProxyRequestLimit) {
            Request r;
            r.frame.assign(f.begin(), f.end());
            requests_.push_back(std::move(r));
        }
    });
    answer_in_order(clock_.now());
    // Never waits for room, nor for the line to drain: the pair's far end may
    // be held by a relay that carries nothing our way until this responder has
    // read what it sends (socat writes one way at a time), or by a peer that
    // never reads. A write error costs only the answers waiting with it.
    (void)out_.send(*port_);
    return !(stop && stop->load());
}

void proxy_port_responder(std::unique_ptr<CivPort> port, plat::Sender<RadioCommand> commands,
                          plat::Receiver<RadioEvent> events, std::shared_ptr<std::atomic<bool>> stop, uint8_t address,
                          RadioPicture start, uint8_t origin, ProxyPortLost lost) {
    run_guarded("Port proxy virtuel", [&] {
        plat::name_current_thread("proxy port");
        raise_thread_priority();
        if (stop->load()) return;
        ProxyResponder r(std::move(port), std::move(commands), std::move(events), address, plat::steady_clock(),
                         std::move(start), origin);
        while (r.turn(stop.get())) {
            plat::sleep_for(std::chrono::milliseconds(10));
            if (stop->load()) break;
        }
        if (lost && r.failure() && !stop->load()) lost(*r.failure(), r.release_events(), r.radio());
    });
}

namespace {

std::string open_error(const std::string &name, const std::string &why) {
    return "Erreur d'ouverture du port proxy virtuel " + name + ": " + why;
}

// What a port held when it was opened came from a program that gave up
// waiting for an answer: none of it reaches the radio. Taken away at most
// this long, for a pair whose far end still pushes its backlog.
constexpr plat::Duration kStaleDrainLimit = std::chrono::milliseconds(200);

} // namespace

size_t drop_stale_input(CivPort &port) {
    // Read before the flush, so that what is dropped is counted.
    size_t dropped = 0;
    const auto end = plat::steady_clock().now() + kStaleDrainLimit;
    std::array<uint8_t, 1024> buf;
    while (plat::steady_clock().now() < end) {
        auto r = port.read(buf.data(), buf.size());
        if (!r || *r == 0) break;
        dropped += *r;
    }
    (void)port.clear_input();
    return dropped;
}

namespace {

// The port with the proxy settings, DTR set, emptied of what waited in it;
// the error text when it does not open.
plat::Result<std::unique_ptr<CivPort>> open_proxy_port(const std::string &name, uint32_t baud, const PortOpener &open) {
    auto r = open(name, baud, kProxyReadTimeoutMs);
    if (!r) return plat::make_error(open_error(name, r.error().text));
    std::unique_ptr<CivPort> port = std::move(r.value());
    (void)port->set_dtr(true);
    drop_stale_input(*port);
    return port;
}

std::optional<std::string> spawn_responder(const std::string &name, std::unique_ptr<CivPort> port,
                                           plat::Sender<RadioCommand> commands, plat::Receiver<RadioEvent> events,
                                           std::shared_ptr<std::atomic<bool>> stop, uint8_t address, RadioPicture start,
                                           uint8_t origin, ProxyPortLost lost) {
    try {
        std::thread(proxy_port_responder, std::move(port), std::move(commands), std::move(events), std::move(stop),
                    address, std::move(start), origin, std::move(lost))
            .detach();
    } catch (const std::exception &ex) {
        return open_error(name, ex.what());
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> open_serial_and_spawn_reader(const std::string &name, uint32_t baud, uint8_t address,
                                                        plat::Sender<RadioCommand> commands,
                                                        plat::Receiver<RadioEvent> events,
                                                        std::shared_ptr<std::atomic<bool>> stop,
                                                        const PortOpener &open) {
    auto port = open_proxy_port(name, baud, open);
    if (!port) return port.error().text;
    return spawn_responder(name, std::move(port.value()), std::move(commands), std::move(events), std::move(stop),
                           address, {}, next_proxy_origin(), {});
}

ProxyPorts::ProxyPorts(const std::optional<std::string> &list, uint32_t baud, uint8_t address,
                       plat::Sender<RadioCommand> commands, std::shared_ptr<std::atomic<bool>> stop,
                       EventBroadcast &out, plat::Instant now, PortOpener open)
    : baud_(baud), address_(address), commands_(std::move(commands)), stop_(std::move(stop)), open_(std::move(open)),
      last_try_(now) {
    auto [lost_tx, lost_rx] = plat::unbounded_channel<Lost>();
    lost_tx_ = std::move(lost_tx);
    lost_rx_ = std::move(lost_rx);
    if (!list) return;
    for (const std::string &name : split_list_items(*list)) {
        auto [tx, rx] = plat::unbounded_channel<RadioEvent>();
        out.add_proxy(std::move(tx));
        Closed c{name, std::move(rx), {}, next_proxy_origin()};
        if (!try_open(c, now, true)) closed_.push_back(std::move(c));
    }
}

bool ProxyPorts::try_open(Closed &c, plat::Instant now, bool first) {
    RadioEvent e;
    while (c.events.try_recv(e) == plat::RecvStatus::Value)
        c.radio.take(e, now, c.origin);
    auto port = open_proxy_port(c.name, baud_, open_);
    if (!port) {
        if (first) notice_err(port.error().text + "\n");
        return false;
    }
    // The responder gives the port back when it loses it; after the link
    // has ended there is nobody to take it.
    ProxyPortLost lost = [tx = lost_tx_, name = c.name, origin = c.origin](
                             const std::string &why, plat::Receiver<RadioEvent> events, RadioPicture radio) {
        (void)tx.send(Lost{{name, std::move(events), std::move(radio), origin}, why});
    };
    // A thread the system refuses leaves the port to a later link.
    if (auto err = spawn_responder(c.name, std::move(port.value()), commands_, std::move(c.events), stop_, address_,
                                   c.radio, c.origin, std::move(lost))) {
        notice_err(*err + "\n");
        return true;
    }
    if (!first) notice_out("🟢 Port proxy virtuel " + c.name + " ouvert.\n");
    return true;
}

void ProxyPorts::retry(plat::Instant now) {
    while (auto l = lost_rx_.try_recv()) {
        notice_err("⚠️ " + proxy_port_lost_text(l->port.name, l->why) + "\n");
        closed_.push_back(std::move(l->port));
    }
    if (closed_.empty() || now - last_try_ < kProxyRetry) return;
    last_try_ = now;
    std::erase_if(closed_, [&](Closed &c) { return try_open(c, now, false); });
}

std::vector<std::string> ProxyPorts::closed() const {
    std::vector<std::string> names;
    for (const auto &c : closed_)
        names.push_back(c.name);
    return names;
}

} // namespace orvalis
