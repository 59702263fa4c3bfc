/*
 * Holds fixed tables of channels and copies a chosen one into the list of memory records. A
 * template joins one row table, which differs per channel, with the settings its rows share: data
 * mode, duplex, filter and an optional tone. A caller takes the templates from memory_templates,
 * draws them and hands the picked one to apply_memory_template, which finds records by channel
 * number and overwrites them in place. The list does not grow, and nothing is sent to the radio
 * here.
 */
#include "ui/tab_memories/templates.hpp"

#include <algorithm>

namespace pentrel::ui {
namespace {

// Same numbering as the mode combo of the memory table, where 0 is LSB, 1 USB, 3 CW and 5 FM.
constexpr ModeIndex kLsb = 0, kUsb = 1, kCw = 3, kFm = 5;

// Names in these tables have at most ten characters, the length the name field keeps after an
// edit. Channels 1 to 12 are also used by the FT8 rows, so applying FT8 after this set replaces
// those and leaves 13 and 14.
constexpr TemplateRow kIaruRows[] = {
    {1, "160m Call", 1'840'000, kLsb, 0},  {2, "80m Call", 3'735'000, kLsb, 0},   {3, "80m QRP", 3'560'000, kCw, 0},
    {4, "40m Call", 7'130'000, kLsb, 0},   {5, "40m QRP", 7'030'000, kCw, 0},     {6, "30m QRP", 10'116'000, kCw, 0},
    {7, "20m Call", 14'285'000, kUsb, 0},  {8, "20m QRP", 14'060'000, kCw, 0},    {9, "17m Call", 18'150'000, kUsb, 0},
    {10, "15m Call", 21'280'000, kUsb, 0}, {11, "12m Call", 24'950'000, kUsb, 0}, {12, "10m Call", 28'500'000, kUsb, 0},
    {13, "6m Call", 50'150'000, kUsb, 0},  {14, "4m Call", 70'200'000, kUsb, 0},
};

constexpr TemplateRow kFt8Rows[] = {
    {1, "160m FT8", 1'840'000, kUsb, 0},  {2, "80m FT8", 3'573'000, kUsb, 0},  {3, "60m FT8", 5'357'000, kUsb, 0},
    {4, "40m FT8", 7'074'000, kUsb, 0},   {5, "30m FT8", 10'136'000, kUsb, 0}, {6, "20m FT8", 14'074'000, kUsb, 0},
    {7, "17m FT8", 18'100'000, kUsb, 0},  {8, "15m FT8", 21'074'000, kUsb, 0}, {9, "12m FT8", 24'915'000, kUsb, 0},
    {10, "10m FT8", 28'074'000, kUsb, 0}, {11, "6m FT8", 50'313'000, kUsb, 0}, {12, "4m FT8", 70'154'000, kUsb, 0},
};

// The last figure is the offset in Hz, used with the template's duplex 1 (-DUP): 29.620 MHz with
// 100,000 Hz pairs with 29.520 MHz.
constexpr TemplateRow kRepeaterRows[] = {
    {20, "Rpt 10m R1", 29'620'000, kFm, 100'000},  {21, "Rpt 10m R2", 29'640'000, kFm, 100'000},
    {22, "Rpt 10m R3", 29'660'000, kFm, 100'000},  {23, "Rpt 10m R4", 29'680'000, kFm, 100'000},
    {24, "Rpt 6m R1", 51'810'000, kFm, 600'000},   {25, "Rpt 6m R2", 51'830'000, kFm, 600'000},
    {26, "Rpt 6m R3", 51'850'000, kFm, 600'000},   {27, "Rpt 4m R1", 70'450'000, kFm, 1'600'000},
    {28, "Rpt 4m R2", 70'475'000, kFm, 1'600'000},
};

constexpr TemplateRow kBeaconRows[] = {
    {30, "Bcn 20m", 14'100'000, kCw, 0}, {31, "Bcn 17m", 18'110'000, kCw, 0}, {32, "Bcn 15m", 21'150'000, kCw, 0},
    {33, "Bcn 12m", 24'930'000, kCw, 0}, {34, "Bcn 10m", 28'200'000, kCw, 0}, {35, "Bcn 6m", 50'000'000, kCw, 0},
};

// After the rows come data mode, duplex, filter and the tone switch. The journal texts name the
// channel range, so they have to follow any change to a table's channel numbers.
const MemoryTemplate kTemplates[] = {
    {"📻 Appels IARU HF (SSB/CW)", "Injecte les fréquences d'appel internationales d'activité SSB et CW de 160m à 10m",
     "Modèle 'Fréquences d'Appel IARU HF' injecté dans les mémoires 01 à 14.", kIaruRows, 0, 0, 1, false},
    {"⚡ FT8 / Modes Digitaux",
     "Injecte toutes les fréquences mondiales FT8 (1.840, 3.573, 7.074, 14.074, 21.074, 28.074, 50.313 MHz en "
     "USB-D)",
     "Modèle 'Fréquences Numériques FT8' injecté dans les mémoires 01 à 12.", kFt8Rows, 1, 0, 1, false},
    {"📡 Répéteurs FM 10m/6m/4m",
     "Configure les fréquences relais FM avec décalage duplex et sous-porteuses CTCSS 88.5 Hz",
     "Modèle 'Répéteurs FM 10m/6m/4m' injecté dans les mémoires 20 à 28.", kRepeaterRows, 0, 1, 1, true},
    {"🎯 Balises NCDXF / IARU",
     "Charge les fréquences du réseau mondial de balises horaires 14.100, 18.110, 21.150, 24.930, 28.200 MHz CW",
     "Modèle 'Balises Mondiales NCDXF' injecté dans les mémoires 30 à 35.", kBeaconRows, 0, 0, 2, false},
};

} // namespace

// The span refers to static storage, so it and the pointers inside the templates stay valid for
// the whole run.
std::span<const MemoryTemplate> memory_templates() {
    return kTemplates;
}

void apply_memory_template(std::vector<MemoryChannel> &memories, const MemoryTemplate &t) {
    for (const TemplateRow &row : t.rows) {
        // Searches by channel number, not by position, so the list may be in any order or have
        // gaps.
        auto it = std::find_if(memories.begin(), memories.end(),
                               [&](const MemoryChannel &m) { return m.Channel == row.channel; });
        if (it == memories.end()) continue;
        it->Name = row.name;
        it->FrequencyHz = row.frequency_hz;
        it->Mode = row.mode;
        // Written for rows with offset 0 as well, so an old repeater offset does not remain on a
        // simplex channel.
        it->OffsetHz = row.offset_hz;
        it->DataMode = t.data_mode;
        it->Duplex = t.duplex;
        it->Filter = t.filter;
        // Makes a previously cleared record live again; otherwise the new values would sit in a
        // channel still treated as empty.
        it->IsEmpty = 0;
        if (t.repeater_tone) {
            // 885 is in tenths of Hz, so 88.5 Hz, and 1 is TONE. Templates without the switch
            // leave the record's tone and tone mode as they were.
            it->ToneHz = 885;
            it->ToneMode = 1;
        }
    }
}

} // namespace pentrel::ui
