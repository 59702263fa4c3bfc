#pragma once
// How one journal line is shown: time, coloured badge of its kind, message.
#include "serial_port/journal.hpp"
#include "ui/mod/style.hpp"

namespace pentrel::ui {

struct KindLook {
    const char *badge;
    Rgb fill;
    Rgb badge_text;
    Rgb message;
};
KindLook kind_look(LogKind kind);

// Paints the entry into a row the caller has opened (one line, no wrapping).
void journal_row_painter(const LogEntry &entry);
// Height of one painted row, without the spacing after it.
float journal_row_height();

} // namespace pentrel::ui
