#pragma once
// Text forms of settings values and a reader that applies them with defaults.
#include "comm/messages.hpp"
#include "common/text_util.hpp"
#include "gui/app/settings/settings_store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

std::string flag_text(bool on);
// Shortest plain decimal that reads back as the same float (25 for 25.0).
std::string float_text(float v);

// Present-value parsers; none when the text does not match its form.
// Float: optional sign, fraction and exponent; NaN and infinities are refused.
std::optional<float> parse_float(std::string_view s);

// Reads keys of a SettingsMap by their forms; a missing key or a text that
// does not match takes the default.
class SettingsReader {
public:
    explicit SettingsReader(const SettingsMap &map) : map_(map) {}

    const std::string *find(const std::string &key) const;
    bool has(const std::string &key) const { return find(key) != nullptr; }

    // Exactly "1" is on; any other present text is off.
    bool flag(const std::string &key, bool def) const;
    uint8_t u8(const std::string &key, uint8_t def) const { return static_cast<uint8_t>(unsigned_of(key, def, 0xFF)); }
    uint16_t u16(const std::string &key, uint16_t def) const {
        return static_cast<uint16_t>(unsigned_of(key, def, 0xFFFF));
    }
    uint32_t u32(const std::string &key, uint32_t def) const {
        return static_cast<uint32_t>(unsigned_of(key, def, 0xFFFFFFFFu));
    }
    uint64_t u64(const std::string &key, uint64_t def) const { return unsigned_of(key, def, UINT64_MAX); }
    float f32(const std::string &key, float def) const;
    // Present texts are taken as they are, empty included.
    std::string text(const std::string &key, const std::string &def) const;
    // Missing: def; present: the exact Mode text, else USB.
    Mode mode(const std::string &key, Mode def) const;

private:
    uint64_t unsigned_of(const std::string &key, uint64_t def, uint64_t max) const;
    const SettingsMap &map_;
};

} // namespace orvalis
