#pragma once
// Entry points of the link threads the desk starts.
#include "comm/messages.hpp"
#include "platform/result.hpp"

#include <string>

namespace orvalis {

// Thread bodies: the link of modes Local and Server, and of mode Client.
// Both end on RadioCommand Stop or when the stop flag is set.
void serial_link_thread(LinkConfig cfg);
// The name the local link's thread carries (as the system shows it, at most 15 bytes).
inline constexpr const char *kSerialLinkThreadName = "serial link";
void tcp_client_link_thread(LinkConfig cfg);

// Start the matching body on a new detached thread (never joined by the GUI).
// Fails only when the system refuses a new thread.
plat::Status start_serial_link(LinkConfig cfg);
plat::Status start_tcp_client_link(LinkConfig cfg);

// Published state of the bridge server, read from the GUI thread.
struct BridgeSnapshot {
    bool listening = false;
    bool client_connected = false;
    bool bind_failed = false;
    std::string bind_error;  // why, when it did
    std::string radio_error; // why the radio's port does not open, if it does not
    bool radio_answers = false;
    bool radio_silent = false;
    bool radio_transmit = false;
};
BridgeSnapshot read_bridge_status(const BridgeStatus &s);

// This machine's address for the remote side: the first up, non-loopback IPv4
// interface, else "127.0.0.1". Computed once and kept.
const std::string &local_ip_address();

} // namespace orvalis
