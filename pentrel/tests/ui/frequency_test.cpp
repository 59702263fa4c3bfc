#include "ui/mod/frequency.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace pentrel::ui {
namespace {

struct Case {
    const char *input;
    std::variant<uint64_t, const char *> expected; // Hz or the error text
};

const Case kCases[] = {
    // Empty and plain numbers: below 100000 MHz, from 100000 on Hz.
    {"", "Entrée vide"},
    {"MHz", "Entrée vide"},
    {"14", 14'000'000ULL},
    {"7", 7'000'000ULL},
    {"99999", 99'999'000'000ULL},
    {"100000", 100'000ULL},
    {"14074000", 14'074'000ULL},
    {"18446744073709551615", 18'446'744'073'709'551'615ULL},
    {"18446744073709551616", "Nombre invalide"},
    {"99999999999999999999", "Nombre invalide"},
    // MHz and a decimal fraction (six digits used, not rounded).
    {"14.074", 14'074'000ULL},
    {"14.0745", 14'074'500ULL},
    {"14.5", 14'500'000ULL},
    {"14.", 14'000'000ULL},
    {"14.0740009", 14'074'000ULL},
    {".", "MHz invalide"},
    {".074", "MHz invalide"},
    // MHz, kHz and Hz groups, weighted and added.
    {"14.074.000", 14'074'000ULL},
    {"14.74.5", 14'074'005ULL},
    {"14.1234.0", 15'234'000ULL},
    {"0.0.0", 0ULL},
    {"14..074", "kHz invalide"},
    {"14.074.", "Hz invalide"},
    {"1.2.3.4", "Format incorrect (ex: 14.074.000 ou 14.074)"},
    // Dropped characters.
    {"14.074 MHz", 14'074'000ULL},
    {"14 074 000", 14'074'000ULL},
    {"-7.1", 7'100'000ULL},
    {"7,074", 7'074'000'000ULL},
    {"１４.074", "MHz invalide"}, // full-width digits are dropped, leaving ".074"
    // The display form reads back to the stored value.
    {"14.074.000 Hz", 14'074'000ULL},
    {"00.136.000 Hz", 136'000ULL},
    // A weighted sum beyond 64 bits is refused, never wrapped; the largest one that fits is taken.
    {"18446744073709.551615", 18'446'744'073'709'551'615ULL},
    {"18446744073710.0", "MHz invalide"},
    {"1.18446744073709551615.0", "MHz invalide"},
};

TEST(FrequencyParser, TableOfTypedTexts) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.input);
        auto r = parse_frequency_mhz_text(c.input);
        if (std::holds_alternative<uint64_t>(c.expected)) {
            ASSERT_TRUE(r.ok()) << r.error().text;
            EXPECT_EQ(r.value(), std::get<uint64_t>(c.expected));
        } else {
            ASSERT_FALSE(r.ok()) << r.value();
            EXPECT_EQ(r.error().text, std::get<const char *>(c.expected));
        }
    }
}

// The display form, and the parser reading it back to the same value.
TEST(FrequencyText, DottedFormReadsBack) {
    const std::pair<uint64_t, const char *> cases[] = {
        {14'074'000, "14.074.000 Hz"}, {7'000'000, "07.000.000 Hz"},  {136'000, "00.136.000 Hz"},
        {0, "00.000.000 Hz"},          {74'800'001, "74.800.001 Hz"}, {1'234'567'890, "1234.567.890 Hz"},
    };
    for (const auto &[hz, text] : cases) {
        EXPECT_EQ(frequency_text(hz), text);
        auto back = parse_frequency_mhz_text(text);
        ASSERT_TRUE(back.ok()) << text;
        EXPECT_EQ(back.value(), hz);
    }
}

} // namespace
} // namespace pentrel::ui
