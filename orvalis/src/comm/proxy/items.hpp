#pragma once
// The one-value items a proxy peer reads and sets: the request head
// (command and sub-commands), the event the link reports each with, the
// command that sets it. The requests and the emulated radio share them.
#include "comm/messages.hpp"

#include <array>
#include <span>

namespace orvalis {

enum class ProxyValue : uint8_t {
    Level, // two BCD bytes, 0000 to 0255
    Flag,  // 00 off, 01 on
    Range, // one byte from lo to hi
    Att,   // 00 off, 20 for 20 dB
};

struct ProxyItem {
    std::array<uint8_t, 4> head;
    uint8_t head_len;
    RadioEventTag tag;
    RadioCommandKind kind;
    ProxyValue value;
    uint8_t lo = 0, hi = 1;

    // Reported and set as on or off.
    constexpr bool is_flag() const { return value == ProxyValue::Flag || value == ProxyValue::Att; }
};

std::span<const ProxyItem> proxy_items();
// The item reported with `tag`, or set by `kind`; none for any other.
const ProxyItem *proxy_item(RadioEventTag tag);
const ProxyItem *proxy_item(RadioCommandKind kind);

} // namespace orvalis
