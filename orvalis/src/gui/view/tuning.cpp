/*
 * Converts between frequencies, digit positions and tuning steps. The dotted text and the large
 * readout share padded_digits and dot_before, so both pad and group alike. Nothing is remembered
 * here: the knob's angle and leftover drag live in the caller's KnobState.
 */
#include "gui/view/tuning.hpp"

#include <cmath>

namespace orvalis {

namespace {
// Must keep the order of kTuningSteps, since step_name uses an index found there.
constexpr std::array<std::string_view, 7> kStepNames{"1 Hz", "10 Hz", "100 Hz", "1 kHz", "10 kHz", "100 kHz", "1 MHz"};

std::string padded_digits(uint64_t hz) {
    const size_t width = hz < 100'000'000 ? 8 : hz < 1'000'000'000 ? 9 : 10;
    std::string d = std::to_string(hz);
    if (d.size() < width) d.insert(0, width - d.size(), '0');
    return d;
}

// Dots stand three, six and nine digits from the right.
bool dot_before(size_t n, size_t position) {
    // Also keeps the unsigned subtraction below from wrapping.
    if (position == 0 || position >= n) return false;
    const size_t from_right = n - position;
    return from_right == 3 || from_right == 6 || from_right == 9;
}
} // namespace

std::string_view step_name(uint64_t step) {
    if (auto i = step_index(step)) return kStepNames[*i];
    return "Custom";
}

std::optional<size_t> step_index(uint64_t step) {
    for (size_t i = 0; i < kTuningSteps.size(); ++i)
        if (kTuningSteps[i] == step) return i;
    return std::nullopt;
}

std::string format_frequency_digits(uint64_t hz) {
    const std::string d = padded_digits(hz);
    std::string out;
    out.reserve(d.size() + 3);
    for (size_t i = 0; i < d.size(); ++i) {
        if (dot_before(d.size(), i)) out.push_back('.');
        out.push_back(d[i]);
    }
    return out;
}

bool ReadoutDigits::point_before(size_t position) const {
    return dot_before(digits.size(), position);
}

ReadoutDigits readout_digits(uint64_t hz, uint64_t step) {
    ReadoutDigits r;
    r.digits = padded_digits(hz);
    const double lg = step > 0 ? std::log10(static_cast<double>(step)) : 0.0;
    // The nearest power of ten marks the digit: 1000 gives k = 3, position 4 of eight digits. A
    // custom 2500 also gives 3, while 5000 gives 4; a zero step marks the units.
    const long k = (std::isfinite(lg) && lg > 0) ? std::lround(lg) : 0;
    const long pos = static_cast<long>(r.digits.size()) - 1 - k;
    r.step_position = pos >= 0 ? static_cast<int>(pos) : -1;
    return r;
}

uint64_t step_for_digit(size_t n, size_t position) {
    // Position 4 of eight digits has three digits after it: 1000.
    uint64_t s = 1;
    for (size_t i = position + 1; i < n; ++i)
        s *= 10;
    return s;
}

uint64_t step_after_arrows(uint64_t step, bool left, bool right) {
    const auto i = step_index(step);
    if (!i) return step;
    uint64_t out = step;
    if (left && *i + 1 < kTuningSteps.size()) out = kTuningSteps[*i + 1];
    // With both keys down this overrides Left, unless the step is already the smallest.
    if (right && *i > 0) out = kTuningSteps[*i - 1];
    return out;
}

bool step_digit_dark(bool hovered, double gui_seconds) {
    return hovered && static_cast<int64_t>(std::floor(gui_seconds * 4.0)) % 2 == 0;
}

int64_t knob_drag(KnobState &knob, float dx, float dy) {
    const float d = dx - dy;
    if (d == 0) return 0;
    knob.angle += d * 0.05f;
    knob.remainder += d;
    // Truncation works alike both ways: 12 points give 2 steps and keep 2, -7 give -1 and keep -2.
    const auto steps = static_cast<int64_t>(std::trunc(knob.remainder / 5.0f));
    if (steps != 0) knob.remainder -= static_cast<float>(steps) * 5.0f;
    return steps;
}

uint64_t tuned_by(uint64_t frequency, int64_t steps, uint64_t step) {
    // A negative count becomes its value modulo 2^64, so the sum still comes out lower.
    return frequency + static_cast<uint64_t>(steps) * step;
}

} // namespace orvalis
