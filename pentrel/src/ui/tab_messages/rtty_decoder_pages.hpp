#pragma once
// The three pages of the RTTY decoder sub-tab: tones, decoding functions,
// time stamps and SD log. Editing changes only the record; the sub-tab's
// toolbar exchanges it with the radio.
#include "ui/mod/widgets.hpp"

namespace pentrel::ui {

// Closed faces and lists of the pages' choice boxes. A value from a file
// outside the list shows the fallback and highlights no entry.
extern const ChoiceTexts kTimeStampChoices; // 0 off, 1 local, else UTC
extern const ChoiceTexts kLogFormatChoices; // 1 Baudot frames, else text

} // namespace pentrel::ui
