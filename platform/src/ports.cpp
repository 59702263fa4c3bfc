/*
 * Lists the serial ports libserialport finds, sorted by name, then appends the paths given in
 * CIV_EXTRA_PORTS. If the enumeration fails, the error is returned at once and the extra paths are
 * not read.
 */
#include "platform/ports.hpp"

#include <algorithm>
#include <cstdlib>
#include <libserialport.h>

namespace plat {

Result<std::vector<PortInfo>> list_ports() {
    std::vector<PortInfo> out;
    sp_port** list = nullptr;
    sp_return r = sp_list_ports(&list);
    if (r != SP_OK) {
        char* msg = sp_last_error_message();
        // Copied before the library's message is freed.
        std::string text = msg ? msg : "énumération impossible";
        if (msg) sp_free_error_message(msg);
        return make_error(text);
    }
    // The library ends its array with a null pointer.
    for (int i = 0; list && list[i]; ++i) {
        sp_port* p = list[i];
        PortInfo info;
        const char* name = sp_get_port_name(p);
        info.name = name ? name : "";
        if (sp_get_port_transport(p) == SP_TRANSPORT_USB) {
            info.usb = true;
            int vid = 0, pid = 0;
            // When the identifiers can't be read, vid and pid keep their defaults and the port is
            // still listed.
            if (sp_get_port_usb_vid_pid(p, &vid, &pid) == SP_OK) {
                info.vid = static_cast<uint16_t>(vid);
                info.pid = static_cast<uint16_t>(pid);
            }
            if (const char* s = sp_get_port_usb_product(p)) info.product = s;
            if (const char* s = sp_get_port_usb_manufacturer(p)) info.manufacturer = s;
            if (const char* s = sp_get_port_usb_serial(p)) info.serial_number = s;
        }
        out.push_back(std::move(info));
    }
    // Frees the ports too, so everything needed from them must be in out by now.
    sp_free_port_list(list);
    // Names compare character by character: ttyUSB10 comes before ttyUSB2.
    std::stable_sort(out.begin(), out.end(), [](const PortInfo& a, const PortInfo& b) { return a.name < b.name; });

    if (const char* extra = std::getenv("CIV_EXTRA_PORTS")) {
        std::string s = extra;
        size_t start = 0;
        // With "a::b", start goes 0, 2, 3, then 5, past the size of 4, which ends the loop; the
        // empty middle piece is skipped. These entries stay in the order given, after the sorted
        // ones, with no check for existence or duplicates.
        while (start <= s.size()) {
            size_t end = s.find(':', start);
            if (end == std::string::npos) end = s.size();
            std::string path = s.substr(start, end - start);
            if (!path.empty()) {
                PortInfo info;
                info.name = path;
                out.push_back(std::move(info));
            }
            start = end + 1;
        }
    }
    return out;
}

} // namespace plat
