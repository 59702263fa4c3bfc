#pragma once
// Scripted stand-ins for the link's port, stream and clock.
#include "comm/broadcast.hpp"
#include "comm/civ_port.hpp"
#include "comm/messages.hpp"
#include "comm_network/tcp_stream.hpp"
#include "platform/clock.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvalis::test {

using namespace std::chrono_literals;

struct Written {
    plat::Instant at;
    Bytes bytes;
};

// What the far side of a fake port or stream sees and sends.
struct Wire {
    explicit Wire(plat::ManualClock &c) : clock(c) {}
    plat::ManualClock &clock;
    std::vector<Written> written;
    std::deque<Bytes> to_read;             // one entry per read call
    std::optional<std::string> read_error; // next read fails with this text
    bool fail_writes = false;
    std::deque<bool> write_script; // one entry per write while not empty: true fails it
    bool closed = false;           // stream: the peer closed
    int opens = 0;
    int open_attempts = 0;
    bool refuse_open = false;
    std::string open_error = "port absent"; // what a refused open says
    std::optional<size_t> room;             // bytes a write that does not wait may still put on the line; none: no end
    // The far side's answer to each write (a radio model), if any.
    std::function<void(const Bytes &)> on_write;
    // What happens elsewhere while a port's read waits, if anything.
    std::function<void()> on_read;

    bool next_write_fails() {
        if (write_script.empty()) return fail_writes;
        const bool fail = write_script.front();
        write_script.pop_front();
        return fail;
    }
    // Written frames whose bytes after FE FE addr E0 start with `body`.
    size_t count_body(const Bytes &body) const {
        size_t n = 0;
        for (auto &w : written)
            if (w.bytes.size() >= 4 + body.size() + 1 && std::equal(body.begin(), body.end(), w.bytes.begin() + 4)) ++n;
        return n;
    }
    std::vector<Bytes> bodies() const {
        std::vector<Bytes> out;
        for (auto &w : written)
            if (w.bytes.size() >= 5 && w.bytes[0] == 0xFE && w.bytes[1] == 0xFE && w.bytes[3] == 0xE0)
                out.emplace_back(w.bytes.begin() + 4, w.bytes.end() - 1);
        return out;
    }
};

class FakePort final : public CivPort {
public:
    explicit FakePort(Wire &w) : w_(w) {}
    plat::Result<size_t> read(uint8_t *buf, size_t len) override {
        if (w_.on_read) w_.on_read();
        if (w_.read_error) {
            auto e = *w_.read_error;
            w_.read_error.reset();
            return plat::make_error(e);
        }
        if (w_.to_read.empty()) return plat::Error{"délai", true};
        Bytes b = std::move(w_.to_read.front());
        w_.to_read.pop_front();
        const size_t n = std::min(len, b.size());
        std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), buf);
        if (n < b.size()) w_.to_read.emplace_front(b.begin() + static_cast<std::ptrdiff_t>(n), b.end());
        return n;
    }
    plat::Status write_all(std::span<const uint8_t> bytes) override {
        if (w_.next_write_fails()) return plat::make_error("écriture refusée");
        w_.written.push_back({w_.clock.now(), Bytes(bytes.begin(), bytes.end())});
        if (w_.on_write) w_.on_write(w_.written.back().bytes);
        return {};
    }
    plat::Result<size_t> write_some(std::span<const uint8_t> bytes) override {
        const size_t n = w_.room ? std::min(*w_.room, bytes.size()) : bytes.size();
        if (n == 0) return n;
        if (w_.room) *w_.room -= n;
        if (auto st = write_all(bytes.first(n)); !st) return st.error();
        return n;
    }
    plat::Status flush() override { return {}; }
    plat::Status set_dtr(bool) override { return {}; }
    plat::Status set_rts(bool) override { return {}; }

private:
    Wire &w_;
};

inline PortOpener fake_opener(Wire &w) {
    return [&w](const std::string &, uint32_t, int) -> plat::Result<std::unique_ptr<CivPort>> {
        ++w.open_attempts;
        if (w.refuse_open) return plat::make_error(w.open_error);
        ++w.opens;
        return std::unique_ptr<CivPort>(std::make_unique<FakePort>(w));
    };
}

class FakeStream final : public CivStream {
public:
    explicit FakeStream(Wire &w) : w_(w) {}
    StreamRead recv(uint8_t *buf, size_t len) override {
        if (w_.read_error) return {StreamRead::Failed, 0, *w_.read_error};
        if (w_.closed) return {StreamRead::Closed, 0, {}};
        if (w_.to_read.empty()) return {};
        Bytes b = std::move(w_.to_read.front());
        w_.to_read.pop_front();
        const size_t n = std::min(len, b.size());
        std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), buf);
        return {StreamRead::Data, n, {}};
    }
    plat::Status send_all(std::span<const uint8_t> bytes) override {
        if (w_.next_write_fails()) return plat::make_error("connexion rompue");
        w_.written.push_back({w_.clock.now(), Bytes(bytes.begin(), bytes.end())});
        if (w_.on_write) w_.on_write(w_.written.back().bytes);
        return {};
    }

private:
    Wire &w_;
};

// What a turn-driven link test holds: a manual clock, a fake wire, the desk's
// channel ends and a repaint count.
struct LinkRigBase {
    plat::ManualClock clock;
    Wire wire{clock};
    plat::Sender<RadioCommand> commands;
    plat::Receiver<RadioCommand> command_rx; // handed to the link
    plat::Sender<RadioEvent> event_tx;
    plat::Receiver<RadioEvent> events;
    int repaints = 0;

    LinkRigBase() {
        auto [ctx, crx] = plat::unbounded_channel<RadioCommand>();
        auto [etx, erx] = plat::unbounded_channel<RadioEvent>();
        commands = ctx;
        command_rx = std::move(crx);
        event_tx = etx;
        events = std::move(erx);
    }
    EventBroadcast broadcast() {
        return EventBroadcast(event_tx, plat::RepaintHandle([this] { ++repaints; }));
    }
    // A pause inside a turn moves the clock.
    std::function<void(plat::Duration)> pause() {
        return [this](plat::Duration d) { clock.advance(d); };
    }
    // Turns until `d` has passed on the clock; false when the link ended.
    template <class Turn> bool run_turns_for(plat::Duration d, Turn turn) {
        const auto end = clock.now() + d;
        while (clock.now() < end)
            if (turn().ended) return false;
        return true;
    }
};

// A reply frame FE FE E0 <addr> body FD.
inline Bytes reply(std::initializer_list<uint8_t> body, uint8_t addr = 0x94) {
    Bytes f{0xFE, 0xFE, 0xE0, addr};
    f.reserve(body.size() + 5);
    for (uint8_t b : body)
        f.push_back(b);
    f.push_back(0xFD);
    return f;
}

// Every event waiting on a receiver.
inline std::vector<RadioEvent> drain(plat::Receiver<RadioEvent> &rx) {
    std::vector<RadioEvent> out;
    RadioEvent e;
    while (rx.try_recv(e) == plat::RecvStatus::Value)
        out.push_back(e);
    return out;
}

inline size_t count_tag(const std::vector<RadioEvent> &v, RadioEventTag t) {
    return static_cast<size_t>(std::count_if(v.begin(), v.end(), [t](const RadioEvent &e) { return e.tag == t; }));
}

} // namespace orvalis::test
