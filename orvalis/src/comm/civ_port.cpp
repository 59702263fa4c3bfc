/*
 * Puts a platform serial port behind the CivPort interface, and queues bytes for a port that must
 * not be waited on. push adds whole pieces and trims old ones, while send writes from the front
 * until the port takes less than offered. queued_ counts the front piece in full until it is
 * finished, with sent_ marking the part already gone.
 */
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
    plat::Status clear_input() override { return p_->clear_input(); }
    plat::Status set_dtr(bool on) override { return p_->set_dtr(on); }
    plat::Status set_rts(bool on) override { return p_->set_rts(on); }
    int wait_fd() const override { return p_->fd(); }

private:
    std::unique_ptr<plat::SerialPort> p_;
};

} // namespace

void WriteQueue::push(std::vector<uint8_t> piece) {
    queued_ += piece.size();
    pieces_.push_back(std::move(piece));
    const size_t begun = sent_ > 0 ? 1 : 0;
    // With a limit of 10 and three pieces of 6 bytes, the first partly sent, the second goes and
    // 12 bytes stay: the begun piece and the newest are kept even above the limit.
    while (queued_ > limit_ && pieces_.size() > begun + 1) {
        const auto oldest = pieces_.begin() + static_cast<std::ptrdiff_t>(begun);
        queued_ -= oldest->size();
        pieces_.erase(oldest);
    }
}

plat::Status WriteQueue::send(CivPort &port) {
    while (!pieces_.empty()) {
        const auto &p = pieces_.front();
        auto n = port.write_some(std::span<const uint8_t>(p).subspan(sent_));
        if (!n) {
            clear();
            return n.error();
        }
        sent_ += *n;
        // A short count, 0 included, is no error: the next send resumes at sent_.
        if (sent_ < p.size()) return {};
        queued_ -= p.size();
        sent_ = 0;
        pieces_.pop_front();
    }
    return {};
}

void WriteQueue::clear() {
    pieces_.clear();
    queued_ = sent_ = 0;
}

std::unique_ptr<CivPort> wrap_serial_port(std::unique_ptr<plat::SerialPort> port) {
    return std::make_unique<SerialCivPort>(std::move(port));
}

plat::Result<std::unique_ptr<CivPort>> open_serial_civ_port(const std::string &name, uint32_t baud, int timeout_ms) {
    auto r = plat::SerialPort::open(name, baud, timeout_ms);
    if (!r) return r.error();
    return wrap_serial_port(std::move(r.value()));
}

} // namespace orvalis
