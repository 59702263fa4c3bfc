/*
 * Reads a directory listing for installer names, keeps the highest version above the running one
 * and, if the user agrees, opens its address. The steps run in order on the calling thread:
 * address, download, parsing, question, browser; a step that yields nothing ends the check without
 * a message. Network, dialog and browser are reached through UpdateHooks, so the decision does not
 * depend on them.
 */
#include "gui/app/update_check.hpp"

#include "common/text_util.hpp"
#include "database/http_fetch.hpp"
#include "gui/app/version.hpp"
#include "platform/dialogs.hpp"
#include "platform/sys.hpp"

#include <cstdlib>
#include <vector>

namespace orvalis {

namespace {

// Digits with an optional leading '+', within 32 bits.
std::optional<uint32_t> read_part(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit sum cannot wrap; "4294967296" is refused at its last digit.
        if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

std::optional<Version3> read_version(std::string_view middle) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    while (true) {
        // Empty pieces are kept, so "18..1" yields three parts and fails in read_part, while
        // "18.2" fails on the count.
        const size_t dot = middle.find('.', from);
        parts.push_back(middle.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    if (parts.size() != 3) return std::nullopt;
    const auto a = read_part(parts[0]), b = read_part(parts[1]), c = read_part(parts[2]);
    if (!a || !b || !c) return std::nullopt;
    return Version3{*a, *b, *c};
}

std::string version_string(Version3 v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

} // namespace

std::optional<InstallerOffer> newest_installer(std::string_view listing, Version3 running) {
    const std::string_view prefix = kInstallerPrefix;
    Version3 best = running;
    size_t pos = 0;
    while (true) {
        const size_t at = listing.find(prefix, pos);
        if (at == std::string_view::npos) break;
        // The search resumes just after the prefix, not after ".exe": when
        // "setup_orvalis_v18.3.0.zip" precedes "setup_orvalis_v18.2.0.exe", the first middle runs
        // into the second name and is refused, yet 18.2.0 is still found.
        pos = at + prefix.size();
        const size_t exe = listing.find(".exe", pos);
        if (exe == std::string_view::npos) continue;
        if (const auto v = read_version(listing.substr(pos, exe - pos)); v && *v > best) best = *v;
    }
    // best starts at running and changes only for a strictly greater version, so equality means
    // nothing newer was listed.
    if (best == running) return std::nullopt;
    return InstallerOffer{best, std::string(prefix) + version_string(best) + ".exe"};
}

std::optional<std::string> update_directory_url() {
    const char *env = std::getenv(kUpdateUrlVariable);
    std::string url = env ? env : kDefaultUpdateUrl;
    if (url.empty()) return std::nullopt;
    // check_for_update appends the file name directly, so the slash must be there; back() needs
    // the non-empty string ensured above.
    if (url.back() != '/') url += '/';
    return url;
}

std::string update_offer_text(Version3 v) {
    return "Une version plus récente (" + version_string(v) +
           ") de l'application est disponible sur le serveur.\n\nVoulez-vous ouvrir votre navigateur pour la "
           "télécharger ?";
}

std::optional<std::string> fetch_update_listing(const std::string &url) {
    HttpLimits limits;
    limits.total_timeout_ms = kUpdateTimeoutMs;
    limits.max_body_bytes = kUpdateBodyLimit;
    auto r = http_get(url, limits);
    if (auto *body = std::get_if<std::string>(&r)) return std::move(*body);
    return std::nullopt;
}

// Each hook must be set, since calling an empty std::function throws.
void check_for_update(const std::string &directory_url, const UpdateHooks &hooks) {
    const auto body = hooks.fetch(directory_url);
    if (!body) return;
    const auto offer = newest_installer(utf8_lossy(*body), {kVersionMajor, kVersionMinor, kVersionPatch});
    if (!offer) return;
    if (!hooks.ask("Mise à jour disponible", update_offer_text(offer->version))) return;
    (void)hooks.open(directory_url + offer->file_name);
}

void check_for_update() {
    const auto url = update_directory_url();
    if (!url) return;
    UpdateHooks hooks;
    hooks.fetch = fetch_update_listing;
    hooks.ask = [](const std::string &title, const std::string &text) { return plat::yes_no_dialog(title, text); };
    hooks.open = [](const std::string &u) { return plat::open_url(u); };
    check_for_update(*url, hooks);
}

} // namespace orvalis
