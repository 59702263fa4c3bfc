#pragma once
// The radio's number encodings on the wire.
#include "civsim/civsim.hpp"

namespace civsim::wire {

// One packed-BCD byte: the two lowest decimal digits, tens in the high nibble.
inline uint8_t to_bcd(unsigned v) {
    return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10));
}

// Five BCD bytes, lowest digit pair first.
inline void put_freq(Bytes &out, uint64_t hz) {
    for (int i = 0; i < 5; ++i) {
        out.push_back(to_bcd(static_cast<unsigned>(hz % 100)));
        hz /= 100;
    }
}

// A tone in tenths of a hertz: 00, hundreds and tens of hertz, units and tenths.
inline void put_tone(Bytes &out, unsigned tenths) {
    out.push_back(0x00);
    out.push_back(to_bcd(tenths / 100));
    out.push_back(to_bcd(tenths % 100));
}

} // namespace civsim::wire
