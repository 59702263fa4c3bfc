/*
 * Draws the clock body once and checks that the shared cache was filled with the current second
 * and that a repaint was requested.
 */
#include "gui/view/civil_clock.hpp"
#include "gui/view/probable_stations.hpp"
#include "gui/view/radio_views.hpp"
#include "view_fixture.hpp"

#include <chrono>

namespace orvalis::test {
namespace {

class ClockWindow : public ViewFixture {
protected:
    ClockWindow() : ViewFixture({267, 140}) { view = show_clock_body; }
};

TEST_F(ClockWindow, FillsTheTextsAndComesBackWithin250Ms) {
    // Drains earlier requests, so the last one read below comes from this frame.
    h.take_repaints();
    // Taken before drawing: the cached second must lie between two clock readings.
    const uint64_t before = unix_seconds_now();
    frame();
    {
        ClockCache &c = clock_cache();
        std::lock_guard<std::mutex> lock(c.lock);
        EXPECT_TRUE(c.texts.built);
        EXPECT_GE(c.texts.second, before);
        EXPECT_LE(c.texts.second, unix_seconds_now());
    }
    const auto r = h.take_repaints();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().delay, std::chrono::milliseconds(250));
}

} // namespace
} // namespace orvalis::test
