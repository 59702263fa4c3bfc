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

// Paints the entry into a row the caller has opened; the message wraps at
// `width` points from the row's left edge (the list's width), or not at all
// for a width of 0.
void journal_row_painter(const LogEntry &entry, float width = 0.0f);
// Height of a row of one line, without the spacing after it.
float journal_row_height();
// Height of the entry's row in a list `width` points wide, its message wrapped.
float journal_row_height(const LogEntry &entry, float width);

} // namespace pentrel::ui
