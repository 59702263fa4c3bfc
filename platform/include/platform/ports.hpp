#pragma once
// Serial port listing. Nothing is opened while listing.
#include "platform/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct PortInfo {
    std::string name; // device path, e.g. /dev/ttyUSB0
    bool usb = false;
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::optional<std::string> product;
    std::optional<std::string> manufacturer;
    std::optional<std::string> serial_number;
};

// The system's ports (libserialport) in a stable order, then every path of the
// environment variable CIV_EXTRA_PORTS (':'-separated) as non-USB ports.
Result<std::vector<PortInfo>> list_ports();

} // namespace plat
