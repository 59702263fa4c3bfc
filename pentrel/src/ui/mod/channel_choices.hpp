#pragma once
// The choice lists of the channel records (memory channels and band stacking
// registers): mode, filter and tone mode. A value outside the list (typed
// into a .set file by hand) shows the list's first face.
#include "ui/mod/widgets.hpp"

namespace pentrel::ui {

extern const ChoiceTexts kModeChoices;     // 0 LSB .. 7 RTTY-R
extern const ChoiceTexts kFilterChoices;   // 1 FIL1, 2 FIL2, 3 FIL3
extern const ChoiceTexts kToneModeChoices; // 0 OFF, 1 TONE, 2 TSQL

} // namespace pentrel::ui
