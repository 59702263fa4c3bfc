#include "comm/proxy.hpp"

#include "comm/broadcast.hpp"
#include "comm/console.hpp"
#include "comm/frames.hpp"
#include "comm/thread_notices.hpp"
#include "platform/clock.hpp"
#include "platform/sys.hpp"

#include <array>
#include <thread>

namespace orvalis {
namespace {

constexpr int kProxyReadTimeoutMs = 10;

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

ProxyResponder::ProxyResponder(std::unique_ptr<CivPort> port, plat::Sender<RadioCommand> commands,
                               plat::Receiver<RadioEvent> events, uint8_t address, const plat::Clock &clock)
    : port_(std::move(port)), commands_(std::move(commands)), events_(std::move(events)), address_(address),
      clock_(clock) {}

bool ProxyResponder::turn() {
    RadioEvent e;
    while (events_.try_recv(e) == plat::RecvStatus::Value)
        radio_.take(e, clock_.now());

    std::array<uint8_t, 1024> buf;
    auto r = port_->read(buf.data(), buf.size());
    if (!r) {
        if (!r.error().timeout) return false;
    } else {
        buf_.insert(buf_.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r));
    }
    extract_frames(buf_, [this](std::span<const uint8_t> f) {
        if (auto a = proxy_answer(f, radio_, address_, commands_, clock_.now())) {
            if (port_->write_all(*a)) (void)port_->flush();
        }
    });
    return true;
}

void proxy_port_responder(std::unique_ptr<CivPort> port, plat::Sender<RadioCommand> commands,
                          plat::Receiver<RadioEvent> events, std::shared_ptr<std::atomic<bool>> stop, uint8_t address) {
    run_guarded("Port proxy virtuel", [&] {
        plat::name_current_thread("proxy port");
        raise_thread_priority();
        if (stop->load()) return;
        ProxyResponder r(std::move(port), std::move(commands), std::move(events), address);
        while (r.turn()) {
            plat::sleep_for(std::chrono::milliseconds(10));
            if (stop->load()) break;
        }
    });
}

std::optional<std::string> open_serial_and_spawn_reader(const std::string &name, uint32_t baud, uint8_t address,
                                                        plat::Sender<RadioCommand> commands,
                                                        plat::Receiver<RadioEvent> events,
                                                        std::shared_ptr<std::atomic<bool>> stop,
                                                        const PortOpener &open) {
    auto r = open(name, baud, kProxyReadTimeoutMs);
    if (!r) return "Erreur d'ouverture du port proxy virtuel " + name + ": " + r.error().text;
    std::unique_ptr<CivPort> port = std::move(r.value());
    (void)port->set_dtr(true);
    try {
        std::thread(proxy_port_responder, std::move(port), std::move(commands), std::move(events), std::move(stop),
                    address)
            .detach();
    } catch (const std::exception &ex) {
        return "Erreur d'ouverture du port proxy virtuel " + name + ": " + ex.what();
    }
    return std::nullopt;
}

void open_proxy_ports(const std::optional<std::string> &list, uint32_t baud, uint8_t address,
                      const plat::Sender<RadioCommand> &commands, const std::shared_ptr<std::atomic<bool>> &stop,
                      EventBroadcast &out, const PortOpener &open) {
    if (!list) return;
    for (const std::string &name : split_list_items(*list)) {
        auto [tx, rx] = plat::unbounded_channel<RadioEvent>();
        auto err = open_serial_and_spawn_reader(name, baud, address, commands, std::move(rx), stop, open);
        if (err) {
            notice_err(*err + "\n");
            continue;
        }
        out.add_proxy(std::move(tx));
    }
}

} // namespace orvalis
