/*
 * Turns the memory form's text into database rows and the rows back into form fields, display
 * texts and category groups. The form in app.tools.memory_form is the shared state: loading a
 * memory sets its editing_id, which makes the next write an update, and a successful write or a
 * cancel resets it to adding. Writes and deletes go to the database first, then replace
 * app.lists.memories with a fresh load. Groups hold indexes into that list, so they must not be
 * used after a reload.
 */
#include "gui/dialogs/memory_editing.hpp"

#include "common/desk_types.hpp"
#include "common/text_util.hpp"
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/view/band_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace orvalis {

// The category text is stored as it stands and groups compare it byte for byte, so changing one
// here starts a new group beside memories saved under the old text.
const CategoryPick kCategoryPicks[4] = {
    {"tag_urgency", "🔴 URGENCE & SÉCURITÉ HF"},
    {"tag_swl", "📻 RADIODIFFUSION (SWL)"},
    {"tag_aero", "✈️ AVIATION & VOLMET"},
    {"tag_time", "⏰ SIGNAUX HORAIRES"},
};

std::optional<uint64_t> memory_form_hz(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), ',', '.');
    const auto mhz = parse_decimal(s);
    // Not a number, infinite or below zero: no frequency the radio can take.
    if (!mhz || !std::isfinite(*mhz) || *mhz < 0) return std::nullopt;
    // Rounding matters because a decimal such as 14.074 has no exact binary form, and a product
    // just under the whole Hz would be cut one too low. "7,1" becomes 7.1 and gives 7100000.
    const double hz = std::round(*mhz * 1e6);
    // 2^63, the first value the table's signed integer cannot hold.
    if (!(hz < 9223372036854775808.0)) return std::nullopt;
    return static_cast<uint64_t>(hz);
}

bool memory_form_valid(const MemoryForm &form) {
    return memory_form_hz(form.frequency_mhz) && !trim_ws(form.category).empty() && !trim_ws(form.name).empty();
}

bool memory_form_modifying(const MemoryForm &form) {
    return form.editing_id.has_value();
}

void memory_form_load(App &app, const MemoryEntry &m) {
    MemoryForm &f = app.tools.memory_form;
    f.editing_id = m.id;
    f.category = m.category;
    f.name = m.name;
    f.frequency_mhz = frequency_mhz_text(m.frequency);
    f.mode = m.mode;
    f.is_data = m.is_data;
    f.filter = m.filter;
    f.preamp = m.preamp;
}

// Leaves editing_id, category and name alone, so capturing while modifying gives the loaded memory
// a new frequency and settings.
void memory_form_capture(App &app) {
    MemoryForm &f = app.tools.memory_form;
    const VfoValues &v = app.radio.active();
    f.frequency_mhz = frequency_mhz_text(v.frequency);
    f.mode = v.mode;
    f.is_data = v.is_data_mode;
    f.filter = v.filter;
    f.preamp = app.radio.preamp;
}

// Category, mode, data flag, filter and preamp stay, ready for another memory of the same kind.
void memory_form_cancel(App &app) {
    MemoryForm &f = app.tools.memory_form;
    f.editing_id.reset();
    f.name.clear();
    f.frequency_mhz.clear();
}

plat::Status memory_form_write(App &app) {
    MemoryForm &f = app.tools.memory_form;
    const auto hz = memory_form_hz(f.frequency_mhz);
    if (!memory_form_valid(f) || !hz) return plat::make_error("formulaire incomplet");
    MemoryEntry m;
    m.id = f.editing_id.value_or(0);
    m.category = f.category;
    m.name = f.name;
    m.frequency = *hz;
    m.mode = f.mode;
    m.is_data = f.is_data;
    m.filter = f.filter;
    m.preamp = f.preamp;
    const plat::Status st = f.editing_id ? update_memory(m) : insert_memory(m);
    // Reloaded before the status is checked, so the list matches the table after a failed write
    // too.
    app.lists.memories = load_memories();
    if (!st.ok()) {
        // What was typed stays in the form for another try.
        desk_error("⚠️ Mémoire non enregistrée : " + st.error().text);
        return st;
    }
    memory_form_cancel(app);
    return st;
}

void memory_delete(App &app, int32_t id) {
    (void)delete_memory(id);
    app.lists.memories = load_memories();
}

// Wider values simply grow: 1296200000 gives "1296.200 MHz". Even the largest uint64_t needs only
// 22 characters, well within the buffer.
std::string memory_row_frequency(uint64_t hz) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%07.3f MHz", static_cast<double>(hz) / 1'000'000.0);
    return buf;
}

std::string memory_row_tag(const MemoryEntry &m) {
    return "[" + std::string(mode_text(m.mode)) + (m.is_data ? "-D" : "") + " / FIL" + std::to_string(m.filter) +
           " / AMP" + std::to_string(m.preamp) + "]";
}

bool memory_row_near(uint64_t current_hz, const MemoryEntry &m) {
    return frequency_distance(current_hz, m.frequency) <= kMemoryHighlightHz;
}

std::vector<MemoryGroup> memory_groups(const std::vector<MemoryEntry> &list) {
    std::vector<MemoryGroup> groups;
    const auto by_category = [](const MemoryEntry &a, const MemoryEntry &b) { return a.category < b.category; };
    if (std::is_sorted(list.begin(), list.end(), by_category)) {
        // The list as the table gives it: each category is one run.
        for (uint32_t i = 0; i < list.size(); ++i) {
            if (groups.empty() || groups.back().category != list[i].category) groups.push_back({list[i].category, {}});
            groups.back().rows.push_back(i);
        }
        return groups;
    }
    // Fallback for an unsorted list: categories B, A, B give A with row 1 and B with rows 0 and 2.
    // The keys view the list's own strings, so each category is copied into its group before
    // returning.
    std::map<std::string_view, std::vector<uint32_t>> runs;
    for (uint32_t i = 0; i < list.size(); ++i)
        runs[list[i].category].push_back(i);
    for (auto &[category, rows] : runs)
        groups.push_back({std::string(category), std::move(rows)});
    return groups;
}

} // namespace orvalis
