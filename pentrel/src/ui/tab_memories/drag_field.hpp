#pragma once
// A number field that drags and takes typed text, with the program's own
// display text and parser: dragging moves the value by `speed` per point of
// pointer movement within [min, max]; a click without a drag opens a text
// field holding the display text, read when it loses the focus or on Enter
// (Escape keeps the value). A text the parser refuses changes nothing.
#include <optional>
#include <string>
#include <string_view>

namespace pentrel::ui {

struct DragSpec {
    double speed;
    double min, max;
    float width;
    // With it, a typed value outside [min, max] is not taken (else it is
    // brought to the nearest bound): the field keeps its value and shows
    // this reason as its tooltip until a value is taken.
    std::string (*refusal)(double value) = nullptr;
};
using DragFormatter = std::string (*)(double value);
using DragParser = std::optional<double> (*)(std::string_view text);

// True on the frame the operator changes the value; `value` then holds it,
// within the range. A stored value outside the range is shown as it is and
// kept until the operator changes it; a `held` reason marks it as refused.
bool drag_field(const char *id, double &value, const DragSpec &spec, DragFormatter format, DragParser parse,
                std::string_view held = {});

} // namespace pentrel::ui
