// The shared choice box, slider and check box, drawn headless.
#include "platform/gui/harness.hpp"
#include "ui/app/screens.hpp"
#include "ui/mod/widgets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>

namespace pentrel::ui {
namespace {

// The same three values under two sets of texts, so a probed text alone tells whether the closed
// box or the open list was drawn. "OFF (0 dB)" also differs from the fallback "OFF", which keeps a
// real 0 apart from an unlisted value.
constexpr Choice kFaces[] = {{0, "OFF (0 dB)"}, {6, "6 dB"}, {12, "12 dB"}};
constexpr Choice kEntries[] = {{0, "OFF"}, {6, "6"}, {12, "12"}};

TEST(ChoiceTexts, FaceFallbackAndList) {
    const ChoiceTexts same{kFaces, "OFF"};
    const ChoiceTexts apart{kFaces, "OFF", kEntries};
    EXPECT_EQ(choice_face(same, 6), "6 dB");
    // 3 lies between the listed 0 and 6: an unlisted value gets the fallback and is not rounded to
    // a neighbour.
    EXPECT_EQ(choice_face(same, 3), "OFF");
    EXPECT_EQ(choice_face(same, -1), "OFF");
    // Compared by address: without entries of its own the list is the faces array itself, not a
    // copy of it.
    EXPECT_EQ(same.list().data(), kFaces);
    EXPECT_EQ(apart.list().data(), kEntries);
    EXPECT_EQ(choice_index(kEntries, 12), 2u);
    // A value that is not listed has no index, and neither has any value in an empty list, so
    // callers must check before indexing.
    EXPECT_EQ(choice_index(kEntries, 7), std::nullopt);
    EXPECT_EQ(choice_index({}, 0), std::nullopt);
}

// A slider's value text never lies under its knob, wherever the knob is,
// for the widths and texts the tabs use (ImGui keeps 2 points around the
// knob inside the frame).
TEST(SliderSpec, ValueTextBesideTheKnob) {
    const ImGuiStyle style = tool_style();
    const float knob = style.GrabMinSize, pad = style.FramePadding.x;
    for (const float width : {130.0f, 160.0f, 220.0f}) {
        for (const float text : {30.0f, 45.0f, 55.0f}) {
            for (int k = 0; k <= 20; ++k) {
                const float f = static_cast<float>(k) / 20.0f;
                // The knob travels the frame less 2 points at each end and less its own width: its
                // left edge goes from 2 at f = 0 to width - 2 - knob at f = 1.
                const float knob_left = 2.0f + f * (width - 4.0f - knob);
                const float x = slider_text_left(0.0f, width, text, f, pad);
                EXPECT_GE(x, 0.0f);
                EXPECT_LE(x + text, width);
                // The text must be wholly left or wholly right of the knob; touching edges pass.
                EXPECT_TRUE(x + text <= knob_left || x >= knob_left + knob)
                    << "width " << width << ", text " << text << ", knob at " << f;
            }
        }
    }
}

TEST(SliderSpec, TextAndSnap) {
    const SliderSpec pitch{300, 900, 5, " Hz"};
    const SliderSpec delay{0, 1000, 20, " ms"};
    const SliderSpec odd{0, 10, 4, ""}; // the last step does not reach the end
    // The text shows the value as given, off the step or not; only snap_to_step brings 601 to 600.
    EXPECT_EQ(slider_text(pitch, 601), "601 Hz");
    EXPECT_EQ(slider_text({0, 100, 1, " %"}, 50), "50 %");
    // A formatter given in the spec supplies the number's text in place of the plain digits.
    EXPECT_EQ(slider_text({-5, 5, 1, "", [](double v) { return std::to_string(int(v)) + "!"; }}, -5), "-5!");
    struct Case {
        const SliderSpec &spec;
        int moved, stored;
    };
    // Each minimum here is a multiple of its step, so counting from the minimum or from zero gives
    // the same stops. 603 is nearer 605 than 600; 250 and 999 stop at the ends. For odd, 10 is 2.5
    // steps, but a third step would be 12, past the maximum, so 8 is the last stop.
    for (const Case &c : {Case{pitch, 601, 600}, Case{pitch, 603, 605}, Case{pitch, 250, 300}, Case{pitch, 999, 900},
                          Case{delay, 509, 500}, Case{delay, 511, 520}, Case{odd, 10, 8}, Case{odd, 9, 8}})
        EXPECT_EQ(snap_to_step(c.spec, c.moved), c.stored) << c.moved;
    // Multiples of the step, with the ends as stops.
    const SliderSpec width{50, 3600, 100, " Hz", nullptr, 160.0f, true};
    const SliderSpec am{200, 10000, 1000, " Hz", nullptr, 160.0f, true};
    const SliderSpec shift{-1275, 1275, 100, " Hz", nullptr, 160.0f, true};
    // The nearest stop wins, be it a multiple or an end. For shift, -1240 is 35 from the end -1275
    // and 40 from -1200, so it takes the end; -1230 is 45 and 30 away, so it takes -1200. The tie
    // at 2450 goes up to 2500, and 20 is held at the minimum 50.
    for (const Case &c :
         {Case{width, 50, 50}, Case{width, 90, 100}, Case{width, 2420, 2400}, Case{width, 2450, 2500},
          Case{width, 3580, 3600}, Case{width, 20, 50}, Case{am, 200, 200}, Case{am, 650, 1000}, Case{am, 9000, 9000},
          Case{am, 9700, 10000}, Case{shift, -1275, -1275}, Case{shift, -1240, -1275}, Case{shift, -1230, -1200},
          Case{shift, -49, 0}, Case{shift, 1250, 1275}})
        EXPECT_EQ(snap_to_step(c.spec, c.moved), c.stored) << c.moved;
}

// A worker's text beside its bar: a bracketed percentage at its end is the
// bar's, rounded as the bar rounds; any other text is left as sent.
TEST(ProgressCaption, EndingPercentageIsTheBars) {
    struct Case {
        const char *text;
        float fraction;
        const char *shown;
        int bar;
    };
    // First row: 38/101 * 0.4 is about 0.1505, so the worker's 38% becomes 15%. Brackets without a
    // number, brackets followed by more text and a text that is nothing but the percentage stay
    // unchanged. A fraction above 1 counts as 100%.
    for (const Case &c : {
             Case{"1/12 Canaux Mémoires : 38/101 (38%)", 38.0f / 101.0f * 0.4f, "1/12 Canaux Mémoires : 38/101 (15%)",
                  15},
             Case{"1/12 Canaux Mémoires : 101/101 (100%)", 0.4f, "1/12 Canaux Mémoires : 101/101 (40%)", 40},
             Case{"1/12 Canaux Mémoires : 1/101 (1%)", 0.4f / 101.0f, "1/12 Canaux Mémoires : 1/101 (0%)", 0},
             Case{"Lecture canal 5/101 (5%)", 5.0f / 101.0f, "Lecture canal 5/101 (5%)", 5},
             Case{"Écriture canal 101/101 (100%)", 1.0f, "Écriture canal 101/101 (100%)", 100},
             Case{"2/12 Lecture 39 Piles de Bandes (1A 01)...", 0.45f, "2/12 Lecture 39 Piles de Bandes (1A 01)...",
                  45},
             Case{"Démarrage du Dump Intégral...", 0.0f, "Démarrage du Dump Intégral...", 0},
             Case{"reste (x%)", 0.5f, "reste (x%)", 50},
             Case{"vide ()%)", 0.5f, "vide ()%)", 50},
             Case{"(38%)", 0.5f, "(38%)", 50},
             Case{"hors borne (7%)", 1.7f, "hors borne (100%)", 100},
             Case{"", 0.25f, "", 25},
         }) {
        EXPECT_EQ(progress_caption(c.text, c.fraction), c.shown) << c.text;
        EXPECT_EQ(progress_percent(c.fraction), c.bar) << c.text;
    }
}

// Draws a test's widgets in one fixed window and records each frame's items in the probe. The last
// body is kept, so clicks and further frames redraw the same widgets.
class Widgets : public ::testing::Test {
protected:
    // The installed pointer refers to this fixture's own member, so the destructor must withdraw
    // it before the probe is destroyed.
    Widgets() : harness(options()) { install_item_probe(&probe); }
    ~Widgets() override { install_item_probe(nullptr); }
    // Static because it is called from the initialiser list, before the members exist.
    static plat::gui::HarnessOptions options() {
        plat::gui::HarnessOptions o;
        o.fonts = tool_fonts();
        return o;
    }
    // The body outlives this call, while the tests' lambdas capture locals by reference: those
    // locals must live as long as frames are drawn with it. The probe is emptied at the start of
    // each frame, so it describes the last frame only, and an item pointer must not be used after
    // another frame.
    void run(const std::function<void()> &draw, int n = 1) {
        body = [this, draw](plat::gui::Frame &) {
            probe.clear();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 500));
            ImGui::Begin("w");
            draw();
            ImGui::End();
        };
        harness.frames(n, body);
    }
    void click(std::string_view text) {
        const ProbedItem *item = probe.find(text);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(item, nullptr) << text;
        harness.click(item->centre(), body);
    }
    plat::gui::Harness harness;
    ItemProbe probe;
    plat::gui::FrameBody body;
};

TEST_F(Widgets, ChoiceComboStoresTheChosenValue) {
    uint8_t att = 3; // no choice: the fallback face
    const ChoiceTexts texts{kFaces, "OFF", kEntries};
    // Adds up the returned flags: the idle frames must add nothing, and the choice exactly one.
    int chosen = 0;
    run([&] { chosen += choice_combo("att", 110, att, texts); }, 2);
    EXPECT_TRUE(probe.has("OFF"));
    click("OFF");
    harness.frame(body); // the list lays itself out in its first frame
    EXPECT_TRUE(probe.has("12"));
    click("12");
    EXPECT_EQ(att, 12);
    EXPECT_EQ(chosen, 1);
    // A fresh body without the counter: the closed box now shows the face of 12, not the list's
    // "12".
    run([&] { choice_combo("att", 110, att, texts); });
    EXPECT_TRUE(probe.has("12 dB"));
}

TEST_F(Widgets, SliderSnapsMovesAndKeepsAnUnmovedOutsideValue) {
    uint16_t delay = 2500;
    const SliderSpec spec{0, 2000, 50, " ms"};
    // Frames without input must not pull 2500 back to the maximum of 2000.
    run([&] { int_slider("delay", delay, spec); }, 3);
    EXPECT_EQ(delay, 2500); // shown at the end, kept
    const ProbedItem *s = probe.find("delay");
    ASSERT_NE(s, nullptr);
    // A click a little over a third along must bring the value into the range and onto a step. The
    // exact value is left open, as it depends on the knob's width and margins.
    harness.click(ImVec2(s->min.x + (s->max.x - s->min.x) * 0.37f, s->centre().y), body);
    EXPECT_LT(delay, 2000);
    EXPECT_EQ(delay % 50, 0);
}

// Drawn, a slider's value text lies inside its frame and clear of its knob,
// wherever the knob stands: the text's glyphs and the knob are told apart in
// the window's draw list by their colours.
TEST_F(Widgets, SliderValueTextDrawnBesideTheKnob) {
    // Starts inside out, min above max, which marks it empty; the first add sets both ends to the
    // same x.
    struct Span {
        float min = FLT_MAX, max = -FLT_MAX;
        void add(float x) { min = std::min(min, x), max = std::max(max, x); }
        bool empty() const { return min > max; }
    };
    const SliderSpec pitch{300, 900, 5, " Hz"}, tone{-5, 5, 1, " dB", nullptr, 130.0f};
    for (const SliderSpec &spec : {pitch, tone}) {
        for (int k = 0; k <= 10; ++k) {
            // Multiplying before dividing keeps the integer arithmetic exact: pitch at k = 1 gives
            // 300 + 600 / 10 = 360, whereas k / 10 taken first would be 0 until the last pass.
            int64_t value = spec.min + (spec.max - spec.min) * k / 10;
            SCOPED_TRACE(slider_text(spec, static_cast<int>(value)));
            Span text, knob;
            run(
                [&] {
                    ImDrawList *list = ImGui::GetWindowDrawList();
                    // Vertices already in the list belong to the window itself; scanning from here
                    // leaves only the slider's.
                    const int from = list->VtxBuffer.Size;
                    int_slider("slider", value, spec);
                    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
                    const ImU32 knob_colour = ImGui::GetColorU32(ImGuiCol_SliderGrab);
                    // The body runs for two frames; without this reset the spans would join the
                    // vertices of both.
                    text = knob = {};
                    for (int i = from; i < list->VtxBuffer.Size; ++i) {
                        const ImDrawVert &v = list->VtxBuffer[i];
                        if (v.col == text_colour) text.add(v.pos.x);
                        if (v.col == knob_colour) knob.add(v.pos.x);
                    }
                },
                2);
            const ProbedItem *frame = probe.find("slider");
            ASSERT_NE(frame, nullptr);
            // Empty spans must fail here: with no knob found, knob.min is FLT_MAX and the overlap
            // check below would pass for nothing.
            ASSERT_FALSE(text.empty()) << "no value text drawn";
            ASSERT_FALSE(knob.empty()) << "no knob drawn";
            EXPECT_TRUE(probe.has(slider_text(spec, static_cast<int>(value))));
            EXPECT_GE(text.min, frame->min.x);
            EXPECT_LE(text.max, frame->max.x);
            EXPECT_TRUE(text.max <= knob.min || text.min >= knob.max)
                << "text " << text.min << "-" << text.max << ", knob " << knob.min << "-" << knob.max;
        }
    }
}

TEST_F(Widgets, CheckBoxTextFollowsTheFlagInTheClickFrame) {
    uint8_t flag = 0;
    int clicks = 0;
    // Idle frames must report no change, so the count of 1 below comes from the click alone.
    run([&] { clicks += flag_checkbox("vox", flag, "ACTIVÉ", "DÉSACTIVÉ"); }, 2);
    EXPECT_TRUE(probe.has("DÉSACTIVÉ"));
    click("DÉSACTIVÉ");
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(probe.has("ACTIVÉ")); // drawn by the frame that took the click
    click("ACTIVÉ");
    EXPECT_EQ(flag, 0);
}

} // namespace
} // namespace pentrel::ui
