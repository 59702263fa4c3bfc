#pragma once
// Tuning arithmetic shared by the VFO and scope windows: the step list, the
// dotted frequency digits, the readout's step digit, the arrow-key step
// changes and the rotary knob's drag.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

inline constexpr std::array<uint64_t, 7> kTuningSteps{1, 10, 100, 1'000, 10'000, 100'000, 1'000'000};

// "1 Hz" ... "1 MHz"; any other step is "Custom".
std::string_view step_name(uint64_t step);
// Index in kTuningSteps, or none for a custom step.
std::optional<size_t> step_index(uint64_t step);

// 14.074.000, 07.074.000, 145.500.000, 1.296.000.000: eight digits below
// 100 MHz, nine below 1 GHz, ten (or more) above, dotted in groups of three
// from the right.
std::string format_frequency_digits(uint64_t hz);

// The digits of the large readout and where its dots and step digit are.
struct ReadoutDigits {
    std::string digits;     // zero-padded, no dots
    int step_position = -1; // digit drawn as the step digit; -1 when none
    bool point_before(size_t position) const;
};
ReadoutDigits readout_digits(uint64_t hz, uint64_t step);
// The step that a click on the digit at `position` of an n-digit readout picks.
uint64_t step_for_digit(size_t n, size_t position);

// Left (ten times larger) and Right (ten times smaller) presses of one frame,
// both judged from the step at the start of the frame; a custom step and the
// ends of the list do not move.
uint64_t step_after_arrows(uint64_t step, bool left, bool right);

// The step digit blinks dark in every other quarter second while the pointer
// is over the VFO window.
bool step_digit_dark(bool hovered, double gui_seconds);

// Rotary knob: a drag of (dx, dy) points turns clockwise by dx - dy; every
// 5 points are one tuning step, the rest is kept for the next drag.
struct KnobState {
    float angle = 0;     // radians
    float remainder = 0; // drag points not yet turned into steps
};
// Updates the knob and gives the whole steps to tune (negative: down).
int64_t knob_drag(KnobState &knob, float dx, float dy);

// frequency +/- steps x step in wrapping unsigned arithmetic: set_frequency
// reads a value wrapped below zero as below the lowest frequency.
uint64_t tuned_by(uint64_t frequency, int64_t steps, uint64_t step);

} // namespace orvalis
