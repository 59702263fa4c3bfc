/*
 * Selects journal entries by a case-insensitive substring, either in one pass or incrementally.
 * The incremental form keeps the matching positions and resumes after the last entry scanned, as
 * long as the filter and that entry are unchanged.
 */
#include "ui/mod/journal_filter.hpp"

#include "ui/mod/text_case.hpp"

namespace pentrel::ui {

namespace {

bool matches(const LogEntry &e, const std::string &lower_filter, std::string &scratch) {
    if (lower_filter.empty()) return true;
    scratch.clear();
    append_lower(e.message, scratch);
    return scratch.find(lower_filter) != std::string::npos;
}

} // namespace

// The pointers refer into `journal` and are valid only while its entries stay in place.
std::vector<const LogEntry *> filtered_journal(const Journal &journal, std::string_view filter) {
    std::vector<const LogEntry *> view;
    view.reserve(journal.size());
    const std::string f = lower_case(filter);
    std::string message;
    for (const LogEntry &e : journal)
        if (matches(e, f, message)) view.push_back(&e);
    return view;
}

const std::vector<size_t> &JournalFilter::update(const Journal &journal, std::string_view filter) {
    const bool same_filter = started_ && filter == typed_;
    // With 5 entries scanned, entry 4 must still equal `last_`; a shorter journal fails the size
    // test first, which keeps the index in range.
    const bool grown = scanned_ <= journal.size() && (scanned_ == 0 || journal[scanned_ - 1] == last_);
    if (!same_filter || !grown) {
        if (!same_filter) {
            typed_.assign(filter);
            lower_ = lower_case(filter);
        }
        rows_.clear();
        scanned_ = 0;
        started_ = true;
        ++generation_;
    }
    // Also keeps back() below from being called on an empty journal.
    if (scanned_ == journal.size()) return rows_;
    for (; scanned_ < journal.size(); ++scanned_)
        if (matches(journal[scanned_], lower_, scratch_)) rows_.push_back(scanned_);
    last_ = journal.back();
    return rows_;
}

} // namespace pentrel::ui
