#pragma once
// What the bridge tells a connection before it closes it, when it will not
// serve it or stops, and what a client makes of that. The notice is one line
// of text, the last thing sent: no CI-V frame holds it, so a client reads it
// apart from the radio's bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvalis {

inline constexpr std::string_view kBridgeNoticeTag = "[Pont TCP-Série] ";
inline constexpr std::string_view kBridgeBusyNotice =
    "[Pont TCP-Série] Serveur occupé : un autre client est déjà servi.\n";
// Followed by the address the server saw and a line end.
inline constexpr std::string_view kBridgeRefusedNotice = "[Pont TCP-Série] Adresse non autorisée : ";
inline constexpr std::string_view kBridgeStoppedNotice = "[Pont TCP-Série] Serveur arrêté.\n";

// The refusal notice for a peer at `address` (without port).
std::string bridge_refused_notice(const std::string &address);

// Why the server at `server` ended the connection, told as the desk names
// it, when `last_bytes` (what the connection brought last) end with a
// notice; none otherwise.
std::optional<std::string> server_notice_reason(std::span<const uint8_t> last_bytes, const std::string &server);

} // namespace orvalis
