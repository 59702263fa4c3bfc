/*
 * Holds the tables that pair the stored mode, filter and tone mode values of a channel with their
 * faces.
 */
#include "ui/mod/channel_choices.hpp"

namespace pentrel::ui {
namespace {

// The faces of mode_name, in ModeIndex order.
constexpr Choice kModes[] = {{0, "LSB"},  {1, "USB"}, {2, "AM"},   {3, "CW"},
                             {4, "RTTY"}, {5, "FM"},  {6, "CW-R"}, {7, "RTTY-R"}};
// Filter values start at 1, unlike the other two tables.
constexpr Choice kFilters[] = {{1, "FIL1"}, {2, "FIL2"}, {3, "FIL3"}};
constexpr Choice kToneModes[] = {{0, "OFF"}, {1, "TONE"}, {2, "TSQL"}};

} // namespace

const ChoiceTexts kModeChoices{kModes, "LSB"};
const ChoiceTexts kFilterChoices{kFilters, "FIL1"};
const ChoiceTexts kToneModeChoices{kToneModes, "OFF"};

} // namespace pentrel::ui
