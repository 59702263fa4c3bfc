#pragma once
// The radio's one-value items: the request head (command and sub-commands)
// a proxy peer reads and sets each with, the event the link reports it with,
// the command that sets it, and where the picture of the radio holds it. The
// picture and the proxy requests share them.
#include "comm/messages.hpp"
#include "comm/radio_picture.hpp"

#include <array>
#include <span>

namespace orvalis {

enum class ItemValue : uint8_t {
    Level, // two BCD bytes, 0000 to 0255
    Flag,  // 00 off, 01 on
    Range, // one byte from lo to hi
    Att,   // 00 off, 20 for 20 dB
};

struct RadioItem {
    std::array<uint8_t, 4> head;
    uint8_t head_len;
    RadioEventTag tag;
    RadioCommandKind kind;
    ItemValue value;
    uint8_t lo = 0, hi = 1;
    // The picture's field: a byte, or a switch for the on/off items.
    uint8_t RadioValues::*byte = nullptr;
    bool RadioValues::*on = nullptr;

    // A raw value the radio takes for it, from lo to hi.
    constexpr bool takes(uint8_t v) const { return v >= lo && v <= hi; }
    // Reported and set as on or off.
    constexpr bool is_flag() const { return value == ItemValue::Flag || value == ItemValue::Att; }
};

std::span<const RadioItem> radio_items();
// The item reported with `tag`, or set by `kind`; none for any other.
const RadioItem *radio_item(RadioEventTag tag);
const RadioItem *radio_item(RadioCommandKind kind);

} // namespace orvalis
