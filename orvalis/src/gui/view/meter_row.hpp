#pragma once
// One meter of the metering window: name and reading on a header line, a
// 60-segment bar below. Draws only.
#include "common/desk_types.hpp"
#include "gui/view/meter_scale.hpp"

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace orvalis {

void meter_bar(std::string_view name, uint8_t value, ImU32 colour, float full_scale, MeterKind kind,
               Theme theme = Theme::Dark);

} // namespace orvalis
