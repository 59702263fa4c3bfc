/*
 * Drives the scope body with clicks, hovering, the wheel and keys, and checks both the tuning that
 * results and the waterfall texture. Incoming lines go into a ring of pixel rows in the app state,
 * and drawing a frame uploads the changed rows to the texture. Pointer positions are taken from
 * rectangles recorded while drawing, so a frame must run before an area can be aimed at. Popups
 * likewise need a frame after opening before their entries can be clicked.
 */
#include "gui/scope/waterfall.hpp"
#include "gui/view/radio_views.hpp"
#include "gui/view/scope_math.hpp"
#include "view_fixture.hpp"

#include <imgui.h>

namespace orvalis::test {
namespace {

using plat::gui::Key;
using K = RadioCommandKind;

class ScopeWindow : public ViewFixture {
protected:
    ScopeWindow() : ViewFixture({620, 480}) { view = show_scope_body; }

    // Point at fraction x across a recorded area, vertically centred.
    ImVec2 at(const std::string &name, float x) {
        const ItemRect &r = rects.at(name);
        return {r.min.x + (r.max.x - r.min.x) * x, (r.min.y + r.max.y) / 2};
    }
    // Looks the image up by the id stored in the app state, and gives nullptr until a first upload
    // has set that id.
    const plat::gui::Image *texture() {
        if (!app.scope.waterfall_texture_handle) return nullptr;
        return h.texture(plat::gui::TextureHandle{*app.scope.waterfall_texture_handle, 0, 0});
    }
};

TEST_F(ScopeWindow, FirstFrameUploadsThePictureOnceThenOnlyChanges) {
    std::vector<uint8_t> line(475, 80);
    apply_scope_line(app.scope, line);
    frame();
    ASSERT_TRUE(app.scope.waterfall_texture_handle);
    EXPECT_FALSE(app.scope.waterfall_dirty());
    const plat::gui::Image *img = texture();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 475);
    EXPECT_EQ(img->height, 101) << "the ring's rows and its row 0 again";
    // The newest row holds the line's colour, byte by byte red, green, blue, alpha.
    ASSERT_EQ(app.scope.waterfall_head, 99u);
    const uint32_t w = waterfall_row(app.scope, 0)[0];
    // Reads one byte of the first pixel in a row, at four bytes per pixel, and fetches the image
    // anew on each call.
    const auto px = [&](size_t row, size_t byte) { return texture()->rgba[(row * 475) * 4 + byte]; };
    EXPECT_EQ(px(99, 0), w & 0xFF);
    EXPECT_EQ(px(99, 1), (w >> 8) & 0xFF);
    EXPECT_EQ(px(99, 2), (w >> 16) & 0xFF);
    EXPECT_EQ(px(99, 3), 255);
    EXPECT_EQ(px(0, 3), 255); // an older row black, opaque
    EXPECT_EQ(px(0, 0), 0);

    // Lines between frames: the texture follows the ring, row 0 repeated below
    // it, and only the new rows are sent: a row the lines leave alone, changed
    // behind the upload's back, keeps its old texture row.
    for (int k : {1, 3, 1, 7, 2}) {
        // Index of the first pixel in the row that is newest before this round. At most 7 lines
        // follow in a ring of 100 rows, so they do not overwrite it.
        const size_t kept = app.scope.waterfall_head * 475;
        // Flips the low byte, which is red, without marking anything as changed.
        app.scope.waterfall_pixels[kept] ^= 0xFF;
        for (int i = 0; i < k; ++i)
            apply_scope_line(app.scope, std::vector<uint8_t>(475, static_cast<uint8_t>(20 * k + i)));
        frame();
        const auto &rgba = texture()->rgba;
        ASSERT_EQ(rgba.size(), 475u * 101 * 4);
        // Flipping again yields the original red, which the texture must still hold if that row
        // was not sent.
        EXPECT_EQ(rgba[kept * 4], (app.scope.waterfall_pixels[kept] ^ 0xFF) & 0xFF) << "only the new rows, " << k;
        // Restored before the whole ring is compared, or this one byte would differ.
        app.scope.waterfall_pixels[kept] ^= 0xFF;
        // The bytes match the texture's red, green, blue, alpha order because red is the lowest
        // byte of a pixel on a little-endian machine.
        const auto *ring = reinterpret_cast<const uint8_t *>(app.scope.waterfall_pixels.data());
        EXPECT_TRUE(std::equal(ring, ring + 475 * 100 * 4, rgba.begin())) << k;
        EXPECT_TRUE(std::equal(ring, ring + 475 * 4, rgba.begin() + 475 * 100 * 4)) << k;
    }

    const uint64_t id = *app.scope.waterfall_texture_handle;
    apply_scope_line(app.scope, std::vector<uint8_t>(689, 150)); // a new width
    frame();
    EXPECT_EQ(*app.scope.waterfall_texture_handle, id) << "replaced, not created again";
    EXPECT_EQ(texture()->width, 689);
}

TEST_F(ScopeWindow, ClickOnThePlotTunesToTheCursorFrequency) {
    app.scope.scope_span = 100'000;
    app.radio.vfos[0].frequency = 7'100'000;
    frames(2);
    click_at(at("scope.plot", 0.0f));
    EXPECT_EQ(app.radio.active().frequency, 7'050'000u);
    // The first click moved the centre, so the frequency is put back and a frame drawn before
    // aiming at the other edge.
    app.radio.vfos[0].frequency = 7'100'000;
    frame();
    // 0.999 keeps the pointer inside the right edge. It stands for 7'149'900 Hz, which rounds to
    // 7'150'000 on the 1 kHz grid of this span.
    click_at(at("scope.plot", 0.999f));
    EXPECT_EQ(app.radio.active().frequency, 7'150'000u);
}

TEST_F(ScopeWindow, ClickOnTheWaterfallAndTheCursorIsRemembered) {
    app.scope.scope_span = 10'000;
    frames(2);
    ASSERT_TRUE(has("scope.waterfall"));
    hover_at(at("scope.waterfall", 0.37f));
    ASSERT_TRUE(app.scope.scope_cursor);
    EXPECT_NEAR(*app.scope.scope_cursor, 0.37f, 0.01f);
    click_at(at("scope.waterfall", 0.37f));
    // The span starts at 14'069'000 and 0.37 of 10 kHz adds 3'700. One grid step of 100 Hz is
    // allowed because the pointer position may be slightly off.
    EXPECT_NEAR(static_cast<double>(app.radio.active().frequency), 14'072'700.0, 100.0);
    EXPECT_EQ(app.radio.active().frequency % 100, 0u);
    h.window().leave();
    frame();
    EXPECT_FALSE(app.scope.scope_cursor) << "neither plot nor waterfall";
}

TEST_F(ScopeWindow, WheelOverThePlotStepsOncePerFrame) {
    frames(2);
    hover_at(at("scope.plot", 0.5f));
    // Four notches in one frame count as a single step of 10 Hz, since the wheel's sign matters
    // and not its size.
    h.window().scroll(0, 4);
    frame();
    EXPECT_EQ(app.radio.active().frequency, 14'074'010u);
    h.window().scroll(0, -1);
    frame();
    EXPECT_EQ(app.radio.active().frequency, 14'074'000u);
}

// The first click happens without a link and must change the app alone. Checking sent() once at
// the end proves this, as it holds just the command of the second click.
TEST_F(ScopeWindow, StreamToggleSendsOnlyWhileTheLinkIsOpen) {
    click("scope.stream");
    EXPECT_TRUE(app.scope.scope_enabled);
    link_up(false); // the radio need not answer
    click("scope.stream");
    EXPECT_FALSE(app.scope.scope_enabled);
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::flag(K::SetScopeEnabled, false)});
}

TEST_F(ScopeWindow, SpanPickSendsOnlyAChange) {
    link_up(false);
    click("scope.span");
    // The entries of the opened list are recorded when this frame draws them.
    frame();
    ASSERT_TRUE(has("scope.span_entry.0"));
    click_at(centre("scope.span_entry.0"));
    EXPECT_EQ(app.scope.scope_span, 5000u);
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::set_scope_span(5000)});
    click("scope.span");
    frame();
    click_at(centre("scope.span_entry.0"));
    EXPECT_TRUE(sent().empty()) << "the current entry again";
}

// Either condition missing makes the keys do nothing. Left raises the step from 10 to 100 Hz, so
// Down then goes from 14'074'010 to 14'073'910.
TEST_F(ScopeWindow, KeysNeedTheFocusAndTheRadio) {
    auto &w = h.window();
    auto press = [&](Key k) {
        w.key_down(k);
        frame();
        w.key_up(k);
        frame();
    };
    w.set_focused(true);
    press(Key::Up);
    EXPECT_EQ(app.radio.active().frequency, 14'074'000u) << "radio silent";
    app.link.radio_alive = true;
    press(Key::Up);
    EXPECT_EQ(app.radio.active().frequency, 14'074'010u);
    press(Key::Left);
    EXPECT_EQ(app.radio.vfo_step, 100u);
    press(Key::Down);
    EXPECT_EQ(app.radio.active().frequency, 14'073'910u);
    w.set_focused(false);
    press(Key::Up);
    EXPECT_EQ(app.radio.active().frequency, 14'073'910u);
}

TEST_F(ScopeWindow, PalettePickRecoloursEvenTheCurrentOne) {
    apply_scope_line(app.scope, std::vector<uint8_t>(475, 100));
    click("scope.colours");
    // A failed ASSERT_TRUE leaves just this lambda, and the test carries on after the call.
    auto pick = [&](int p) {
        click("scope.palette");
        frame();
        ASSERT_TRUE(has("scope.palette_entry." + std::to_string(p)));
        click_at(centre("scope.palette_entry." + std::to_string(p)));
    };
    pick(6);
    EXPECT_EQ(app.scope.scope_waterfall_palette, 6);
    // The pick recolours the ring at once; the texture follows with the next frame.
    EXPECT_EQ(waterfall_row(app.scope, 0)[0], palette_color(app.scope, 100));
    frame();
    EXPECT_EQ(texture()->rgba[app.scope.waterfall_head * 475 * 4], waterfall_row(app.scope, 0)[0] & 0xFF)
        << "uploaded in the next frame";

    // The same palette again after the threshold moved under it: recoloured.
    app.scope.scope_waterfall_offset = 90;
    // Read after the offset has changed, to show that the stored pixels keep their old colours
    // until a palette is picked.
    const uint32_t before = waterfall_row(app.scope, 0)[0];
    pick(6);
    EXPECT_NE(waterfall_row(app.scope, 0)[0], before);
    EXPECT_EQ(waterfall_row(app.scope, 0)[0], palette_color(app.scope, 100));
}

} // namespace
} // namespace orvalis::test
