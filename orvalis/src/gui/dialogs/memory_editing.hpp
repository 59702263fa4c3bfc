#pragma once
// What the memory manager and its form do, apart from drawing: the form's
// validity and writes, the row texts, the grouping of the list by category
// and the row buttons' actions. Every write reloads the desk's memory list.
#include "database/memories_db.hpp"
#include "platform/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

struct App;
struct MemoryForm;

// The quick picks of the form: translation key of the button, category stored.
struct CategoryPick {
    const char *label_key;
    const char *category;
};
extern const CategoryPick kCategoryPicks[4];

// The form's frequency text in Hz: ',' reads as '.', and the whole text must
// be a finite decimal number of MHz, 0 or more, whose Hz (rounded, halves
// away from zero) the table can hold.
std::optional<uint64_t> memory_form_hz(std::string_view text);
// A readable frequency and a category and name that are not blank.
bool memory_form_valid(const MemoryForm &form);
bool memory_form_modifying(const MemoryForm &form);

// The modify button of a row: every field from the memory.
void memory_form_load(App &app, const MemoryEntry &m);
// The desk's frequency, mode, data flag, filter and preamp into the form.
void memory_form_capture(App &app);
// Back to adding, name and frequency cleared.
void memory_form_cancel(App &app);
// Inserts (adding) or updates (modifying) the memory of a valid form and
// reloads the list. On success the name and frequency are cleared and the form
// returns to adding; on failure they stay, and the reason goes to the error
// stream. An invalid form writes nothing.
plat::Status memory_form_write(App &app);

// The delete button of a row: the row goes, the list is reloaded; a failure
// changes nothing and is not reported.
void memory_delete(App &app, int32_t id);

// "007.100 MHz": MHz with three decimals, at least seven characters.
std::string memory_row_frequency(uint64_t hz);
// "[USB / FIL2 / AMP1]", or "[USB-D / FIL2 / AMP1]" in data mode.
std::string memory_row_tag(const MemoryEntry &m);
// The radio sits on the memory: at most 1 kHz away.
bool memory_row_near(uint64_t current_hz, const MemoryEntry &m);

// The list's categories in byte order, each with the places of its memories
// in list order.
struct MemoryGroup {
    std::string category;
    std::vector<uint32_t> rows;
};
std::vector<MemoryGroup> memory_groups(const std::vector<MemoryEntry> &list);

} // namespace orvalis
