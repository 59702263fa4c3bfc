#pragma once
// Port lists for the link's listing and detection, shared by the engine and
// the tool's tests.
#include "serial_port/link.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pentrel::test {

inline plat::PortInfo usb(std::string name, uint16_t vid, std::optional<std::string> product) {
    plat::PortInfo p;
    p.name = std::move(name);
    p.usb = true;
    p.vid = vid;
    p.product = std::move(product);
    return p;
}
inline plat::PortInfo plain(std::string name) {
    plat::PortInfo p;
    p.name = std::move(name);
    return p;
}
inline PortLister lister(std::vector<plat::PortInfo> ports) {
    return [ports] { return plat::Result<std::vector<plat::PortInfo>>(ports); };
}
inline PortLister failing_lister() {
    return [] { return plat::Result<std::vector<plat::PortInfo>>(plat::make_error("pas de bus")); };
}

} // namespace pentrel::test
