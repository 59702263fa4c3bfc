#include "comm_network/bridge_notice.hpp"

namespace orvalis {
namespace {

constexpr size_t kLongestNotice = 160;

// The first line of `text` from `from` on, printable characters only: it
// comes from the network and ends up on the desk's bar.
std::string first_line(std::string_view text, size_t from) {
    std::string out;
    for (size_t i = from; i < text.size() && out.size() < kLongestNotice; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') break;
        if (c < 0x20 || c == 0x7F) continue;
        out += static_cast<char>(c);
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

} // namespace

std::string bridge_refused_notice(const std::string &address) {
    return std::string(kBridgeRefusedNotice) + address + "\n";
}

std::optional<std::string> server_notice_reason(std::span<const uint8_t> last_bytes, const std::string &server) {
    const std::string_view all(reinterpret_cast<const char *>(last_bytes.data()), last_bytes.size());
    const size_t at = all.rfind(kBridgeNoticeTag);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view text = all.substr(at);
    const std::string line = first_line(text, 0);
    // Short enough for the desk's bar beside its buttons.
    if (line == first_line(kBridgeBusyNotice, 0)) return "Serveur " + server + " occupé par un autre client";
    if (line == first_line(kBridgeStoppedNotice, 0)) return "Liaison perdue (" + server + ") : serveur arrêté";
    if (text.starts_with(kBridgeRefusedNotice))
        return "Serveur " + server + " : adresse " + first_line(text, kBridgeRefusedNotice.size()) + " refusée";
    return "Serveur " + server + " : " + first_line(text, kBridgeNoticeTag.size());
}

} // namespace orvalis
