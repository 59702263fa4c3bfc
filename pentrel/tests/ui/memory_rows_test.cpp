// The memory table's rules as plain functions: search, labels, field
// texts, the edits a row makes and the frequency templates.
#include "civ/settings/memory_channels.hpp"
#include "ui/mod/text_case.hpp"
#include "ui/tab_memories/memory_rows.hpp"
#include "ui/tab_memories/templates.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pentrel::ui {
namespace {

// Checks the memory table's plain functions on records built in memory, with no window and no
// radio. Search text goes through this helper, which lower-cases it, asks for the matching indices
// and turns them into channel numbers, so expectations read as channels, not positions. The edit
// tests write through the setters and read the record back, looking at clamping and at the side
// effects one field has on another. The template tests apply several templates in turn to one
// list, so later expectations depend on what earlier ones left there.
std::vector<uint16_t> shown_channels(const std::vector<MemoryChannel> &memories, std::string_view typed) {
    std::vector<uint16_t> channels;
    for (size_t i : filter_memories(memories, lower_case(typed)))
        channels.push_back(memories[i].Channel);
    return channels;
}

// The whole table in order: 1 to 99 are the numbered channels, 100 and 101 the two labelled P1 and
// P2.
std::vector<uint16_t> all_channels() {
    std::vector<uint16_t> v;
    for (uint16_t c = 1; c <= 101; ++c)
        v.push_back(c);
    return v;
}

TEST(MemoryRows, SearchOverLabelNameModeAndFrequency) {
    // Index and channel differ by one: memories[6] is channel 7, memories[9] channel 10 and
    // memories[20] channel 21. These edits come before the expected lists are built, because the
    // USB list below is read from the edited modes.
    std::vector<MemoryChannel> memories = default_memories();
    memories[6].FrequencyHz = 7'074'000; // 07
    memories[6].Mode = 3;
    memories[9].Name = "Relais Été";
    memories[9].FrequencyHz = 14'074'000;
    memories[20].Mode = 5;
    memories[20].Name = "FM 2M";

    // Gathered from the records instead of written out, so it follows the default modes. Channels
    // 7 and 21 drop out, as their modes were just changed to 3 and 5.
    std::vector<uint16_t> usb;
    for (const MemoryChannel &m : memories)
        if (m.Mode == 1) usb.push_back(m.Channel);
    // "07": channel 7 by its label, 10 by 14.074.000 Hz, P1 and P2 by 07.000.000 Hz and 07.200.000 Hz.
    const std::vector<uint16_t> sevens{7, 10, 100, 101};

    struct Case {
        const char *typed;
        std::vector<uint16_t> channels;
    } cases[] = {
        {"", all_channels()},
        {"p1", {100}},
        {"P1", {100}},
        {"074", {7, 10}},        // 07.074.000 Hz and 7074000, 14.074.000 Hz
        {"7074000", {7}},        // the digits
        {"14.074.000 HZ", {10}}, // the display text, any case
        {"usb", usb},
        {"hz", all_channels()},
        {"07", sevens},
        {"relais été", {10}},
        {"RELAIS ÉTÉ", {10}}, // lower-cased beyond ASCII
        {"fm", {21}},         // by mode and by name
        {"cw", {7}},
        {"nothing like it", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(shown_channels(memories, c.typed), c.channels);
    }
    // The search changes no record.
    const auto before = memories;
    shown_channels(memories, "usb");
    EXPECT_EQ(memories, before);
}

TEST(MemoryRows, LabelsAndFieldTexts) {
    // Both sides of each change of form: one digit gains a leading zero, 99 is the last plain
    // number, and 100 starts the P labels.
    const std::pair<uint16_t, const char *> labels[] = {{1, "01"}, {9, "09"}, {99, "99"}, {100, "P1"}, {101, "P2"}};
    for (const auto &[channel, text] : labels)
        EXPECT_EQ(memory_channel_label(channel), text);

    // Tones are stored in tenths of a hertz, so 885 reads 88.5 Hz and a whole value such as 670
    // keeps its ".0".
    EXPECT_EQ(tone_text(885), "88.5 Hz");
    EXPECT_EQ(tone_text(670), "67.0 Hz");
    EXPECT_EQ(tone_text(2541), "254.1 Hz");
    EXPECT_STREQ(filter_text(3), "FIL3");
    // A stored value with no text of its own falls back to a default instead of failing: filter 0
    // reads FIL1, and duplex 3 and tone mode 9 read OFF.
    EXPECT_STREQ(filter_text(0), "FIL1");
    EXPECT_STREQ(duplex_text(1), "-DUP (Relais -)");
    EXPECT_STREQ(duplex_text(2), "+DUP (Relais + / Split)");
    EXPECT_STREQ(duplex_text(3), "OFF");
    EXPECT_STREQ(tone_mode_text(2), "TSQL");
    EXPECT_STREQ(tone_mode_text(9), "OFF");

    // The argument is in MHz and the text is grouped down to the hertz, with the MHz part padded
    // to two digits.
    EXPECT_EQ(format_frequency(14.074), "14.074.000 Hz");
    EXPECT_EQ(format_frequency(0.0), "00.000.000 Hz");
    EXPECT_EQ(format_frequency(7.0000004), "07.000.000 Hz"); // rounded to the Hz
    EXPECT_EQ(format_offset(600), "600 kHz");
}

TEST(MemoryRows, TypedFieldTexts) {
    // A small number is taken as MHz and a long run of digits as Hz, so 14.074 and 14074000 give
    // the same value. 7074 stays 7074 MHz: parsing does not apply the radio's range, the setter
    // does.
    const std::pair<const char *, std::optional<double>> frequencies[] = {
        {"14.074", 14.074}, {"14074000", 14.074}, {"14.074.000 Hz", 14.074},
        {"7074", 7074.0},   {"", std::nullopt},   {"1.2.3.4", std::nullopt}};
    for (const auto &[text, mhz] : frequencies) {
        SCOPED_TRACE(text);
        const auto v = parse_frequency_text(text);
        // Once both sides agree on having a value, testing one is enough before reading both.
        ASSERT_EQ(v.has_value(), mhz.has_value());
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *mhz);
        }
    }
    // The unit is optional, in any case and with spaces around, but a number must be there and no
    // other unit passes. A negative offset parses; it is set_offset_khz that brings it up to zero.
    // "6OO" holds two letters O, so it is refused whole, not read as 6.
    const std::pair<const char *, std::optional<double>> offsets[] = {
        {"600", 600.0},     {" 600 kHz ", 600.0},  {"1600KHZ", 1600.0},   {"-5", -5.0},
        {"", std::nullopt}, {"kHz", std::nullopt}, {"6OO", std::nullopt}, {"600 MHz", std::nullopt}};
    for (const auto &[text, khz] : offsets) {
        SCOPED_TRACE(text);
        const auto v = parse_offset_text(text);
        ASSERT_EQ(v.has_value(), khz.has_value());
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *khz);
        }
    }
}

TEST(MemoryRows, FieldEditsKeepTheirRanges) {
    MemoryChannel m;
    m.IsEmpty = 1;
    // 14.0740004 MHz is 14,074,000.4 Hz, stored as the nearest whole hertz.
    set_frequency_mhz(m, 14.0740004);
    EXPECT_EQ(m.FrequencyHz, 14'074'000u);
    EXPECT_EQ(m.IsEmpty, 0); // a frequency given makes it a channel again
    // Out-of-range frequencies are pulled to the nearest limit, not refused: 74.8 MHz at the top
    // and 30 kHz at the bottom. Zero therefore does not mark a channel as empty.
    set_frequency_mhz(m, 7074.0);
    EXPECT_EQ(m.FrequencyHz, 74'800'000u);
    set_frequency_mhz(m, 0.0);
    EXPECT_EQ(m.FrequencyHz, 30'000u);

    set_offset_khz(m, 600);
    EXPECT_EQ(m.OffsetHz, 600'000u);
    // The stored offset has no sign, so a negative value must be stopped at 0 before it is
    // converted.
    set_offset_khz(m, -5);
    EXPECT_EQ(m.OffsetHz, 0u);
    // 250,000 kHz would be 250 MHz; the offset stops at 100 MHz.
    set_offset_khz(m, 250'000);
    EXPECT_EQ(m.OffsetHz, 100'000'000u);

    // Going from one shift direction to the other keeps the offset, while turning duplex off
    // clears it, so a simplex channel carries no leftover shift.
    m.Duplex = 1;
    m.OffsetHz = 600'000;
    set_duplex(m, 2);
    EXPECT_EQ(m.OffsetHz, 600'000u);
    set_duplex(m, 0);
    EXPECT_EQ(m.Duplex, 0);
    EXPECT_EQ(m.OffsetHz, 0u);
}

// Duplex 1 subtracts the offset, 2 adds it, and other values transmit on the receive frequency,
// even with an offset stored. In the fourth case 50,000 - 600,000 would wrap round in unsigned
// arithmetic, so the result is held at 0.
TEST(MemoryRows, TransmitFrequency) {
    struct Case {
        uint8_t duplex;
        uint64_t rx, offset, tx;
    } cases[] = {
        {1, 29'620'000, 100'000, 29'520'000}, {2, 29'620'000, 100'000, 29'720'000},
        {0, 29'620'000, 100'000, 29'620'000}, {1, 50'000, 600'000, 0},
        {7, 14'000'000, 600'000, 14'000'000},
    };
    for (const Case &c : cases) {
        MemoryChannel m;
        m.Duplex = c.duplex;
        m.FrequencyHz = c.rx;
        m.OffsetHz = c.offset;
        EXPECT_EQ(transmit_frequency(m), c.tx) << int(c.duplex) << " " << c.rx;
    }
}

// The limit is ten characters whatever their size in UTF-8: an accented letter takes two bytes and
// the radio emoji four. "Relais Été" is exactly ten characters in twelve bytes, so it stays whole.
TEST(MemoryRows, NameLimitCountsCharacters) {
    const std::pair<const char *, const char *> cases[] = {
        {"ABCDEFGHIJKL", "ABCDEFGHIJ"}, {"ÉÉÉÉÉÉÉÉÉÉÉÉ", "ÉÉÉÉÉÉÉÉÉÉ"}, {"Relais Été", "Relais Été"}, {"", ""},
        {"📻📻📻📻📻📻📻📻📻📻📻", "📻📻📻📻📻📻📻📻📻📻"},
    };
    for (const auto &[typed, kept] : cases) {
        std::string name = typed;
        // limit_name cuts the string in place and returns whether it cut anything, so the expected
        // result is worked out from the untouched typed text.
        EXPECT_EQ(limit_name(name), std::string(typed) != kept) << typed;
        EXPECT_EQ(name, kept);
    }
}

TEST(MemoryRows, CtcssCellFollowsTheToneMode) {
    MemoryChannel m;
    m.ToneHz = 885;
    m.TSqlHz = 1000;
    // The result points into the record itself, so an edit through it lands in the field the tone
    // mode uses. Null means that no tone applies.
    EXPECT_EQ(ctcss_field(m), nullptr);
    m.ToneMode = 1;
    EXPECT_EQ(ctcss_field(m), &m.ToneHz);
    m.ToneMode = 2;
    EXPECT_EQ(ctcss_field(m), &m.TSqlHz);
}

// Finds a template by its exact button text. A renamed button makes this throw, which fails the
// test instead of applying some other template.
const MemoryTemplate &template_named(std::string_view button) {
    for (const MemoryTemplate &t : memory_templates())
        if (button == t.button) return t;
    throw std::runtime_error("no template");
}

TEST(MemoryTemplates, RowsSetTheirFieldsAndLeaveTheRest) {
    std::vector<MemoryChannel> m = default_memories();
    // Marks every channel with values the templates do not set, so that a template resetting a
    // whole record would show up below.
    for (MemoryChannel &c : m) {
        c.TSqlHz = 1318;
        c.Skip = 1;
    }
    m[19].IsEmpty = 1;

    apply_memory_template(m, template_named("📡 Répéteurs FM 10m/6m/4m"));
    const MemoryChannel &r = m[19]; // channel 20
    EXPECT_EQ(r.Name, "Rpt 10m R1");
    EXPECT_EQ(r.FrequencyHz, 29'620'000u);
    EXPECT_EQ(r.OffsetHz, 100'000u);
    EXPECT_EQ(r.Duplex, 1);
    EXPECT_EQ(r.ToneHz, 885);
    EXPECT_EQ(r.ToneMode, 1);
    EXPECT_EQ(r.Mode, 5);
    EXPECT_EQ(r.IsEmpty, 0);
    EXPECT_EQ(r.TSqlHz, 1318); // never touched
    EXPECT_EQ(r.Skip, 1);
    EXPECT_EQ(m[27].OffsetHz, 1'600'000u); // channel 28
    EXPECT_EQ(m[28].Name, "");             // channel 29 is not in it

    // These two templates both write channel 4, and their order matters: the first sets DataMode
    // to 1, so the 0 read after the second proves that it writes the field instead of leaving it.
    apply_memory_template(m, template_named("⚡ FT8 / Modes Digitaux"));
    EXPECT_EQ(m[3].Name, "40m FT8");
    EXPECT_EQ(m[3].DataMode, 1);
    apply_memory_template(m, template_named("📻 Appels IARU HF (SSB/CW)"));
    EXPECT_EQ(m[3].Name, "40m Call");
    EXPECT_EQ(m[3].Mode, 0);
    EXPECT_EQ(m[3].DataMode, 0); // cleared again
    EXPECT_EQ(m[12].Name, "6m Call");
    EXPECT_EQ(m[13].FrequencyHz, 70'200'000u);

    apply_memory_template(m, template_named("🎯 Balises NCDXF / IARU"));
    EXPECT_EQ(m[29].Filter, 2);
    EXPECT_EQ(m[29].Mode, 3);
    EXPECT_EQ(m[34].FrequencyHz, 50'000'000u);
    for (const MemoryTemplate &t : memory_templates())
        EXPECT_EQ(t.filter, std::string_view(t.button) == "🎯 Balises NCDXF / IARU" ? 2 : 1) << t.button;

    // A list without the template's channels is left alone.
    std::vector<MemoryChannel> few(2);
    few[0].Channel = 50;
    few[1].Channel = 51;
    const auto before = few;
    apply_memory_template(few, template_named("📻 Appels IARU HF (SSB/CW)"));
    EXPECT_EQ(few, before);
}

} // namespace
} // namespace pentrel::ui
