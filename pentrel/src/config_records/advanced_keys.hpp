#pragma once
// The set-mode keys of AdvancedSettings as one table, in the order of the
// .set section: key text, kind of value, and the field it names.
#include "config_records/records.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace pentrel {

enum class FieldKind : uint8_t { I8, U8, U16, U32, I32, Flag };

struct AdvancedKey {
    const char *key;
    FieldKind kind;
    std::variant<int8_t AdvancedSettings::*, uint8_t AdvancedSettings::*, uint16_t AdvancedSettings::*,
                 uint32_t AdvancedSettings::*, int32_t AdvancedSettings::*>
        field;
};

std::span<const AdvancedKey> advanced_keys();
// Byte-for-byte match; nullptr for an unknown key.
const AdvancedKey *find_advanced_key(std::string_view key);

int64_t advanced_value(const AdvancedSettings &s, const AdvancedKey &k);
// Stores v into the field; the caller has checked that it fits the kind.
void set_advanced_value(AdvancedSettings &s, const AdvancedKey &k, int64_t v);

} // namespace pentrel
