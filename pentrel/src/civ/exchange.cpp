/*
 * Turns UTF-8 text into the radio's one-byte characters, tells the journal what that changes, and
 * keeps the outcome of long exchange sequences. fold decides each character for both radio_text
 * and radio_text_changes, so what is sent and what is reported agree. A Tally counts items as they
 * are added, and settle later corrects it with answers that came after their time-out. The
 * remaining functions word put backs and closing lines for the journal.
 */
#include "civ/exchange.hpp"

#include "config_records/text.hpp"

#include <algorithm>
#include <cstdio>

namespace pentrel {
namespace {

// Works on single code points: an e followed by a separate combining accent gives 'e' and then a
// blank, unlike the one-piece é.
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

// fold yields one byte per code point, so out.size() counts characters: "Été" cut at 2 gives "Et".
std::string radio_text(std::string_view utf8, size_t max_chars) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size() && out.size() < max_chars)
        out += fold(next_code_point(utf8, i));
    return out;
}

namespace {

// A character as the journal shows it: between guillemets when it can be
// seen, else by its code point; a byte that is no UTF-8 by its value.
std::string shown(uint32_t cp, std::string_view utf8) {
    char buf[16];
    // U+FFFD stands for a byte that did not decode, unless the text really holds that character,
    // whose own three bytes tell the cases apart. The unsigned char cast keeps a byte such as 0xE9
    // from being sign-extended in print.
    if (cp == 0xFFFD && utf8 != "\xEF\xBF\xBD") {
        std::snprintf(buf, sizeof buf, "octet 0x%02X", static_cast<unsigned>(static_cast<unsigned char>(utf8[0])));
        return buf;
    }
    const bool invisible = cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xAD || (cp >= 0x2000 && cp <= 0x200F) ||
                           (cp >= 0x2028 && cp <= 0x202F) || cp == 0xFEFF;
    if (!invisible) return "« " + std::string(utf8) + " »";
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

} // namespace

// For "été ñ" cut at 3, the length part comes first (5 characters, 3 sent), then é → e once
// although it occurs twice; ñ lies beyond the cut and goes unmentioned.
std::optional<std::string> radio_text_changes(std::string_view utf8, size_t max_chars) {
    // Only what goes out is looked at: a character beyond the cut is dropped.
    const std::string_view sent = first_chars(utf8, max_chars);
    std::vector<std::string> blanked, folded;
    for (size_t i = 0; i < sent.size();) {
        const size_t at = i;
        const uint32_t cp = next_code_point(sent, i);
        if (cp >= 0x20 && cp <= 0x7E) continue;
        const std::string what = shown(cp, sent.substr(at, i - at));
        const char to = fold(cp);
        // Plain characters were skipped above, so a blank here means that fold has no letter for
        // this one.
        auto &list = to == ' ' ? blanked : folded;
        std::string change = to == ' ' ? what : what + " → « " + to + " »";
        if (std::find(list.begin(), list.end(), change) == list.end()) list.push_back(std::move(change));
    }
    std::string out;
    auto part = [&out](const std::string &p) { out += (out.empty() ? "" : ", ") + p; };
    if (const size_t chars = char_count(utf8); chars > max_chars)
        part(std::to_string(chars) + " caractères, seuls les " + std::to_string(max_chars) + " premiers partent");
    if (!blanked.empty()) {
        std::string chars;
        for (const std::string &b : blanked)
            chars += (chars.empty() ? "" : " ") + b;
        part(chars + " → blanc");
    }
    for (const std::string &f : folded)
        part(f);
    if (out.empty()) return std::nullopt;
    return out;
}

std::string radio_field(std::string_view utf8, size_t width) {
    std::string out = radio_text(utf8, width);
    out.resize(width, ' ');
    return out;
}

// Dropped bytes leave no gap: 'A', 00h, 'B' gives "AB".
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

// Meant for a put back already known not to be acknowledged, so any answer here is a refusal. The
// time-out is recognised by its exact text, which must stay the one the client uses.
std::string unconfirmed_reason(const plat::Result<Bytes> &answer, unsigned sent) {
    if (answer) return "refusée par la radio";
    if (answer.error().text == "Timeout CI-V") return std::to_string(sent) + " envoi(s) sans réponse";
    return answer.error().text;
}

// The ticket is taken whatever the outcome but kept only for a failure, so an item that succeeded
// cannot be counted again by settle.
void Tally::add(CivPort *port, bool ok) {
    add(ok);
    const auto ticket = take_timed_out(port);
    if (!ok && ticket) awaiting.push_back(*ticket);
}

// A late FB raises `succeeded` and leaves `attempted` alone: 15 attempted with 13 done becomes 14
// done, 1 late, 1 failed. A late refusal only drops the ticket. Tickets still owed stay, so this
// can be called again.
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

// Only files the text; `attempted` and `succeeded` are left to the caller, which counts a failed
// put back itself.
bool tell_put_back_read(Tally &t, const std::string &unconfirmed, const std::string &subject,
                        const plat::Result<std::string> &held, bool taken, const std::string &left) {
    if (held && taken) {
        t.taken_on_reading.push_back(unconfirmed + " ; relu sur la radio : " + held.value() +
                                     ", rien n'est resté changé.");
        return true;
    }
    if (held)
        t.left_changed.push_back(unconfirmed + " ; relu sur la radio : " + left + ".");
    else
        t.left_changed.push_back(unconfirmed + " ; " + subject + " non relu (" + held.error().text +
                                 "), sans certitude : " + left + ".");
    return false;
}

std::vector<LogEntry> put_back_lines(const Tally &t) {
    std::vector<LogEntry> out;
    for (const std::string &line : t.taken_on_reading)
        out.push_back(log_entry(LogKind::Warn, line));
    for (const std::string &line : t.left_changed)
        out.push_back(log_entry(LogKind::Err, line));
    return out;
}

// A tally with nothing attempted has no failure either and takes the INFO line.
LogEntry block_closing_line(const Tally &t, BlockWay way, const std::string &tag, const std::string &done,
                            const std::string &partial) {
    if (t.failed() == 0) return log_entry(LogKind::Info, tag + " " + done);
    const char *what = way == BlockWay::Read ? " lecture(s)" : " écriture(s)";
    return log_entry(LogKind::Warn, tag + " " + partial + " avec " + std::to_string(t.failed()) + what +
                                        " en échec sur " + std::to_string(t.attempted) + ".");
}

} // namespace pentrel
