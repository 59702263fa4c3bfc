/*
 * Checks the rules behind the bands window as plain functions, with no window drawn: which bands
 * hold a frequency, how categories and nearby memories are picked from a list, when a station is
 * on the air, and how a web search address is built. The tests share no state. Most are tables of
 * inputs and expected results that concentrate on limits and malformed text, so a changed
 * comparison or parsing rule shows up as one named case.
 */
#include "database/memories_db.hpp"
#include "gui/view/band_plan.hpp"
#include "gui/view/probable_stations.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvalis {
namespace {

// Returns the labels in button order. A frequency may lie in several bands, so the result is a
// list.
std::vector<std::string> selected_labels(uint64_t hz) {
    std::vector<std::string> out;
    for (const auto &b : kBandButtons)
        if (b.contains(hz)) out.push_back(b.label);
    return out;
}

TEST(BandPlan, EdgesInclusiveAndTouchingBands) {
    EXPECT_EQ(selected_labels(1'800'000), std::vector<std::string>{"160m"});
    EXPECT_EQ(selected_labels(2'000'000), std::vector<std::string>{"160m"});
    EXPECT_TRUE(selected_labels(2'000'001).empty());
    // Both bands include their limits, so the frequency where they meet belongs to each.
    EXPECT_EQ(selected_labels(3'500'000), (std::vector<std::string>{"80m", "88m"}));
    size_t total = 0;
    for (size_t n : kBandRowSizes)
        total += n;
    // The row sizes split one flat table of buttons, so adding a button means adjusting a row as
    // well.
    EXPECT_EQ(total, kBandButtons.size());
}

TEST(BandPlan, TabStarFollowsTheBandsShownForTheModel) {
    struct Case {
        uint64_t hz;
        RadioModel model;
        bool star;
    } cases[] = {
        {1'800'000, RadioModel::Ic7300, true},    {2'000'000, RadioModel::Ic7300, true},
        {2'000'001, RadioModel::Ic7300, false},   {145'500'000, RadioModel::Ic7300, false},
        {145'500'000, RadioModel::Ic7610, false}, {145'500'000, RadioModel::Ic705, true},
        {145'500'000, RadioModel::Ic9700, true},  {1'296'000'000, RadioModel::Ic7100, true},
        {27'185'000, RadioModel::Ic7300, true},   {6'175'000, RadioModel::Ic7300, false},
    };
    // The same 145.5 MHz gets a star on the IC-705 and none on the IC-7300, because only bands
    // shown for the model count.
    for (const auto &c : cases)
        EXPECT_EQ(frequency_in_shown_band(c.hz, c.model), c.star) << c.hz;
}

// The width of six counts the point and the decimals, so 7.1 MHz gains one zero and 145.5 MHz
// simply runs longer.
TEST(BandPlan, MhzTextThreeDecimalsPaddedToSix) {
    EXPECT_EQ(mhz_text(7'100'000), "07.100");
    EXPECT_EQ(mhz_text(14'074'000), "14.074");
    EXPECT_EQ(mhz_text(145'500'000), "145.500");
    EXPECT_EQ(mhz_text(30'000), "00.030");
}

TEST(BandPlan, CategoriesDistinctInByteOrderCaseKept) {
    std::vector<MemoryEntry> m(4);
    m[0].category = "b";
    m[1].category = "B";
    m[2].category = "b";
    m[3].category = "\xC3\xA9t\xC3\xA9"; // été sorts after ASCII
    EXPECT_EQ(memory_categories(m), (std::vector<std::string>{"B", "b", "\xC3\xA9t\xC3\xA9"}));
    EXPECT_TRUE(memory_categories({}).empty());
}

TEST(ProbableStations, OnAirWindows) {
    struct Case {
        const char *time;
        int now;
        bool on;
    } cases[] = {
        {"2200-0200", 2330, true},
        {"2200-0200", 159, true},
        {"2200-0200", 1200, false},
        {"0000-2400", 0, true},
        {"0000-2400", 1234, true},
        {"0000-2400", 2359, true},
        {"1800", 1800, false},
        {"18-19-20", 19, false},
        {"abcd-0100", 0, true},
        {"abcd-0100", 100, true},
        {"abcd-0100", 101, false},
        {"1800-1900", 1900, true},
        {"1800-1900", 1901, false},
        {"1800-1900", 1800, true},
        {"1800-1900", 1759, false},
        {"+1800-1900", 1830, true},
        {"-", 0, true},
        {"1800- 1900", 1830, true}, /* " 1900" reads as 0: across midnight */
        {"", 0, false},
        {"99999999999-0100", 50, true},
    };
    // Both limits count. A start later than the end means a window across midnight: for 2200-0200,
    // 2330 is past the start and 0159 before the end, but 1200 is neither. Text that is no number
    // reads as 0, so "abcd-0100" runs from 0 to 100. Without exactly one dash the station is off.
    for (const auto &c : cases)
        EXPECT_EQ(station_on_air(c.time, c.now), c.on) << c.time << " at " << c.now;
}

TEST(ProbableStations, HeadingTimeInUtc) {
    // The 59 seconds are dropped, not rounded up to 09:06.
    EXPECT_EQ(utc_heading_suffix(9 * 3600 + 5 * 60 + 59), " (UTC 09:05)");
    EXPECT_EQ(utc_heading_suffix(0), " (UTC 00:00)");
    // Whole days are taken off first; 23:30 then becomes the number 2330, the form the on-air
    // check expects.
    EXPECT_EQ(utc_hhmm(86400 * 3 + 23 * 3600 + 30 * 60), 2330);
}

TEST(ProbableStations, NearbyMemoriesWithinTwoKilohertz) {
    std::vector<MemoryEntry> m(4);
    m[0].frequency = 6'173'000;
    m[1].frequency = 6'177'001;
    m[2].frequency = 6'177'000;
    m[3].frequency = 6'175'000;
    // The result points into the list and keeps its order, so the list must outlive it. Both
    // limits at 2000 Hz count; 6177001 is one hertz too far.
    const auto near = nearby_memories(m, 6'175'000);
    ASSERT_EQ(near.size(), 3u);
    EXPECT_EQ(near[0], &m[0]);
    EXPECT_EQ(near[1], &m[2]);
    EXPECT_EQ(near[2], &m[3]);
}

TEST(WebSearch, QueryEncoding) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"Radio X 6175 kHz", "Radio+X+6175+kHz"}, {"\xC3\xA9", "%C3%A9"}, {"a-b.c_d~e", "a-b.c_d~e"},
        {"R&D=1/2?", "R%26D%3D1%2F2%3F"},         {"+%", "%2B%25"},       {"\n", "%0A"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(url_encode_query(c.in), c.out) << c.in;
}

TEST(WebSearch, AddressOfAStation) {
    EXPECT_EQ(web_search_query("Radio X", 6'175'000), "Radio X 6175 kHz");
    // Hertz are cut off, so 6175999 still searches for 6175 kHz.
    EXPECT_EQ(web_search_query("Radio X", 6'175'999), "Radio X 6175 kHz");
    const std::string url = web_search_url("Radio France", 6'175'000);
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    EXPECT_NE(url.find("/search?q=Radio+France+6175+kHz"), std::string::npos);
    EXPECT_TRUE(url.ends_with("/search?q=Radio+France+6175+kHz"));
    // A name cannot reach beyond the query.
    const std::string evil = web_search_url("x&y#frag ' ; rm -rf", 1000);
    // The search starts at the query, since the address before it may hold such characters itself.
    EXPECT_EQ(evil.find_first_of("&#' ;", evil.find("?q=")), std::string::npos);
}

} // namespace
} // namespace orvalis
