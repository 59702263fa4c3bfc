#include "comm_network/transmit_watch.hpp"

namespace orvalis {
namespace {

constexpr uint8_t kPreamble = 0xFE;
constexpr uint8_t kEnd = 0xFD;
// Longer than any frame a controller sends; what runs on is noise.
constexpr size_t kLongestFrame = 64;

} // namespace

void TransmitWatch::feed(std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes) {
        if (!in_frame_) {
            preamble_ = b == kPreamble ? preamble_ + 1 : 0;
            if (preamble_ >= 2) {
                in_frame_ = true;
                frame_.clear();
            }
            continue;
        }
        if (b == kPreamble) {
            if (frame_.empty()) continue; // a longer preamble (the wake-up's)
            in_frame_ = false;            // a frame cut short by the next one
            preamble_ = 1;
            continue;
        }
        if (b == kEnd || frame_.size() >= kLongestFrame) {
            if (b == kEnd) frame_ended();
            in_frame_ = false;
            preamble_ = 0;
            continue;
        }
        frame_.push_back(b);
    }
}

void TransmitWatch::frame_ended() {
    // <radio> <controller> 1C 00 <flag>; 1C 00 alone is a read.
    if (frame_.size() != 5 || frame_[2] != 0x1C || frame_[3] != 0x00) return;
    keyed_ = frame_[4] != 0;
    address_ = frame_[0];
}

Bytes transmit_off_frame(uint8_t address) {
    const uint8_t off = 0x00;
    return build_civ_frame(address, 0x1C, 0x00, std::span<const uint8_t>(&off, 1));
}

} // namespace orvalis
