#include "comm/civ_port.hpp"

#include "platform/serial.hpp"

namespace orvalis {
namespace {

class SerialCivPort final : public CivPort {
public:
    explicit SerialCivPort(std::unique_ptr<plat::SerialPort> p) : p_(std::move(p)) {}
    plat::Result<size_t> read(uint8_t *buf, size_t len) override { return p_->read(buf, len); }
    plat::Status write_all(std::span<const uint8_t> bytes) override { return p_->write_all(bytes); }
    plat::Result<size_t> write_some(std::span<const uint8_t> bytes) override { return p_->write_some(bytes); }
    plat::Status flush() override { return p_->flush(); }
    plat::Status set_dtr(bool on) override { return p_->set_dtr(on); }
    plat::Status set_rts(bool on) override { return p_->set_rts(on); }
    int wait_fd() const override { return p_->fd(); }

private:
    std::unique_ptr<plat::SerialPort> p_;
};

} // namespace

std::unique_ptr<CivPort> wrap_serial_port(std::unique_ptr<plat::SerialPort> port) {
    return std::make_unique<SerialCivPort>(std::move(port));
}

plat::Result<std::unique_ptr<CivPort>> open_serial_civ_port(const std::string &name, uint32_t baud, int timeout_ms) {
    auto r = plat::SerialPort::open(name, baud, timeout_ms);
    if (!r) return r.error();
    return wrap_serial_port(std::move(r.value()));
}

} // namespace orvalis
