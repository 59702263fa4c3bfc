/*
 * Forwards the engine's port calls to the platform serial port and passes each transfer or
 * line-control result through noted, so the first loss reported stays readable from lost()
 * afterwards.
 */
#include "serial_port/port.hpp"

#include "platform/serial.hpp"

namespace pentrel {

SerialCivPort::SerialCivPort(std::unique_ptr<plat::SerialPort> port) : port_(std::move(port)) {}
// Defined here because the header only forward-declares plat::SerialPort, and unique_ptr needs the
// complete type to delete it.
SerialCivPort::~SerialCivPort() = default;

plat::Result<size_t> SerialCivPort::read(uint8_t *buf, size_t len) {
    return noted(port_->read(buf, len));
}
plat::Result<size_t> SerialCivPort::read_waiting(uint8_t *buf, size_t len) {
    auto got = noted(port_->read(buf, len, 0));
    // With a zero wait, a time-out only means that nothing has arrived, so it becomes a count of
    // 0; other errors, a lost device included, still reach the caller.
    if (!got && got.error().timeout) return size_t{0};
    return got;
}
plat::Status SerialCivPort::write_all(std::span<const uint8_t> bytes) {
    return noted(port_->write_all(bytes));
}
plat::Status SerialCivPort::flush() {
    return noted(port_->flush());
}
plat::Status SerialCivPort::clear_input() {
    return noted(port_->clear_input());
}
plat::Status SerialCivPort::clear_output() {
    return noted(port_->clear_output());
}
plat::Status SerialCivPort::set_dtr(bool on) {
    return noted(port_->set_dtr(on));
}
plat::Status SerialCivPort::set_rts(bool on) {
    return noted(port_->set_rts(on));
}
std::string SerialCivPort::name() const {
    return port_->path();
}
void SerialCivPort::pause(std::chrono::nanoseconds d) {
    if (!lost()) CivPort::pause(d);
}

plat::Result<PortSlot> open_serial_port(const std::string &path, uint32_t baud) {
    auto opened = plat::SerialPort::open(path, baud, kPortTimeoutMs);
    if (!opened) return opened.error();
    return PortSlot(std::make_unique<SerialCivPort>(std::move(opened.value())));
}

} // namespace pentrel
