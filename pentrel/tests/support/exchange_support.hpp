#pragma once
// Frames written the way the tests read them in the radio's manual.
#include "civ/settings/memory_channels.hpp"
#include "serial_port/client/codec.hpp"

#include <sstream>
#include <string>

namespace pentrel::test {

// "FE FE 94 E0 ..." to bytes.
inline Bytes hex(const std::string &text) {
    Bytes out;
    std::istringstream in(text);
    std::string b;
    while (in >> b)
        out.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
    return out;
}

// An answer from the radio (94) to the controller with this body.
inline Bytes answer(const std::string &body) {
    return hex("FE FE E0 94 " + body + " FD");
}
inline Bytes ack() {
    return answer("FB");
}
inline Bytes nak() {
    return answer("FA");
}

// The radio answers a memory read with the frame it would take for a write.
inline Bytes memory_answer(const MemoryChannel &m) {
    Bytes f = *build_memory_frame(0x94, m);
    f[2] = 0xE0;
    f[3] = 0x94;
    return f;
}

} // namespace pentrel::test
