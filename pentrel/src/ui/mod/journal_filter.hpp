#pragma once
// The bus monitor's filtered view of the journal, kept from frame to frame so
// that a frame costs the lines added since the last one, not the journal.
#include "serial_port/journal.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pentrel::ui {

// The entries whose message contains the filter, both lower-cased; all of
// them for an empty filter. Journal order.
std::vector<const LogEntry *> filtered_journal(const Journal &journal, std::string_view filter);

class JournalFilter {
public:
    // Positions in the journal of the entries that match the filter, as
    // filtered_journal would give them. Lines added at the end since the last
    // call are matched alone; a new filter text, or a journal that did more
    // than grow (cleared, replaced), is scanned again once.
    const std::vector<size_t> &update(const Journal &journal, std::string_view filter);
    // Changes each time the positions are found again from the start; between
    // two changes they only grow at the end.
    uint64_t generation() const { return generation_; }

private:
    std::string typed_; // the filter as typed
    std::string lower_; // and lower-cased
    std::string scratch_;
    std::vector<size_t> rows_;
    size_t scanned_ = 0;
    LogEntry last_; // the last entry scanned: tells a grown journal from another one
    bool started_ = false;
    uint64_t generation_ = 0;
};

// Tops of the bus monitor's rows as last laid out: a row is measured when it
// comes, and all again for another width or another generation of the view.
struct JournalRowTops {
    float width = -1.0f;
    uint64_t generation = 0;      // of the JournalFilter laid out
    std::vector<float> top{0.0f}; // top[i]: row i; top.back(): the whole list
};

} // namespace pentrel::ui
