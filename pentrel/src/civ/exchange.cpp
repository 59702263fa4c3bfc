#include "civ/exchange.hpp"

#include "config_records/text.hpp"

#include <algorithm>
#include <cstdio>

namespace pentrel {
namespace {

char fold(uint32_t cp) {
    switch (cp) {
    case U'À':
    case U'Â':
    case U'Ä': return 'A';
    case U'Ç': return 'C';
    case U'È':
    case U'É':
    case U'Ê':
    case U'Ë': return 'E';
    case U'Î':
    case U'Ï': return 'I';
    case U'Ô':
    case U'Ö': return 'O';
    case U'Ù':
    case U'Û':
    case U'Ü': return 'U';
    case U'à':
    case U'â':
    case U'ä': return 'a';
    case U'ç': return 'c';
    case U'è':
    case U'é':
    case U'ê':
    case U'ë': return 'e';
    case U'î':
    case U'ï': return 'i';
    case U'ô':
    case U'ö': return 'o';
    case U'ù':
    case U'û':
    case U'ü': return 'u';
    default: return cp >= 0x20 && cp <= 0x7E ? static_cast<char>(cp) : ' ';
    }
}

} // namespace

std::string radio_text(std::string_view utf8, size_t max_chars) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size() && out.size() < max_chars)
        out += fold(next_code_point(utf8, i));
    return out;
}

std::string radio_field(std::string_view utf8, size_t width) {
    std::string out = radio_text(utf8, width);
    out.resize(width, ' ');
    return out;
}

std::string printable_trimmed(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes)
        if (b >= 0x20 && b <= 0x7E) out += static_cast<char>(b);
    return std::string(trim(out));
}

std::string two_digits(unsigned n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u", n);
    return buf;
}

plat::Status unsent_if_stray(const std::vector<StrayFrequency> &strays) {
    if (strays.empty()) return {};
    return plat::make_error(stray_text(strays.front()) + ", rien n'a été envoyé");
}

uint8_t bcd_capped(unsigned value) {
    return to_bcd(std::min(value, 99u));
}

std::string unconfirmed_reason(const plat::Result<Bytes> &answer, unsigned sent) {
    if (answer) return "refusée par la radio";
    if (answer.error().text == "Timeout CI-V") return std::to_string(sent) + " envoi(s) sans réponse";
    return answer.error().text;
}

void Tally::add(CivPort *port, bool ok) {
    add(ok);
    const auto ticket = take_timed_out(port);
    if (!ok && ticket) awaiting.push_back(*ticket);
}

void Tally::settle(CivPort *port) {
    std::erase_if(awaiting, [&](uint64_t ticket) {
        if (auto answer = take_late_answer(port, ticket)) {
            if (!contains_nak(*answer)) {
                ++succeeded;
                ++late;
            }
            return true;
        }
        return !still_owed(port, ticket);
    });
}

LogEntry block_closing_line(const Tally &t, BlockWay way, const std::string &tag, const std::string &done,
                            const std::string &partial) {
    if (t.failed() == 0) return log_entry(LogKind::Info, tag + " " + done);
    const char *what = way == BlockWay::Read ? " lecture(s)" : " écriture(s)";
    return log_entry(LogKind::Warn, tag + " " + partial + " avec " + std::to_string(t.failed()) + what +
                                        " en échec sur " + std::to_string(t.attempted) + ".");
}

} // namespace pentrel
