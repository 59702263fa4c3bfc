/*
 * Pins down the text helpers at their edges: white space and UTF-8 repair, decimal parsing with
 * conversion to hertz, and integer parsing within caller-given bounds. The parsers take the whole
 * text or nothing, so stray blanks and trailing characters give nullopt, while the hertz
 * conversion and the arithmetic helpers clamp instead of failing.
 */
#include "common/text_util.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orvalis {
namespace {

TEST(TextUtil, TrimAndUtf8) {
    EXPECT_EQ(trim_ws(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim_ws("\xC2\xA0Radio\xE2\x80\x83"), "Radio") << "no-break and em spaces are white space";
    EXPECT_EQ(trim_ws("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(trim_ws("  "), "");

    EXPECT_TRUE(is_valid_utf8("⏰ ok é"));
    // In order: a lead byte without its continuation, an overlong form of NUL, a surrogate, a
    // value above U+10FFFF, and a three-byte sequence cut short.
    for (const char *bad : {"\xE9", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    // One replacement character per maximal invalid piece.
    EXPECT_EQ(utf8_lossy("a\xE9z"), "a\xEF\xBF\xBDz");
    // E2 82 is a valid start of a three-byte sequence, so both bytes together become one
    // replacement character.
    EXPECT_EQ(utf8_lossy("\xE2\x82z"), "\xEF\xBF\xBDz");
    // F0 may not be followed by 80, so no two of these bytes form a valid start and each is
    // replaced by itself.
    EXPECT_EQ(utf8_lossy("\xF0\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("ok"), "ok");
}

TEST(TextUtil, DecimalNumbersAndKilohertz) {
    struct Case {
        const char *text;
        std::optional<double> value;
    };
    for (const auto &c : std::vector<Case>{{"6070", 6070.0},
                                           {"7325.5", 7325.5},
                                           {"+5", 5.0},
                                           {"-2", -2.0},
                                           {".5", 0.5},
                                           {"5.", 5.0},
                                           {"1e3", 1000.0},
                                           {" 6070", std::nullopt},
                                           {"6070 ", std::nullopt},
                                           {"", std::nullopt},
                                           {"abc", std::nullopt},
                                           {"1,5", std::nullopt},
                                           {"--1", std::nullopt},
                                           {"0x10", std::nullopt}})
        EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
    // Out-of-range magnitudes are still numbers: too large gives infinity, too small gives zero.
    // NaN needs its own check because it never equals itself.
    EXPECT_TRUE(std::isinf(*parse_decimal("1e999")));
    EXPECT_TRUE(std::isnan(*parse_decimal("NaN")));
    EXPECT_EQ(*parse_decimal("1e-999"), 0.0);

    EXPECT_EQ(khz_to_hz(6070), 6070000u);
    // 14070.001 has no exact binary form, so its product with 1000 can land just under the whole
    // number.
    EXPECT_EQ(khz_to_hz(14070.001), 14070001u) << "rounded, not truncated";
    EXPECT_EQ(khz_to_hz(6.07), 6070u);
    EXPECT_EQ(khz_to_hz(-1), 0u);
    EXPECT_EQ(khz_to_hz(std::nan("")), 0u);
    EXPECT_EQ(khz_to_hz(1e30), UINT64_MAX);
    EXPECT_EQ(saturating_sub(1000, 2000), 0u);
    // Plain unsigned addition would wrap round to 1994 here.
    EXPECT_EQ(saturating_add(UINT64_MAX - 5, 2000), UINT64_MAX);
}

TEST(TextUtil, StoredIntegers) {
    const struct {
        const char *text;
        std::optional<int64_t> int32; // read in [-2^31, 2^31 - 1]
        std::optional<uint64_t> u8;
    } cases[] = {
        {"0", 0, 0},
        {"+7", 7, 7},
        {"-1", -1, std::nullopt},
        {"255", 255, 255},
        {"256", 256, std::nullopt},
        {"-0", 0, std::nullopt},
        {"2147483647", 2147483647, std::nullopt},
        {"2147483648", std::nullopt, std::nullopt},
        {"-2147483648", -2147483648LL, std::nullopt},
        {"-2147483649", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"-+1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
    };
    // Each text goes through both parsers: "256" fits the signed range but exceeds 255, and "-0"
    // is a signed zero while the unsigned parser takes no minus sign, though it accepts a plus.
    for (const auto &c : cases) {
        EXPECT_EQ(parse_signed(c.text, INT32_MIN, INT32_MAX), c.int32) << c.text;
        EXPECT_EQ(parse_unsigned(c.text, 255), c.u8) << c.text;
    }
    // The magnitude of INT64_MIN is one more than INT64_MAX, so a parser that read the digits as a
    // positive int64_t and then negated them would overflow.
    EXPECT_EQ(parse_signed("-9223372036854775808", INT64_MIN, INT64_MAX), INT64_MIN);
    EXPECT_EQ(parse_signed("9223372036854775807", INT64_MIN, INT64_MAX), INT64_MAX);
    EXPECT_EQ(parse_signed("9223372036854775808", INT64_MIN, INT64_MAX), std::nullopt);
    EXPECT_EQ(parse_unsigned("18446744073709551615", UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(parse_unsigned("18446744073709551616", UINT64_MAX), std::nullopt);
}

} // namespace
} // namespace orvalis
