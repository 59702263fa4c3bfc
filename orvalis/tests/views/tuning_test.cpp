/*
 * Covers the arithmetic behind tuning: grouping the frequency digits, relating a digit to a step
 * size, changing the step with the arrow keys, and turning knob movement into steps. The functions
 * are called directly with plain values. The knob test is the one that carries state from call to
 * call, so the order of its lines matters.
 */
#include "gui/view/tuning.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

// The number is padded to eight digits and split in threes from the right, so 7'074'000 gains a
// leading zero while 100 MHz and above simply grow.
TEST(FrequencyDigits, GroupsByMagnitude) {
    struct Case {
        uint64_t hz;
        const char *text;
    } cases[] = {
        {14'074'000, "14.074.000"},
        {7'074'000, "07.074.000"},
        {30'000, "00.030.000"},
        {99'999'999, "99.999.999"},
        {100'000'000, "100.000.000"},
        {145'500'000, "145.500.000"},
        {999'999'999, "999.999.999"},
        {1'000'000'000, "1.000.000.000"},
        {1'296'000'000, "1.296.000.000"},
        {12'345'678'901, "12.345.678.901"},
        {0, "00.000.000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_frequency_digits(c.hz), c.text) << c.hz;
}

// The step's digit is found at length - 1 - log10(step), with the logarithm rounded: 1'000'000 in
// eight digits gives 8 - 1 - 6 = 1. A step larger than the number has no digit and gives -1. Each
// entry in dots is the index of a digit with a point before it.
TEST(FrequencyDigits, ReadoutDotsAndStepDigit) {
    struct Case {
        uint64_t hz, step;
        const char *digits;
        std::vector<size_t> dots;
        int step_position;
    } cases[] = {
        {14'074'000, 10, "14074000", {2, 5}, 6},
        {14'074'000, 1, "14074000", {2, 5}, 7},
        {14'074'000, 1'000'000, "14074000", {2, 5}, 1},
        {14'074'000, 500, "14074000", {2, 5}, 4}, // custom: log10 500 is nearest to 3
        {14'074'000, 0, "14074000", {2, 5}, 7},   // undefined logarithm counts as 0
        {145'500'000, 1000, "145500000", {3, 6}, 5},
        {1'296'000'000, 100'000, "1296000000", {1, 4, 7}, 4},
        {14'074'000, 1'000'000'000, "14074000", {2, 5}, -1},
    };
    for (const auto &c : cases) {
        const auto r = readout_digits(c.hz, c.step);
        EXPECT_EQ(r.digits, c.digits);
        EXPECT_EQ(r.step_position, c.step_position) << c.hz << " step " << c.step;
        std::vector<size_t> dots;
        for (size_t p = 0; p < r.digits.size(); ++p)
            if (r.point_before(p)) dots.push_back(p);
        EXPECT_EQ(dots, c.dots) << c.hz;
    }
}

// The reverse of step_position: digit p of n stands for 10 to the power n - 1 - p.
TEST(FrequencyDigits, ClickedDigitPicksStep) {
    EXPECT_EQ(step_for_digit(8, 1), 1'000'000u); // second digit of 14.074.000
    EXPECT_EQ(step_for_digit(8, 7), 1u);
    EXPECT_EQ(step_for_digit(8, 0), 10'000'000u);
    EXPECT_EQ(step_for_digit(10, 0), 1'000'000'000u);
}

// Left picks the next larger step and right the next smaller, stopping at 1 MHz and 1 Hz, while a
// custom step such as 500 stays put. With both keys right wins, 100 to 10, unless no smaller step
// exists: at 1 Hz left applies and gives 10.
TEST(TuningSteps, NamesAndArrowKeys) {
    EXPECT_EQ(step_name(1), "1 Hz");
    EXPECT_EQ(step_name(10'000), "10 kHz");
    EXPECT_EQ(step_name(1'000'000), "1 MHz");
    EXPECT_EQ(step_name(500), "Custom");

    struct Case {
        uint64_t step;
        bool left, right;
        uint64_t after;
    } cases[] = {
        {1'000'000, true, false, 1'000'000},
        {1'000'000, false, true, 100'000},
        {1, false, true, 1},
        {1, true, false, 10},
        {100, true, false, 1000},
        {100, false, true, 10},
        {500, true, false, 500},
        {500, false, true, 500},
        {100, true, true, 10},
        {1, true, true, 10},
        {1'000'000, true, true, 100'000},
        {10, false, false, 10},
    };
    for (const auto &c : cases)
        EXPECT_EQ(step_after_arrows(c.step, c.left, c.right), c.after) << c.step << " L" << c.left << " R" << c.right;
}

TEST(TuningSteps, BlinkAlternatesEachQuarterSecondWhileHovered) {
    EXPECT_TRUE(step_digit_dark(true, 0.1));
    EXPECT_FALSE(step_digit_dark(true, 0.3));
    EXPECT_TRUE(step_digit_dark(true, 0.5));
    EXPECT_FALSE(step_digit_dark(false, 0.1));
}

TEST(Knob, DragTurnsIntoStepsAndKeepsTheRest) {
    // Shared by all the calls below: five points of drag make one step, and what is left over
    // waits in remainder. So 12 gives two steps and leaves 2, and 3 more complete the third.
    KnobState k;
    EXPECT_EQ(knob_drag(k, 12, 0), 2);
    EXPECT_NEAR(k.angle, 0.6f, 1e-6);
    EXPECT_FLOAT_EQ(k.remainder, 2);
    EXPECT_EQ(knob_drag(k, 3, 0), 1);
    EXPECT_FLOAT_EQ(k.remainder, 0);
    // Up is clockwise too; left and down turn back.
    EXPECT_EQ(knob_drag(k, 0, -5), 1);
    // Division cuts toward zero, so -7 gives one step back and keeps -2 rather than giving two
    // steps and keeping 3.
    EXPECT_EQ(knob_drag(k, -7, 0), -1);
    EXPECT_FLOAT_EQ(k.remainder, -2);
    EXPECT_EQ(knob_drag(k, 3, 3), 0); // d = 0: nothing moves
    EXPECT_FLOAT_EQ(k.remainder, -2);
}

TEST(Knob, StepsBelowZeroWrapForTheClamp) {
    EXPECT_EQ(tuned_by(14'074'000, 2, 10), 14'074'020u);
    EXPECT_EQ(tuned_by(14'074'000, -3, 1000), 14'071'000u);
    // 30'000 - 100'000 wraps in unsigned arithmetic to 2^64 - 70'000, a huge value that can be
    // told apart from a real frequency.
    EXPECT_GE(tuned_by(30'000, -1, 100'000), 1ull << 63);
}

} // namespace
} // namespace orvalis
