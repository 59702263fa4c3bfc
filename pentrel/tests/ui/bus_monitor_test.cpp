/*
 * Checks the text filter of the bus monitor in two forms: a full scan that returns pointers to the
 * matching journal entries, and a kept view that returns indices and is updated from frame to
 * frame. The scan is pinned down first against a fixed sample journal, then serves as the
 * reference for the kept view, so a fault in the scan would weaken the second test too. Case
 * folding, on which both forms rest, is tested by itself at the end.
 */
#include "ui/tab_diagnostics/bus_monitor.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace pentrel::ui {
namespace {

// The tests name entries by position, so the order matters. The second is an error whose text
// lacks "err", which tells a match on the message from a match on the kind.
Journal sample() {
    return {
        log_entry(LogKind::Err, "[CI-V 1A 00] Erreur lecture canal 07 : Timeout CI-V"),
        log_entry(LogKind::Err, "Aucun port COM sélectionné."),
        log_entry(LogKind::Info, "[CI-V WRITE 1A05] Bip (0x32) -> 🟢 ACK 0xFB | TX: [FE FE 94 E0] | RX: [FE FB FD]"),
        log_entry(LogKind::Info, "Firmware radio détecté : v1.40"),
        log_entry(LogKind::Warn, "ÉCHEC partiel: Écriture"),
        log_entry(LogKind::Info, "Port série déconnecté."),
    };
}

std::vector<std::string> shown(const Journal &j, std::string_view filter) {
    std::vector<std::string> out;
    for (const LogEntry *e : filtered_journal(j, filter))
        out.push_back(e->message);
    return out;
}

TEST(BusMonitorFilter, MatchesMessagesOnlyWhateverTheCase) {
    const Journal j = sample();
    EXPECT_EQ(shown(j, "").size(), j.size());
    // "err" finds Erreur, not the ERR entry without those letters.
    EXPECT_EQ(shown(j, "err"), (std::vector<std::string>{j[0].message}));
    EXPECT_EQ(shown(j, "ERR"), shown(j, "err"));
    // The kind's badge text takes no part in the match.
    EXPECT_TRUE(shown(j, "info").empty());
    EXPECT_EQ(shown(j, "tx"), (std::vector<std::string>{j[2].message}));
    // Used as typed: a trailing blank does not match a message ending in ACK.
    EXPECT_EQ(shown(j, "ack").size(), 1u);
    // Blanks and punctuation are matched literally; only the letters are folded.
    EXPECT_EQ(shown(j, "0xfb |").size(), 1u);
    EXPECT_TRUE(shown(j, "v1.40 ").empty());
    // Accented capitals fold too.
    EXPECT_EQ(shown(j, "échec"), (std::vector<std::string>{j[4].message}));
    EXPECT_EQ(shown(j, "ÉCRITURE"), (std::vector<std::string>{j[4].message}));
    EXPECT_EQ(shown(j, "série"), (std::vector<std::string>{j[5].message}));
    EXPECT_TRUE(shown(j, "zzz").empty());
}

// The view kept between frames gives what a whole scan gives, whatever
// happens to the journal and the filter in between.
TEST(BusMonitorFilter, KeptViewFollowsTheJournalAndTheFilter) {
    Journal j;
    JournalFilter kept;
    const Journal lines = sample();
    // Compares addresses, not texts, so picking a different entry with the same message still
    // fails.
    auto check = [&](std::string_view filter, const char *step) {
        std::vector<const LogEntry *> got;
        for (size_t i : kept.update(j, filter))
            got.push_back(&j[i]);
        EXPECT_EQ(got, filtered_journal(j, filter)) << step << " / " << filter;
    };
    // One kept view lives through all the steps, each starting from the state the last one left,
    // so their order is part of the test. Replacing six lines by six others under the same filter
    // is the hard case: the size does not change, but the matches go from one to six.
    const struct {
        const char *step;
        std::function<void()> change;
        const char *filter;
    } steps[] = {
        {"empty journal", [] {}, "err"},
        {"lines arrive", [&] { j.insert(j.end(), lines.begin(), lines.begin() + 3); }, "err"},
        {"more lines", [&] { j.insert(j.end(), lines.begin() + 3, lines.end()); }, "err"},
        {"nothing new", [] {}, "err"},
        {"a longer filter", [] {}, "erreur"},
        {"no filter", [] {}, ""},
        {"a line, no filter", [&] { j.push_back(lines[0]); }, ""},
        {"filter again", [] {}, "ÉCHEC"},
        {"cleared", [&] { j.clear(); }, "échec"},
        {"refilled", [&] { j = lines; }, "échec"},
        {"replaced by as many lines", [&] { j.assign(lines.size(), log_entry(LogKind::Warn, "ÉCHEC total")); },
         "échec"},
        {"shorter journal", [&] { j.resize(2); }, "échec"},
    };
    for (const auto &s : steps) {
        s.change();
        check(s.filter, s.step);
    }
}

TEST(BusMonitorFilter, LowerCaseAndCount) {
    EXPECT_EQ(lower_case("ÀÉÎÔÙ Ç ABC 🟢"), "àéîôù ç abc 🟢");
    EXPECT_EQ(lower_case("ΣΩ Жук"), "σω жук");
    // The literal is split before B because B is a hex digit and would otherwise be read as part
    // of the \xC3 escape.
    EXPECT_EQ(lower_case("A\xFF\xC3"
                         "B"),
              "a\xFF\xC3"
              "b"); // malformed bytes pass through
    EXPECT_EQ(entry_count_text(3), "3 entrées");
    EXPECT_EQ(entry_count_text(0), "0 entrées");
}

} // namespace
} // namespace pentrel::ui
