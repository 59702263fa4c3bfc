#include "civsim/civsim.hpp"

namespace civsim {

struct Simulator::Impl {
    Options opt;
    RadioState state;
};

Simulator::Simulator(Options opt) : impl_(std::make_unique<Impl>()) { impl_->opt = std::move(opt); }
Simulator::~Simulator() { stop(); }
bool Simulator::start(std::string* error) {
    if (error) *error = "not implemented";
    return false;
}
void Simulator::stop() {}
std::string Simulator::device_path() const { return {}; }
RadioState Simulator::state() const { return impl_->state; }
void Simulator::update_state(const std::function<void(RadioState&)>& fn) { fn(impl_->state); }
std::vector<ReceivedFrame> Simulator::received() const { return {}; }
void Simulator::clear_received() {}
void Simulator::set_silent(bool) {}
void Simulator::set_echo(bool) {}
void Simulator::set_reply_delay_ms(int) {}
void Simulator::set_fa(uint8_t, bool) {}
void Simulator::inject(const Bytes&) {}
void Simulator::add_handler(Handler) {}
uint64_t Simulator::sweeps_sent() const { return 0; }

} // namespace civsim
