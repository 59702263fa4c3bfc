/*
 * Draws the bands window in the headless harness and checks what its clicks do to the radio state,
 * the commands sent and the web addresses opened. Each test fills the app's lists or link first,
 * draws frames so that the controls record their places, then clicks them by name. The download
 * tests play the worker thread: they hold the sending end of a status channel that the window
 * reads as it draws, and dropping that end stands for the thread's end.
 */
#include "database/eibi_download.hpp"
#include "database/memories_db.hpp"
#include "gui/view/band_plan.hpp"
#include "gui/view/eibi_download_view.hpp"
#include "gui/view/radio_views.hpp"
#include "view_fixture.hpp"

namespace orvalis::test {
namespace {

using K = RadioCommandKind;

// An unknown label gives SIZE_MAX, which leads to a probe name that belongs to no button.
size_t band_index(const char *label) {
    for (size_t i = 0; i < kBandButtons.size(); ++i)
        if (std::string(kBandButtons[i].label) == label) return i;
    return SIZE_MAX;
}

MemoryEntry memory(const char *category, const char *name, uint64_t hz, Mode mode = Mode::Am) {
    MemoryEntry m;
    m.category = category;
    m.name = name;
    m.frequency = hz;
    m.mode = mode;
    return m;
}

class BandsWindow : public ViewFixture {
protected:
    BandsWindow() : ViewFixture({340, 620}) {
        view = show_bands_body;
        // The download view is shared by the whole process, so the text left by an earlier test is
        // cleared here.
        eibi_download_view() = {};
    }
    std::string band(const char *label) { return "band." + std::to_string(band_index(label)); }
};

TEST_F(BandsWindow, BandClickTunesWithTheBandsMode) {
    link_up();
    click(band("40m"));
    EXPECT_EQ(app.radio.active().frequency, 7'100'000u);
    EXPECT_EQ(app.radio.active().mode, Mode::Lsb);
    EXPECT_EQ(app.link.last_sent_frequency, 7'100'000u);
    // The whole list is compared, so an extra command fails too. Data mode is switched off
    // explicitly, as the radio may still have it on from an earlier mode.
    EXPECT_EQ(sent(),
              (std::vector<RadioCommand>{RadioCommand::set_frequency(7'100'000), RadioCommand::set_mode(Mode::Lsb, 1),
                                         RadioCommand::flag(K::SetDataMode, false)}));
}

TEST_F(BandsWindow, VhfGroupOnlyForTheModelsThatReachIt) {
    frame();
    EXPECT_FALSE(has(band("2m VHF")));
    app.link.selected_radio = RadioModel::Ic9700;
    // Places recorded in earlier frames stay until cleared, so this makes the next check speak of
    // the new frame alone.
    rects.clear();
    frame();
    ASSERT_TRUE(has(band("2m VHF")));
    click(band("70cm UHF"));
    EXPECT_EQ(app.radio.active().frequency, 433'500'000u);
    EXPECT_EQ(app.radio.active().mode, Mode::Fm);
}

// The bands are the running radio's: a model chosen (or imported) while an
// IC-7300 is linked waits for the next connect.
TEST_F(BandsWindow, TheBandsAreTheRunningRadios) {
    link_up();
    // From here the window follows the settings the link was started with, and the selected model
    // no longer matters.
    app.link.running = LinkSettings{};
    app.link.selected_radio = RadioModel::Ic9700;
    frame();
    EXPECT_FALSE(has(band("2m VHF")));
    app.link.running->selected_radio = RadioModel::Ic705;
    rects.clear();
    frame();
    EXPECT_TRUE(has(band("2m VHF")));
}

TEST_F(BandsWindow, MemoryRowAppliesTheMemory) {
    MemoryEntry m = memory("Z", "Balise", 28'200'000, Mode::Cw);
    m.filter = 2;
    m.preamp = 1;
    m.is_data = true;
    app.lists.memories = {memory("A", "Radio", 6'175'000), m};
    app.windows.bands_tab = 1;
    link_up();
    // In this window a row is named by its position in the list, so 1 is the second memory.
    click("mem.row.1");
    EXPECT_EQ(app.radio.active().frequency, 28'200'000u);
    EXPECT_EQ(app.radio.active().mode, Mode::Cw);
    EXPECT_EQ(app.radio.active().filter, 2);
    EXPECT_EQ(app.radio.preamp, 1);
    EXPECT_TRUE(app.radio.active().is_data_mode);
    const auto c = sent();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0], RadioCommand::set_frequency(28'200'000));
    // The preamp goes last, after the frequency, the mode and the data flag.
    EXPECT_EQ(c[3], RadioCommand::make(K::SetPreamp, 1));
}

TEST_F(BandsWindow, NearbyMemoryAndStationRowsTuneAndSearch) {
    // The second memory is 2001 Hz from the tuned 6175000, one hertz beyond the limit for nearby
    // memories.
    app.lists.memories = {memory("A", "Radio France", 6'175'000, Mode::Usb), memory("A", "Far", 6'177'001)};
    app.radio.vfos[0].frequency = 6'175'000;
    EibiStation st;
    st.frequency = 6'176'000;
    st.station = "Radio X";
    st.time = "0000-2400";
    app.lists.eibi_near_stations = {st};
    frame();
    EXPECT_TRUE(has("near.row.0"));
    // Memories and stations share one numbering, memories first, so the station is row 1.
    EXPECT_TRUE(has("near.row.1"));
    EXPECT_FALSE(has("near.row.2")) << "the memory 2001 Hz away is not listed";

    click("near.search.0");
    ASSERT_EQ(opened_urls.size(), 1u);
    EXPECT_TRUE(opened_urls[0].ends_with("/search?q=Radio+France+6175+kHz"));
    EXPECT_EQ(opened_urls[0].rfind("https://", 0), 0u);
    EXPECT_EQ(app.radio.active().frequency, 6'175'000u) << "the search button does not tune";

    // The mode is set to something other than AM first, or the check that a station row selects AM
    // would prove nothing.
    app.radio.active().mode = Mode::Usb;
    click("near.row.1");
    EXPECT_EQ(app.radio.active().frequency, 6'176'000u);
    EXPECT_EQ(app.radio.active().mode, Mode::Am);
}

TEST_F(BandsWindow, SearchButtonFillsTheLists) {
    const std::string body = "6175;0000-2400;;F;Radio Testa;F;EU\n";
    load_memories(); // creates the tables
    ASSERT_TRUE(eibi_import_body(body).ok);
    app.windows.bands_tab = 2;
    app.radio.vfos[0].frequency = 6'175'000;
    // One search fills both lists: the results shown in this tab and the stations near the tuned
    // frequency.
    click("eibi.search");
    ASSERT_EQ(app.lists.eibi_search_results.size(), 1u);
    EXPECT_EQ(app.lists.eibi_search_results[0].station, "Radio Testa");
    EXPECT_EQ(app.lists.eibi_near_stations.size(), 1u);
    click("eibi.row.0");
    EXPECT_EQ(app.radio.active().mode, Mode::Am);
}

TEST_F(BandsWindow, DownloadStatusShownAndTheButtonComesBack) {
    const std::string body = "7200;0000-2400;;F;Radio Nova;F;EU\n";
    app.windows.bands_tab = 2;
    app.radio.vfos[0].frequency = 7'200'000;
    // A receiver held by the app means that a download is running, which is why the button is gone
    // in the next frame.
    auto [tx, rx] = plat::unbounded_channel<std::string>();
    app.link.eibi_status_rx = std::move(rx);
    frame();
    EXPECT_FALSE(has("eibi.download")) << "a spinner while the download runs";

    load_memories();
    ASSERT_TRUE(eibi_import_body(body).ok);
    tx.send(kEibiStarting);
    tx.send(eibi_success(1));
    // One frame reads both waiting messages, and the later one is what stays on display.
    frame();
    EXPECT_EQ(eibi_download_view().last_text, eibi_success(1));
    EXPECT_EQ(app.lists.eibi_near_stations.size(), 1u) << "rebuilt after the success";
    EXPECT_EQ(app.lists.eibi_search_results.size(), 1u);
    // A success message alone does not end the download. The receiver is kept until the sender is
    // gone.
    EXPECT_TRUE(app.link.eibi_status_rx.has_value());

    { auto gone = std::move(tx); } // the thread ends
    // The sender was destroyed just above, so this frame finds the channel closed and lets the
    // receiver go.
    frame();
    EXPECT_FALSE(app.link.eibi_status_rx.has_value());
    rects.clear();
    frame();
    EXPECT_TRUE(has("eibi.download"));
    EXPECT_EQ(eibi_download_view().last_text, eibi_success(1)) << "the last text stays";
}

// A short text stands beside the button; one that would be folded into the
// space left there gets the window's width, under the button.
TEST_F(BandsWindow, TheDownloadTextStandsBesideTheButtonOnlyWhenItFits) {
    app.windows.bands_tab = 2;
    for (const std::string &text : {std::string("OK"), std::string(kEibiNotSchedule)}) {
        SCOPED_TRACE(text);
        eibi_download_view().last_text = text;
        rects.clear();
        // The second frame lets the layout settle on the new text before the places are compared.
        frames(2);
        ASSERT_TRUE(has("eibi.download") && has("eibi.status"));
        const ItemRect button = rects.at("eibi.download"), status = rects.at("eibi.status");
        if (text == "OK") {
            EXPECT_GT(status.min.x, button.max.x);
            EXPECT_LT(status.min.y, button.max.y);
        } else {
            EXPECT_GE(status.min.y, button.max.y);
            EXPECT_LE(status.min.x, button.min.x + 1);
            // Text squeezed into the space beside the button would fold into many short lines.
            // Staying under four button heights shows that it got the full width.
            EXPECT_LT(status.max.y - status.min.y, 4 * (button.max.y - button.min.y)) << "not a narrow column";
        }
    }
}

TEST_F(BandsWindow, RefusedDownloadThreadSaysSo) {
    EibiDownloadView view;
    auto [tx, rx] = plat::unbounded_channel<std::string>();
    app.link.eibi_status_rx = std::move(rx);
    { auto gone = std::move(tx); }
    // The channel closes without having carried a message. The poll takes this as a thread that
    // never started and puts its own text in place of the missing status.
    EXPECT_TRUE(poll_eibi_download(app, view));
    EXPECT_FALSE(app.link.eibi_status_rx.has_value());
    EXPECT_EQ(view.last_text, kEibiThreadRefused);
}

TEST(EibiStatus, SuccessTextRecognised) {
    EXPECT_TRUE(eibi_status_is_success(eibi_success(12345)));
    EXPECT_FALSE(eibi_status_is_success(kEibiStarting));
    EXPECT_FALSE(eibi_status_is_success(eibi_network_error("x")));
}

} // namespace
} // namespace orvalis::test

namespace orvalis::test {
namespace {

class BandsAtTheirSmallestSize : public ViewFixture {
protected:
    BandsAtTheirSmallestSize() : ViewFixture({316, 488}) { view = show_bands_body; }
};

TEST_F(BandsAtTheirSmallestSize, LongListsScrollInsideTheWindow) {
    for (int i = 0; i < 30; ++i) {
        // The memories lie within 29 Hz of each other, so all thirty are near the tuned frequency
        // and join the thirty stations in the lower list.
        app.lists.memories.push_back(memory("A", "M", 6'175'000 + static_cast<uint64_t>(i)));
        EibiStation st;
        st.frequency = 6'175'000;
        st.station = "S";
        st.time = "0000-2400";
        app.lists.eibi_near_stations.push_back(st);
    }
    app.radio.vfos[0].frequency = 6'175'000;
    app.windows.bands_tab = 1;
    frames(3);
    ASSERT_TRUE(has("near.row.0"));
    ASSERT_TRUE(has("near.list"));
    // The list must end at least 8 points above the bottom of the 488 point window, however many
    // rows it holds.
    EXPECT_LE(rects["near.list"].max.y, 488 - 8) << "the list scrolls inside the window";
    ASSERT_TRUE(has("mem.row.0"));
    // The memory list keeps its place above the nearby list, even when both are too long to fit.
    EXPECT_LT(rects["mem.row.0"].max.y, rects["near.row.0"].min.y);
}

} // namespace
} // namespace orvalis::test
