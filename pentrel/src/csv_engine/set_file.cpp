/*
 * Writes a RadioConfig as the sectioned .set text and reads such text back. For writing,
 * set_file_text emits the sections through RowWriter, and write_set_file brings them to disk by
 * way of a temporary file. For reading, read_set_file loads the bytes, and read_set_text splits
 * them into lines, follows the quoting and hands each row to apply_row, which changes records
 * already present in a working copy. The caller's configuration is replaced at the very end, after
 * the notes have been drawn from that copy. Both directions share kSections for names, headers and
 * column counts.
 */
#include "csv_engine/set_file.hpp"

#include "civ/settings/band_registers.hpp"
#include "civ/settings/keyer_and_keys.hpp"
#include "civ/settings/memory_channels.hpp"
#include "config_records/advanced_keys.hpp"
#include "config_records/text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace pentrel {
namespace {

constexpr const char *kRule = "# ============================================================================";

// Section names and header rows, in file order.
enum Section : int {
    // The values index kSections, so the two lists must keep the same order. kSectionCount sizes
    // that table and the array of sections found.
    kMetadata,
    kMemories,
    kBandEdges,
    kCwMemories,
    kRttyMemories,
    kVoiceMemories,
    kScopeEdges,
    kPresets,
    kDspFilters,
    kAdvanced,
    kBandStacks,
    kRttyDecoder,
    kKeys,
    kSdRecorder,
    kSectionCount
};

// The header does three jobs: it is written to the file, its commas give the number of cells a row
// needs, and its first name tells a header row from data.
struct SectionInfo {
    const char *name;
    const char *header;
};
// A column added to a header also raises the number of cells demanded of each row, so older files
// with fewer columns would have those rows skipped. The writer's cell order and the indexes in
// apply_row must change along with it.
constexpr std::array<SectionInfo, kSectionCount> kSections{{
    {"[METADATA]", "Callsign,ProfileName,Notes,LastSaved"},
    {"[MEMORIES]", "Channel,Name,FrequencyHz,Mode,Filter,DataMode,Duplex,OffsetHz,ToneMode,ToneHz,TSqlHz,Skip"},
    {"[BAND_EDGES]", "Slot,Enabled,Description,LowerHz,UpperHz"},
    {"[CW_MEMORIES]", "Slot,Name,Text"},
    {"[RTTY_MEMORIES]", "Slot,Text"},
    {"[VOICE_MEMORIES]", "Slot,Title"},
    {"[SCOPE_FIXED_EDGES]", "BandNumber,EdgeIndex,LowerHz,UpperHz"},
    {"[PRESETS_DATA]", "Slot,Name,DataModSource,UsbModLevel,FilterBwHz,AgcSpeed,ForceFlatEq"},
    {"[DSP_FILTERS]", "Mode,Shape,FIL1_Hz,FIL2_Hz,FIL3_Hz"},
    {"[ADVANCED_SETTINGS]", "Key,Value"},
    {"[BAND_STACKING_REGISTERS]",
     "BandCode,StackIndex,FrequencyHz,Mode,DataMode,Filter,ToneMode,RepeaterToneHz,TSqlHz"},
    {"[RTTY_DECODER_SETTINGS]",
     "MarkHz,ShiftHz,KeyingPolarityRev,DecodeUsos,AutoCrLf,TwinPeakFilter,TimeStampMode,SdLogging,LogFormat"},
    {"[KEY_ASSIGNMENTS]", "MicUpKey,MicDownKey,MicSpeed,VoxBehavior,AutoTuneEnabled,MultiDialRole,TunerLongPushBypass"},
    {"[SD_RECORDER_SETTINGS]", "RecMode,RxCondition,FileSplit,PttAutoRec,PrevRecBuffer,PlayerAutoMonitor,ExtraPathRec"},
}};

// Compares the whole text, brackets and case included. An unknown name gives nullopt, and
// read_set_text then ignores the rows under it.
std::optional<Section> section_by_name(std::string_view name) {
    for (int i = 0; i < kSectionCount; ++i)
        if (name == kSections[i].name) return static_cast<Section>(i);
    return std::nullopt;
}

// The cells a section's rows carry: as many as its header row names.
size_t section_cells(Section s) {
    // The header of [BAND_EDGES] has four commas, so its rows need five cells.
    const std::string_view h = kSections[s].header;
    return static_cast<size_t>(std::count(h.begin(), h.end(), ',')) + 1;
}

// The first column name of a section's header row.
std::string_view header_key(Section s) {
    const std::string_view h = kSections[s].header;
    return h.substr(0, h.find(','));
}

// ---- writing ---------------------------------------------------------------

class RowWriter {
public:
    // Keeps a reference, so the string must outlive the writer. set_file_text appends section
    // names to the same string between rows.
    explicit RowWriter(std::string &out) : out_(out) {}
    RowWriter &num(int64_t v) { return cell(std::to_string(v)); }
    RowWriter &unum(uint64_t v) { return cell(std::to_string(v)); }
    // Quotes the text even when it is plain, so commas, line breaks and a leading # in it cannot
    // be taken for structure when read back.
    RowWriter &text(std::string_view t) { return cell("\"" + escape_csv_text(t) + "\""); }
    // Adds no quotes, so it suits fixed words without commas or quotes, such as the bank names and
    // setting keys.
    RowWriter &raw(std::string_view t) { return cell(std::string(t)); }
    void end() {
        out_ += '\n';
        first_ = true;
    }

private:
    // The comma goes before each cell but the first. One after the last cell would read back as an
    // extra empty cell.
    RowWriter &cell(const std::string &c) {
        if (!first_) out_ += ',';
        out_ += c;
        first_ = false;
        return *this;
    }
    std::string &out_;
    bool first_ = true;
};

void write_bank(RowWriter &w, const char *name, const DspFilterBank &b, bool write_shape) {
    // The AM and FM shapes are held but the file always shows 0 for them.
    w.raw(name).unum(write_shape ? b.Shape : 0).unum(b.FIL1_Hz).unum(b.FIL2_Hz).unum(b.FIL3_Hz).end();
}

// ---- reading ---------------------------------------------------------------

using Cells = std::vector<std::string>;

// Integer of type T: digits, an optional leading '+', and '-' for signed T.
template <class T> std::optional<T> parse_int(std::string_view s) {
    // For an unsigned T a leading '-' is not taken off and then fails the digit test, so -1 gives
    // nullopt instead of wrapping to a large number.
    bool negative = false;
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    } else if (!s.empty() && s.front() == '-' && std::is_signed_v<T>) {
        negative = true;
        s.remove_prefix(1);
    }
    // Catches the empty cell as well as a sign with nothing after it.
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned d = static_cast<unsigned>(c - '0');
        // Tests before multiplying, because v * 10 + d could wrap around and look like a small
        // valid number.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    if constexpr (std::is_signed_v<T>) {
        const uint64_t max_pos = static_cast<uint64_t>(std::numeric_limits<T>::max());
        if (negative) {
            // The negative side reaches one further than the positive: for int8_t, -128 passes and
            // -129 does not.
            if (v > max_pos + 1) return std::nullopt;
            return static_cast<T>(-static_cast<int64_t>(v));
        }
        if (v > max_pos) return std::nullopt;
        return static_cast<T>(v);
    } else {
        if (v > std::numeric_limits<T>::max()) return std::nullopt;
        return static_cast<T>(v);
    }
}

template <class T> T number_or(const std::string &s, T fallback) {
    // A number too large for T counts as unreadable and is not clamped: 256 read as uint8_t gives
    // the fallback.
    return parse_int<T>(s).value_or(fallback);
}
// 1 when the cell parses to a value other than 0, else 0.
template <class T> uint8_t on_if_nonzero(const std::string &s) {
    // An unreadable cell counts as off. So does a number that does not fit T: 2 gives 1, but 300
    // read as uint8_t gives 0.
    auto v = parse_int<T>(s);
    return v && *v != 0 ? 1 : 0;
}
// 0 when the cell parses to 0, else 1.
template <class T> uint8_t off_if_zero(const std::string &s) {
    // The mirror of on_if_nonzero: an unreadable cell counts as on. It serves flags whose factory
    // value is 1, so a damaged cell leads back to that value.
    auto v = parse_int<T>(s);
    return v && *v == 0 ? 0 : 1;
}
uint8_t exactly_one(const std::string &s) {
    // Stricter than on_if_nonzero: 2 gives 0 here. It serves two-way choices such as SHARP or
    // SOFT, where 1 names the second one.
    auto v = parse_int<uint8_t>(s);
    return v && *v == 1 ? 1 : 0;
}
// The value when it lies in lo..hi, else the fallback.
uint8_t in_range_or(const std::string &s, unsigned lo, unsigned hi, uint8_t fallback) {
    auto v = parse_int<uint8_t>(s);
    return v && *v >= lo && *v <= hi ? *v : fallback;
}
uint8_t filter_cell(const std::string &s) {
    // Filter 1 is reached through the fallback, so 1, 0, 4 and unreadable text all give 1.
    return in_range_or(s, 2, 3, 1);
}
uint8_t tone_mode_cell(const std::string &s) {
    return in_range_or(s, 1, 2, 0);
}

// The first record whose key the first cell names; nullptr for the header
// row, a cell that is not a key of that width, or a key nobody has.
template <class Key, class R> R *keyed(std::vector<R> &list, const Cells &c, const char *header, Key R::*key) {
    // Reads c[0] unchecked; the callers have tested the cell count first. The pointer stays good
    // during apply_row because no list is resized there. When the file repeats a key, both rows
    // land on the same record and the later one wins.
    if (c[0] == header) return nullptr;
    auto k = parse_int<Key>(c[0]);
    if (!k) return nullptr;
    for (R &r : list)
        if (r.*key == *k) return &r;
    return nullptr;
}

// The records whose frequencies a row set, by address.
using Touched = std::unordered_set<const void *>;

// Where a row is read from, and the mode cells found to name no mode.
struct RowPlace {
    // Counts from 1; for a row that runs over several lines it is the first of them.
    size_t line = 0;
    // Belongs to read_set_text, which passes it on to the caller's notes.
    std::vector<ModeCellNote> &modes;
};

// The mode a cell names, 0 to 7; any other cell leaves `mode` as it was,
// named with the row, so that no mode the file does not give goes to the
// radio unsaid.
void read_mode(const std::string &cell, ModeIndex &mode, Section s, std::string row, const RowPlace &at) {
    // An empty cell and the number 8 both fail here and lead to a note.
    if (auto v = parse_int<uint8_t>(cell); v && *v <= 7) {
        mode = *v;
        return;
    }
    // The last item is the mode that stays in force.
    at.modes.push_back({kSections[s].name, at.line, std::move(row), cell, mode});
}

// Looks up the record first and returns with nothing changed when the key is unknown. After that,
// one bad cell does not stop the row: the field keeps its value or takes a fallback, as each line
// below decides. The file can neither add nor remove records, and cells beyond the expected ones
// are ignored.
void apply_row(Section s, const Cells &c, RadioConfig &cfg, Touched &touched, const RowPlace &at) {
    switch (s) {
    case kMetadata:
        // A full header row has as many cells as a data row, so its first cell is what tells them
        // apart.
        if (c.size() < 4 || c[0] == "Callsign") return;
        cfg.metadata = ConfigMetadata{c[0], c[1], c[2], c[3]};
        return;
    case kMemories: {
        if (c.size() < 12) return;
        MemoryChannel *m = keyed<uint16_t>(cfg.memory_channels, c, "Channel", &MemoryChannel::Channel);
        if (!m) return;
        // Marked even if the frequency cell turns out unreadable, so the frequency that stays in
        // the record is examined for the notes too.
        touched.insert(m);
        m->Name = c[1];
        // Keeps the present frequency rather than falling back to 0, since the next line takes 0
        // to mean an empty channel.
        m->FrequencyHz = number_or<uint64_t>(c[2], m->FrequencyHz);
        // The file has no column for this, so it is worked out again from the frequency on each
        // import.
        m->IsEmpty = m->FrequencyHz == 0 ? 1 : 0;
        read_mode(c[3], m->Mode, s, "Canal " + two_digits(m->Channel), at);
        m->Filter = filter_cell(c[4]);
        m->DataMode = on_if_nonzero<uint8_t>(c[5]);
        m->Duplex = number_or<uint8_t>(c[6], 0);
        m->OffsetHz = number_or<uint64_t>(c[7], 0);
        m->ToneMode = tone_mode_cell(c[8]);
        m->ToneHz = number_or<uint16_t>(c[9], 885);
        m->TSqlHz = number_or<uint16_t>(c[10], 885);
        m->Skip = on_if_nonzero<uint8_t>(c[11]);
        return;
    }
    case kBandEdges: {
        if (c.size() < 5) return;
        BandEdge *e = keyed<uint8_t>(cfg.band_edges, c, "Slot", &BandEdge::Slot);
        if (!e) return;
        touched.insert(e);
        e->Enabled = on_if_nonzero<uint8_t>(c[1]);
        e->Description = c[2];
        // Unlike a memory channel, an edge does not keep its old limit when the cell is
        // unreadable. The 0 stored instead lies outside the radio's range.
        e->LowerHz = number_or<uint64_t>(c[3], 0);
        e->UpperHz = number_or<uint64_t>(c[4], 0);
        return;
    }
    case kCwMemories: {
        if (c.size() < 3) return;
        CwMessage *m = keyed<uint8_t>(cfg.cw_messages, c, "Slot", &CwMessage::Slot);
        if (!m) return;
        // Marks the record for keyer_text_notes; a CW message has no frequency.
        touched.insert(m);
        m->Name = c[1];
        m->Text = c[2];
        return;
    }
    case kRttyMemories: {
        if (c.size() < 2) return;
        if (RttyMessage *m = keyed<uint8_t>(cfg.rtty_messages, c, "Slot", &RttyMessage::Slot)) {
            touched.insert(m);
            m->Text = c[1];
        }
        return;
    }
    case kVoiceMemories: {
        if (c.size() < 2) return;
        // Not added to touched, because neither of the functions that read that set looks at voice
        // messages.
        if (VoiceMessage *m = keyed<uint8_t>(cfg.voice_messages, c, "Slot", &VoiceMessage::Slot)) m->Title = c[1];
        return;
    }
    case kScopeEdges: {
        if (c.size() < 4 || c[0] == "BandNumber") return;
        auto band = parse_int<uint8_t>(c[0]);
        auto index = parse_int<uint64_t>(c[1]);
        // The file counts edges from 1 and the array from 0: edge 3 is Edges[2]. Letting 0 through
        // would wrap the subtraction below and index far outside the array.
        if (!band || !index || *index < 1 || *index > 3) return;
        for (ScopeBand &b : cfg.scope_bands) {
            if (b.BandNumber != *band) continue;
            ScopeEdge &e = b.Edges[*index - 1];
            // The address of the single edge, not of the band: each edge has its own row, and a
            // band may be only partly covered by the file.
            touched.insert(&e);
            e.LowerHz = number_or<uint64_t>(c[2], 0);
            e.UpperHz = number_or<uint64_t>(c[3], 0);
            return;
        }
        return;
    }
    case kPresets: {
        if (c.size() < 7) return;
        DataPreset *p = keyed<uint8_t>(cfg.data_presets, c, "Slot", &DataPreset::Slot);
        if (!p) return;
        p->Name = c[1];
        p->DataModSource = in_range_or(c[2], 0, 4, 2);
        p->UsbModLevel = number_or<uint8_t>(c[3], 50);
        p->FilterBwHz = number_or<uint32_t>(c[4], 3000);
        p->AgcSpeed = number_or<uint8_t>(c[5], 1);
        p->ForceFlatEq = off_if_zero<uint8_t>(c[6]);
        return;
    }
    case kDspFilters: {
        if (c.size() < 5 || c[0] == "Mode") return;
        DspFilterSet &d = cfg.dsp_filters;
        DspFilterBank *bank = c[0] == "SSB"    ? &d.SSB
                              : c[0] == "CW"   ? &d.CW
                              : c[0] == "RTTY" ? &d.RTTY
                              : c[0] == "AM"   ? &d.AM
                              : c[0] == "FM"   ? &d.FM
                                               : nullptr;
        // A name that is none of the five banks leaves all of them as they were.
        if (!bank) return;
        bank->FIL1_Hz = number_or<uint32_t>(c[2], 3000);
        bank->FIL2_Hz = number_or<uint32_t>(c[3], 2400);
        bank->FIL3_Hz = number_or<uint32_t>(c[4], 1800);
        // The file never carries the AM and FM shapes.
        if (bank != &d.AM && bank != &d.FM) bank->Shape = exactly_one(c[1]);
        return;
    }
    case kAdvanced: {
        if (c.size() < 2) return;
        const AdvancedKey *k = find_advanced_key(c[0]);
        if (!k) return;
        // A fresh object holds the factory values through its initialisers. An unreadable value is
        // replaced from here, not left as it was: for CW_Pitch_Hz that means 600.
        const AdvancedSettings factory;
        std::optional<int64_t> v;
        // Parses at the width of the field itself, which meets the demand of set_advanced_value
        // that the number fits. For an I8 field 200 is refused and the factory value used.
        switch (k->kind) {
        case FieldKind::I8: v = parse_int<int8_t>(c[1]); break;
        case FieldKind::U8: v = parse_int<uint8_t>(c[1]); break;
        case FieldKind::U16: v = parse_int<uint16_t>(c[1]); break;
        case FieldKind::U32: v = parse_int<uint32_t>(c[1]); break;
        case FieldKind::I32: v = parse_int<int32_t>(c[1]); break;
        case FieldKind::Flag:
            // Stores 0 or 1 whatever the number, so 7 becomes 1.
            if (auto f = parse_int<uint8_t>(c[1])) v = *f != 0 ? 1 : 0;
            break;
        }
        set_advanced_value(cfg.advanced_settings, *k, v.value_or(advanced_value(factory, *k)));
        return;
    }
    case kBandStacks: {
        if (c.size() < 9 || c[0] == "BandCode") return;
        auto code = parse_int<uint8_t>(c[0]);
        auto index = parse_int<uint8_t>(c[1]);
        // The same rule as for scope edges: the index runs from 1 to 3 in the file and from 0 to 2
        // in the array.
        if (!code || !index || *index < 1 || *index > 3) return;
        for (StackBand &b : cfg.band_stacks) {
            if (b.BandCode != *code) continue;
            StackRegister &r = b.Registers[*index - 1];
            touched.insert(&r);
            // Keeps the register's frequency when the cell is unreadable, as for a memory channel.
            r.FrequencyHz = number_or<uint64_t>(c[2], r.FrequencyHz);
            read_mode(c[3], r.Mode, s, "Bande " + std::to_string(*code) + " Pile " + std::to_string(*index), at);
            r.DataMode = on_if_nonzero<uint8_t>(c[4]);
            r.Filter = filter_cell(c[5]);
            r.ToneMode = tone_mode_cell(c[6]);
            r.RepeaterToneHz = number_or<uint16_t>(c[7], 885);
            r.TSqlHz = number_or<uint16_t>(c[8], 885);
            return;
        }
        return;
    }
    case kRttyDecoder: {
        if (c.size() < 9 || c[0] == "MarkHz") return;
        RttyDecoderSettings &r = cfg.rtty_decoder;
        r.MarkHz = number_or<uint16_t>(c[0], 2125);
        r.ShiftHz = number_or<uint16_t>(c[1], 170);
        r.KeyingPolarityRev = on_if_nonzero<uint8_t>(c[2]);
        r.DecodeUsos = off_if_zero<uint8_t>(c[3]);
        r.AutoCrLf = off_if_zero<uint8_t>(c[4]);
        r.TwinPeakFilter = off_if_zero<uint8_t>(c[5]);
        auto ts = parse_int<uint8_t>(c[6]);
        // Three outcomes: unreadable text gives 2, the factory value; 1 and 2 are kept; and
        // another number, such as 7, gives 0.
        r.TimeStampMode = !ts ? 2 : (*ts == 1 || *ts == 2) ? *ts : 0;
        r.SdLogging = on_if_nonzero<uint8_t>(c[7]);
        r.LogFormat = exactly_one(c[8]);
        return;
    }
    case kKeys: {
        if (c.size() < 7 || c[0] == "MicUpKey") return;
        KeyAssignments &k = cfg.key_assignments;
        // 0 is valid too, but arrives through the fallback, as does a number above 13.
        k.MicUpKey = in_range_or(c[0], 1, 13, 0);
        k.MicDownKey = in_range_or(c[1], 1, 13, 0);
        k.MicSpeed = number_or<uint8_t>(c[2], 1);
        k.VoxBehavior = exactly_one(c[3]);
        k.AutoTuneEnabled = off_if_zero<uint8_t>(c[4]);
        k.MultiDialRole = in_range_or(c[5], 0, 6, 0);
        k.TunerLongPushBypass = off_if_zero<uint8_t>(c[6]);
        return;
    }
    case kSdRecorder: {
        if (c.size() < 7 || c[0] == "RecMode") return;
        SdRecorderSettings &r = cfg.sd_recorder;
        r.RecMode = in_range_or(c[0], 1, 2, 0);
        r.RxCondition = off_if_zero<uint8_t>(c[1]);
        r.FileSplit = off_if_zero<uint8_t>(c[2]);
        r.PttAutoRec = on_if_nonzero<uint8_t>(c[3]);
        r.PrevRecBuffer = off_if_zero<uint8_t>(c[4]);
        r.PlayerAutoMonitor = off_if_zero<uint8_t>(c[5]);
        r.ExtraPathRec = on_if_nonzero<uint8_t>(c[6]);
        return;
    }
    // Not a real section; listed so that the switch covers the whole enumeration.
    case kSectionCount: return;
    }
}

// cells holds at least one entry when it comes from split_cells, even for empty text, so a caller
// may read cells[0] without a test.
struct SplitRow {
    Cells cells;
    bool clean = true; // every closing quote is followed by a comma or the end, as written
};

// Splits at commas following the writer's quoting. Text between a closing
// quote and the next comma is kept in the cell.
SplitRow split_cells(std::string_view t) {
    SplitRow row;
    size_t pos = 0;
    for (;;) {
        std::string cell;
        // A quote opens a quoted cell only as its first character. Later in an unquoted cell it is
        // ordinary text, and scan follows the same rule.
        if (pos < t.size() && t[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < t.size()) {
                if (t[pos] == '"') {
                    // Two quotes in a row stand for one in the text, the reverse of
                    // escape_csv_text. A single one closes the cell.
                    if (pos + 1 < t.size() && t[pos + 1] == '"') {
                        cell += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                cell += t[pos++];
            }
            // The open cell has taken in the rest of the text, commas included, so there is
            // nothing left to split.
            if (!closed) {
                row.cells.push_back(std::move(cell)); // open to the end
                return row;
            }
            // Text such as "ab"cd yields the cell abcd and clears clean. read_set_text takes that
            // as a sign that the lines it joined do not belong together.
            if (pos < t.size() && t[pos] != ',') row.clean = false;
            while (pos < t.size() && t[pos] != ',')
                cell += t[pos++];
        } else {
            size_t comma = t.find(',', pos);
            if (comma == std::string_view::npos) comma = t.size();
            cell.assign(t.substr(pos, comma - pos));
            pos = comma;
        }
        row.cells.push_back(std::move(cell));
        // Here pos is at the end or at a comma. A comma as last character leads to one more turn,
        // which adds an empty last cell.
        if (pos >= t.size()) return row;
        ++pos; // the comma
    }
}

// Where a line leaves the quoting of split_cells: at the start of a cell,
// inside an unquoted cell (or after a closing quote), or inside a quoted cell.
enum class Scan { CellStart, Plain, Quoted };
Scan scan(std::string_view line, Scan state) {
    for (size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        switch (state) {
        case Scan::CellStart: state = ch == '"' ? Scan::Quoted : ch == ',' ? Scan::CellStart : Scan::Plain; break;
        case Scan::Plain:
            if (ch == ',') state = Scan::CellStart;
            break;
        case Scan::Quoted:
            if (ch != '"') break;
            if (i + 1 < line.size() && line[i + 1] == '"')
                ++i; // a doubled quote stays in the text
            else
                state = Scan::Plain;
            break;
        }
    }
    return state;
}

std::vector<std::string_view> physical_lines(std::string_view text) {
    // The results are views into text, which must outlive them. A line feed at the very end adds
    // no empty line after it.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(start, end - start);
        // Drops one CR before a line feed, so both kinds of line ending read alike. Lines of a
        // quoted text are later joined again with a line feed alone.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return lines;
}

// The out-of-range frequencies of the records in `touched`.
std::vector<StrayRow> stray_rows(const RadioConfig &cfg, const Touched &touched) {
    // Walks the configuration, not the file, so the notes come in record order, and a record that
    // several rows set is noted once.
    std::vector<StrayRow> out;
    auto note = [&](const void *record, Section s, const std::string &row, const std::vector<StrayFrequency> &strays) {
        // Records the file did not set are passed over, so a value that was there before the
        // import is not blamed on the file.
        if (!touched.count(record)) return;
        for (const StrayFrequency &f : strays)
            out.push_back({kSections[s].name, row, f});
    };
    for (const MemoryChannel &m : cfg.memory_channels)
        note(&m, kMemories, "Canal " + two_digits(m.Channel), stray_frequencies(m));
    for (const BandEdge &e : cfg.band_edges)
        note(&e, kBandEdges, "Slot " + two_digits(e.Slot), stray_frequencies(e));
    for (const ScopeBand &b : cfg.scope_bands)
        for (size_t i = 0; i < b.Edges.size(); ++i)
            note(&b.Edges[i], kScopeEdges, "Bande " + std::to_string(b.BandNumber) + " Edge " + std::to_string(i + 1),
                 stray_frequencies(b.Edges[i]));
    for (const StackBand &b : cfg.band_stacks)
        for (size_t i = 0; i < b.Registers.size(); ++i)
            note(&b.Registers[i], kBandStacks, "Bande " + std::to_string(b.BandCode) + " Pile " + std::to_string(i + 1),
                 stray_frequencies(b.Registers[i]));
    return out;
}

// The keyer texts of the records in `touched` that the radio would not
// take as written.
std::vector<KeyerTextNote> keyer_text_notes(const RadioConfig &cfg, const Touched &touched) {
    // cfg must be the same object whose records went into touched, because the test compares
    // addresses. An equal copy would match nothing.
    std::vector<KeyerTextNote> out;
    auto note = [&](const void *record, const std::string &memory, const std::string &text) {
        if (!touched.count(record)) return;
        // An empty result means there is nothing to note for this text.
        if (auto how = keyer_text_changes(text)) out.push_back({memory, std::move(*how)});
    };
    for (const CwMessage &m : cfg.cw_messages)
        note(&m, "CW M" + std::to_string(m.Slot), m.Text);
    for (const RttyMessage &m : cfg.rtty_messages)
        note(&m, "RTTY RT" + std::to_string(m.Slot), m.Text);
    return out;
}

// Takes the number as an argument so that a caller can save errno before clean-up calls overwrite
// it.
std::string errno_text(int e) {
    return std::strerror(e);
}

} // namespace

std::string escape_csv_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Line breaks pass through unchanged, which is why a row may span several lines of the
        // file.
        if (c == '"') out += '"';
        out += c;
    }
    return out;
}

std::string set_file_text(const RadioConfig &cfg) {
    std::string out;
    // Room set aside to save regrowth; a longer text still works.
    out.reserve(16384);
    out += kRule;
    out += "\n# IC-7300 Configuration File - Version 10.0.0\n# Généré automatiquement par pentrel\n";
    out += kRule;
    out += "\n\n";
    RowWriter w(out);
    // Writes straight to out, past the RowWriter, so the row before it must have been ended.
    auto open = [&](Section s) {
        out += kSections[s].name;
        out += '\n';
        out += kSections[s].header;
        out += '\n';
    };
    // The blank line is for readers of the file; read_set_text skips it.
    auto close = [&] { out += '\n'; };

    open(kMetadata);
    const ConfigMetadata &md = cfg.metadata;
    w.text(md.Callsign).text(md.ProfileName).text(md.Notes).text(md.LastSaved).end();
    close();

    open(kMemories);
    // The cells must follow the header in kSections and the indexes c[0] to c[11] in apply_row.
    // IsEmpty is left out, as the reader derives it from the frequency.
    for (const MemoryChannel &m : cfg.memory_channels)
        w.unum(m.Channel)
            .text(m.Name)
            .unum(m.FrequencyHz)
            .unum(m.Mode)
            .unum(m.Filter)
            .unum(m.DataMode)
            .unum(m.Duplex)
            .unum(m.OffsetHz)
            .unum(m.ToneMode)
            .unum(m.ToneHz)
            .unum(m.TSqlHz)
            .unum(m.Skip)
            .end();
    close();

    open(kBandEdges);
    for (const BandEdge &e : cfg.band_edges)
        w.unum(e.Slot).unum(e.Enabled).text(e.Description).unum(e.LowerHz).unum(e.UpperHz).end();
    close();

    open(kCwMemories);
    for (const CwMessage &m : cfg.cw_messages)
        w.unum(m.Slot).text(m.Name).text(m.Text).end();
    close();

    open(kRttyMemories);
    for (const RttyMessage &m : cfg.rtty_messages)
        w.unum(m.Slot).text(m.Text).end();
    close();

    open(kVoiceMemories);
    for (const VoiceMessage &m : cfg.voice_messages)
        w.unum(m.Slot).text(m.Title).end();
    close();

    open(kScopeEdges);
    // Three rows per band, keyed by band number and an edge index that counts from 1.
    for (const ScopeBand &b : cfg.scope_bands)
        for (unsigned i = 0; i < b.Edges.size(); ++i)
            w.unum(b.BandNumber).unum(i + 1).unum(b.Edges[i].LowerHz).unum(b.Edges[i].UpperHz).end();
    close();

    open(kPresets);
    for (const DataPreset &p : cfg.data_presets)
        w.unum(p.Slot)
            .text(p.Name)
            .unum(p.DataModSource)
            .unum(p.UsbModLevel)
            .unum(p.FilterBwHz)
            .unum(p.AgcSpeed)
            .unum(p.ForceFlatEq)
            .end();
    close();

    open(kDspFilters);
    const DspFilterSet &d = cfg.dsp_filters;
    // The names must match those apply_row compares with, or the bank would be ignored on reading.
    write_bank(w, "SSB", d.SSB, true);
    write_bank(w, "CW", d.CW, true);
    write_bank(w, "RTTY", d.RTTY, true);
    write_bank(w, "AM", d.AM, false);
    write_bank(w, "FM", d.FM, false);
    close();

    open(kAdvanced);
    // Uses num, not unum, because some of these fields are signed and may be negative.
    for (const AdvancedKey &k : advanced_keys())
        w.raw(k.key).num(advanced_value(cfg.advanced_settings, k)).end();
    close();

    open(kBandStacks);
    // Writes the StackIndex the record holds, whereas the scope edges above are numbered by their
    // position.
    for (const StackBand &b : cfg.band_stacks)
        for (const StackRegister &r : b.Registers)
            w.unum(b.BandCode)
                .unum(r.StackIndex)
                .unum(r.FrequencyHz)
                .unum(r.Mode)
                .unum(r.DataMode)
                .unum(r.Filter)
                .unum(r.ToneMode)
                .unum(r.RepeaterToneHz)
                .unum(r.TSqlHz)
                .end();
    close();

    open(kRttyDecoder);
    const RttyDecoderSettings &rd = cfg.rtty_decoder;
    w.unum(rd.MarkHz)
        .unum(rd.ShiftHz)
        .unum(rd.KeyingPolarityRev)
        .unum(rd.DecodeUsos)
        .unum(rd.AutoCrLf)
        .unum(rd.TwinPeakFilter)
        .unum(rd.TimeStampMode)
        .unum(rd.SdLogging)
        .unum(rd.LogFormat)
        .end();
    close();

    open(kKeys);
    const KeyAssignments &k = cfg.key_assignments;
    w.unum(k.MicUpKey)
        .unum(k.MicDownKey)
        .unum(k.MicSpeed)
        .unum(k.VoxBehavior)
        .unum(k.AutoTuneEnabled)
        .unum(k.MultiDialRole)
        .unum(k.TunerLongPushBypass)
        .end();
    close();

    open(kSdRecorder);
    const SdRecorderSettings &sd = cfg.sd_recorder;
    w.unum(sd.RecMode)
        .unum(sd.RxCondition)
        .unum(sd.FileSplit)
        .unum(sd.PttAutoRec)
        .unum(sd.PrevRecBuffer)
        .unum(sd.PlayerAutoMonitor)
        .unum(sd.ExtraPathRec)
        .end();
    // The last section gets no blank line after it.
    return out;
}

plat::Status write_set_file(const std::string &path, const RadioConfig &config) {
    // The text is complete before a file is created, so the existing file stays untouched while it
    // is being built.
    const std::string text = set_file_text(config);
    std::random_device rd;
    std::string tmp;
    int fd = -1;
    // O_EXCL refuses a name that is already there. Such a clash leads to another random name, up
    // to 16 tries, while a different error, such as a directory without write access, ends the
    // loop at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
        // The suffix is added to the full path, so the temporary file lies in the same directory
        // and the rename below does not have to cross file systems.
        tmp = path + suffix;
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return plat::make_error("Impossible de créer le fichier CSV : " + errno_text(errno));
    // Keep the access rights of the file being replaced.
    struct stat st {};
    // If there is no old file, the new one keeps the rights that the umask left of 0666. A failure
    // to copy the rights does not stop the save. The mask removes the file type bits from st_mode.
    if (::stat(path.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);

    // For errors while fd is still open. The error number comes in as a value because close and
    // unlink may change errno before the message is made.
    auto fail = [&](int e) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return plat::make_error("Impossible d'écrire le fichier CSV : " + errno_text(e));
    };
    size_t off = 0;
    while (off < text.size()) {
        // One call may take only part of the text: if 4096 bytes went out, the next call starts at
        // offset 4096.
        ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno and would otherwise loop for ever, so it is reported as an
        // input/output error.
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        off += static_cast<size_t>(n);
    }
    // Must come before the rename. Otherwise a power cut could leave the final name on a file
    // whose content had not reached the disk.
    if (::fsync(fd) != 0) return fail(errno);
    // Does not go through fail, which would close fd a second time; after a failed close the
    // number may already belong to another file.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return plat::make_error("Impossible d'écrire le fichier CSV : " + errno_text(e));
    }
    // The replacement is a single step: whoever opens path finds either the whole old file or the
    // whole new one. On failure the old file remains and the temporary one is removed.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return plat::make_error("Impossible d'écrire le fichier CSV : " + errno_text(e));
    }
    return {};
}

plat::Status read_set_text(std::string_view text, RadioConfig &config, ImportNotes *notes) {
    // A byte-order mark some editors put at the start would hide the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::vector<std::string_view> lines = physical_lines(text);
    // Checked line by line so that the message can name the line. Splitting first does no harm, as
    // a line feed byte is not part of a longer UTF-8 sequence.
    for (size_t i = 0; i < lines.size(); ++i)
        if (!valid_utf8(lines[i]))
            return plat::make_error("Erreur de lecture de ligne : ligne " + std::to_string(i + 1) +
                                    " : UTF-8 invalide");

    // closing[k]: the first line from k on where a quoted cell open at its
    // start closes (lines.size() when none does).
    std::vector<size_t> closing(lines.size() + 1, lines.size());
    for (size_t k = lines.size(); k-- > 0;)
        closing[k] = scan(lines[k], Scan::Quoted) != Scan::Quoted ? k : closing[k + 1];

    RadioConfig work = config;      // applied only once the whole file has been read
    std::optional<Section> section; // none: rows are ignored
    std::array<bool, kSectionCount> found{};
    Touched touched;
    std::vector<SkippedRow> skipped;
    std::vector<ModeCellNote> modes;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view t = trim(lines[i]);
        // Applies where a row could start. A line beginning with # inside a quoted text has
        // already been taken in by its row and does not get here.
        if (t.empty() || t.front() == '#') continue;
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            // An unknown name clears the section, so its rows are not applied to the section
            // before it.
            section = section_by_name(t);
            if (section) found[*section] = true;
            continue;
        }
        // A quoted cell left open runs on over the following lines, whatever
        // they hold (a text may have a line that reads as a section name).
        // When it never closes, or closes in a way the writer never produces,
        // the row is this one line alone and its open cell runs to its end.
        const size_t line = i + 1;
        // Trimmed at the start alone: blanks at the end may belong to a quoted text that goes on
        // in the next line.
        const std::string_view first = trim_start(lines[i]);
        SplitRow row;
        // The index of the row's last line: i itself when no quote is left open, lines.size() when
        // the open one never closes.
        const size_t last = scan(first, Scan::CellStart) == Scan::Quoted ? closing[i + 1] : i;
        if (last > i && last < lines.size()) {
            std::string logical(first);
            for (size_t k = i + 1; k <= last; ++k) {
                logical += '\n';
                logical.append(lines[k]);
            }
            // Takes off blanks after the closing quote, which would otherwise be added to the last
            // cell and clear clean.
            row = split_cells(trim_end(logical));
        }
        if (last > i && last < lines.size() && row.clean) {
            // The loop's own step then moves past the joined lines, so they are not read again as
            // rows.
            i = last;
        } else {
            // The joined reading is dropped, and the lines after this one are examined on their
            // own in the next turns.
            row = split_cells(trim(lines[i]));
        }
        // Tested after the joining, so that a text under an unknown section is passed over whole,
        // and a line in it that looks like a section name does not open one.
        if (!section) continue;
        const size_t needed = section_cells(*section);
        // For [BAND_EDGES], which needs five cells, a row of three is noted and left out. A short
        // header row is let through without a note, and apply_row drops it by its own cell count.
        if (row.cells.size() < needed && row.cells[0] != header_key(*section)) {
            skipped.push_back({kSections[*section].name, line, row.cells.size(), needed});
            continue;
        }
        apply_row(*section, row.cells, work, touched, RowPlace{line, modes});
    }
    // Without this, a file of some other kind would count as a successful import that changed
    // nothing.
    if (std::none_of(found.begin(), found.end(), [](bool f) { return f; })) {
        // A file whose lines end in CR alone reads as one line.
        const bool cr_only = text.find('\r') != std::string_view::npos && text.find('\n') == std::string_view::npos;
        return plat::make_error(std::string("aucune des 14 sections de configuration n'a été trouvée, rien n'a été "
                                            "importé") +
                                (cr_only ? " (fins de ligne CR seules, non reconnues)" : ""));
    }
    // notes may be null. On an error return it has not been touched, so a caller must not take old
    // content for the result of this call.
    if (notes) {
        notes->missing.clear();
        for (int s = 0; s < kSectionCount; ++s)
            if (!found[s]) notes->missing.push_back(kSections[s].name);
        // touched holds addresses inside work, so this and the keyer notes must read work itself,
        // before it is moved away below.
        notes->strays = stray_rows(work, touched);
        notes->skipped = std::move(skipped);
        notes->modes = std::move(modes);
        notes->keyer_texts = keyer_text_notes(work, touched);
    }
    // Comes after all error returns, so a failed import leaves the caller's configuration as it
    // was.
    config = std::move(work);
    return {};
}

plat::Status read_set_file(const std::string &path, RadioConfig &config, ImportNotes *notes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return plat::make_error("Impossible d'ouvrir le fichier CSV : " + errno_text(errno));
    // The whole file is loaded first, since finding the end of a quoted text may need lines far
    // ahead.
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close, which may overwrite errno.
            int e = errno;
            ::close(fd);
            return plat::make_error("Erreur de lecture de ligne : " + errno_text(e));
        }
        // A return of 0 is the end of the file. An empty file gives empty text, which
        // read_set_text refuses for want of sections.
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return read_set_text(text, config, notes);
}

} // namespace pentrel
