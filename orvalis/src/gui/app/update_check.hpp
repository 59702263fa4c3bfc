#pragma once
// The start-up look for a newer installer in the download directory's
// listing, offered once in a Yes/No box and opened in the browser.
#include "platform/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvalis {

struct Version3 {
    uint32_t major = 0, minor = 0, patch = 0;
    friend auto operator<=>(const Version3 &, const Version3 &) = default;
};

struct InstallerOffer {
    Version3 version;
    std::string file_name; // rebuilt from the numbers
};

inline constexpr const char *kInstallerPrefix = "setup_orvalis_v";
inline constexpr const char *kUpdateUrlVariable = "ORVALIS_UPDATE_URL";
inline constexpr const char *kDefaultUpdateUrl = "https://www.mervane.fr/download/Files/Icom%207300/";
inline constexpr size_t kUpdateBodyLimit = 10u << 20;
inline constexpr long kUpdateTimeoutMs = 3000;

// Every "setup_orvalis_v{a}.{b}.{c}.exe" of the listing; the greatest version
// above running, none when there is no newer one.
std::optional<InstallerOffer> newest_installer(std::string_view listing, Version3 running);

// The directory to look in: ORVALIS_UPDATE_URL when set (empty: none), else
// the built-in address. Ends with a '/'.
std::optional<std::string> update_directory_url();

std::string update_offer_text(Version3 v);

struct UpdateHooks {
    // The listing, or nothing on any failure (status, time-out, size).
    std::function<std::optional<std::string>(const std::string &url)> fetch;
    std::function<bool(const std::string &title, const std::string &text)> ask;
    std::function<plat::Status(const std::string &url)> open;
};
// The listing over HTTP(S) with the 3 s and 10 MiB limits; none on any failure.
std::optional<std::string> fetch_update_listing(const std::string &url);

// Silent on every failure; opens the installer's address only on Yes.
void check_for_update(const std::string &directory_url, const UpdateHooks &hooks);
// With HTTPS (3 s, 10 MiB), the platform's Yes/No box and browser.
void check_for_update();

} // namespace orvalis
