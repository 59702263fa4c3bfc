/*
 * Draws the scope window and turns pointer and key input over it into actions on App. Each frame
 * first sends the changed waterfall rows to the texture, then draws the rows of controls, the
 * spectrum and the waterfall. Both plots draw the cursor where the previous frame left it and
 * report the pointer's new place through one shared optional, which replaces scope_cursor once
 * both are done. The cursor lines and the frequency texts of one frame therefore agree, and the
 * cursor goes when the pointer is over neither plot.
 */
#include "gui/app/app.hpp"
#include "gui/app/translations.hpp"
#include "gui/scope/waterfall.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view/radio_views.hpp"
#include "gui/view/scope_math.hpp"
#include "gui/view/tuning.hpp"
#include "gui/view/view_actions.hpp"
#include "gui/view/view_widgets.hpp"
#include "platform/gui/frame.hpp"
#include "platform/gui/text.hpp"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

namespace orvalis {

using plat::gui::FontFamily;

namespace {

constexpr ImU32 kCaption = IM_COL32(160, 160, 160, 255);
constexpr ImU32 kSectionCaption = IM_COL32(220, 220, 220, 255);

const char *t(const App &app, const char *key) {
    return tr(app.lists.language, key);
}

// The position in this table is the palette number handed to pick_palette, so the order carries
// meaning. colour_settings counts on exactly seven entries.
const char *const kPaletteKeys[7] = {"palette_rainbow", "palette_viridis", "palette_ice",      "palette_magma",
                                     "palette_inferno", "palette_plasma",  "palette_grayscale"};

ImU32 cursor_line_colour() {
    return premul(196, 180, 43, 140);
}

// Each pixel word holds red in its lowest byte, so on this little-endian
// machine its bytes in memory already read red, green, blue, alpha.
static_assert(std::endian::native == std::endian::little);

// A view of the same memory, not a copy: it holds only while the pixel vector is neither resized
// nor destroyed.
const uint8_t *rgba_of(const uint32_t *words) {
    return reinterpret_cast<const uint8_t *>(words);
}

// The whole texture: the ring's rows, then its first row again.
plat::gui::Image waterfall_image(const ScopeState &s) {
    plat::gui::Image img;
    const size_t w = s.scope_waterfall_width, h = s.scope_waterfall_height;
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(waterfall_texture_height(s));
    // Sizes that do not agree leave the image without bytes, which keeps the copies below from
    // reading past the pixels. upload_waterfall checks the image before using it.
    if (w == 0 || h == 0 || s.waterfall_pixels.size() != w * h) return img;
    const size_t row_bytes = w * 4;
    // One row more than the ring. At the default 475 by 100, a row is 1900 bytes and the image 101
    // rows, 191900 bytes.
    img.rgba.resize(row_bytes * (h + 1));
    std::memcpy(img.rgba.data(), s.waterfall_pixels.data(), row_bytes * h);
    // In the ring, the row that follows the last one in age is row 0 (unless the head is row 0),
    // so its copy below the last row keeps neighbours in age next to each other in the texture.
    std::memcpy(img.rgba.data() + row_bytes * h, s.waterfall_pixels.data(), row_bytes);
    return img;
}

// Sends what changed since the last upload: the new rows alone while the
// picture keeps its size, else the whole picture.
void upload_waterfall(ScopeState &s, plat::gui::Frame &frame) {
    if (!s.waterfall_dirty()) return;
    // Worked out while waterfall_fresh_rows still tells what changed; the reset at the end has to
    // come after it.
    const WaterfallUpload plan = waterfall_upload_plan(s);
    const size_t w = s.scope_waterfall_width, h = s.scope_waterfall_height;
    const int tex_h = static_cast<int>(waterfall_texture_height(s));
    // Sending rows alone needs a texture that exists and pixels that match the stated size, since
    // the sources below are computed from w and h.
    if (s.waterfall_texture_handle && !plan.whole && s.waterfall_pixels.size() == w * h) {
        const plat::gui::TextureHandle tex{*s.waterfall_texture_handle, static_cast<int>(w), tex_h};
        auto send = [&](size_t first, size_t count, const uint32_t *src) {
            if (count > 0)
                frame.update_texture_rows(tex, static_cast<int>(first),
                                          {static_cast<int>(w), static_cast<int>(count), rgba_of(src)});
        };
        for (size_t i = 0; i < plan.count; ++i) {
            const RowRange &r = plan.ranges[i];
            // A range may reach row h, the repeated row, but not beyond. With h = 100, a range of
            // 3 rows from 98 ends at 101: rows 98 and 99 come from the ring and row 100 from row
            // 0.
            const size_t first = std::min(r.first, h), end = std::min(r.first + r.count, h + 1);
            const size_t in_ring = std::min(end, h) - first;
            // For a range that starts at row h, in_ring is 0 and send skips it, so no pixel past
            // the ring is read.
            send(first, in_ring, s.waterfall_pixels.data() + first * w);
            if (end > h) send(h, 1, s.waterfall_pixels.data()); // the row below the ring is row 0 again
        }
    } else {
        const plat::gui::Image img = waterfall_image(s);
        if (img.valid()) {
            if (!s.waterfall_texture_handle) {
                const plat::gui::TextureHandle t = frame.create_texture("waterfall_texture", img);
                // The handle is kept only when creation succeeded. Without one, the waterfall is
                // not drawn, and the next change to the picture tries to create it again.
                if (t) s.waterfall_texture_handle = t.id;
            } else {
                plat::gui::TextureHandle t{*s.waterfall_texture_handle, img.width, img.height};
                frame.replace_texture(t, img);
            }
        }
    }
    s.waterfall_fresh_rows = 0;
}

// Dashes along the vertical line x from top to bottom.
void dashed_line(ImDrawList *dl, float x, float top, float bottom, float dash, float period, ImU32 colour) {
    // The last dash is cut at the bottom: over a height of 80 with dashes of 3 every 6, the last
    // one runs from 78 to 80. The period must be above zero or the loop would not end.
    for (float y = top; y < bottom; y += period)
        dl->AddLine({x, y}, {x, std::min(y + dash, bottom)}, colour, 1.0f);
}

void centre_marker(ImDrawList *dl, float cx, float top, ImU32 colour) {
    // The font is set before the text is measured, so the half width that centres the marker
    // belongs to the size it is drawn in.
    TextFont f(FontFamily::Mono, 9);
    const char *m = plat::gui::label("▼");
    const float w = ImGui::CalcTextSize(m).x;
    dl->AddText({cx - w / 2, top + 4}, colour, m);
}

// The pointer's fraction across [left, left + width], clamped.
float pointer_fraction(float left, float width) {
    // Without any width the centre is returned instead of dividing by zero. Otherwise, with left
    // 100 and width 400, a pointer at 300 gives 0.5.
    if (width <= 0) return 0.5f;
    return std::clamp((ImGui::GetIO().MousePos.x - left) / width, 0.0f, 1.0f);
}

// Click and wheel over the plot or the waterfall (the last item).
void tune_input(App &app, const plat::gui::WindowFacts &facts, float left, float width, std::optional<float> &found) {
    // Looks at the last item submitted, so it must follow the plot's invisible button before any
    // other widget. Painting through the draw list in between submits nothing and does no harm.
    if (!ImGui::IsItemHovered()) return;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float x = pointer_fraction(left, width);
    // Written only when hovered, so a plot the pointer is not over leaves the other plot's result
    // alone.
    found = x;
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) scope_click(app, x);
    scope_wheel(app, facts.scroll_raw.y);
}

void spectrum_curve(ImDrawList *dl, const std::vector<uint8_t> &line, ImVec2 a, ImVec2 b) {
    const size_t n = line.size();
    // A single point makes no segment, and an empty line would make n - 1 wrap round.
    if (n < 2) return;
    const float w = b.x - a.x, h = b.y - a.y;
    // Divides by n, not n - 1: each point stands at the left of its own step. With 475 points over
    // 950 pixels the step is 2 and the last point lies at 948.
    auto px = [&](size_t i) { return a.x + static_cast<float>(i) * w / static_cast<float>(n); };
    auto py = [&](size_t i) { return b.y - spectrum_point_height(line[i], h); };

    // All fills as one mesh, under all segments.
    const int segs = static_cast<int>(n - 1);
    // The reserve must match what the loop writes, 4 vertices and 6 indices a segment: 475 points
    // make 474 segments, 1896 vertices and 2844 indices.
    dl->PrimReserve(segs * 6, segs * 4);
    // The font texture's white pixel leaves the vertex colours unchanged, so the mesh can share
    // the texture already bound for text.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    for (size_t i = 0; i + 1 < n; ++i) {
        const int mean = (static_cast<int>(line[i]) + static_cast<int>(line[i + 1])) / 2;
        const ImU32 top = spectrum_fill_colour(mean);
        // The same colour with its alpha bits cleared, so each fill fades out towards the bottom
        // edge.
        const ImU32 clear = top & 0x00FFFFFFu;
        // Read before the vertices are written, because each PrimWriteVtx moves this index on.
        const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        dl->PrimWriteVtx({px(i), py(i)}, uv, top);         // top-left
        dl->PrimWriteVtx({px(i + 1), py(i + 1)}, uv, top); // top-right
        dl->PrimWriteVtx({px(i + 1), b.y}, uv, clear);     // bottom-right
        dl->PrimWriteVtx({px(i), b.y}, uv, clear);         // bottom-left
        // Two triangles cover the quad, 0-1-2 and 0-2-3, sharing the diagonal from top-left to
        // bottom-right.
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 3));
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        const int mean = (static_cast<int>(line[i]) + static_cast<int>(line[i + 1])) / 2;
        dl->AddLine({px(i), py(i)}, {px(i + 1), py(i + 1)}, spectrum_segment_colour(mean), 1.5f);
    }
}

void spectrum_plot(App &app, const plat::gui::WindowFacts &facts, float x_prev, std::optional<float> &found) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float height = 80;
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // Reserves the area in the layout and catches the pointer; everything visible is painted over
    // it afterwards, and tune_input then asks about this item.
    ImGui::InvisibleButton("spectrum_plot", {width, height});
    probe_item("scope.plot");
    const ImVec2 b{a.x + width, a.y + height};
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // Keeps the curve, the marker and the readout inside the plot. The paint order matters too:
    // grid, centre line and cursor lie under the curve, the readout on top.
    dl->PushClipRect(a, b, true);
    dl->AddRectFilled(a, b, IM_COL32(10, 12, 10, 255), 4);
    const ImU32 grid = IM_COL32(25, 30, 25, 255);
    for (int k = 1; k <= 9; ++k) {
        const float x = a.x + width * static_cast<float>(k) / 10;
        dl->AddLine({x, a.y}, {x, b.y}, grid, 1);
    }
    for (int k = 1; k <= 3; ++k) {
        // Quarters of the height: at 80 the lines lie at 20, 40 and 60.
        const float y = a.y + height * static_cast<float>(k) / 4;
        dl->AddLine({a.x, y}, {b.x, y}, grid, 1);
    }
    const float cx = a.x + width / 2;
    dashed_line(dl, cx, a.y, b.y, 3, 6, premul(88, 88, 88, 25));
    centre_marker(dl, cx, a.y, IM_COL32(0, 230, 118, 255));
    const float cursor_x = a.x + width * x_prev;
    dl->AddLine({cursor_x, a.y}, {cursor_x, b.y}, cursor_line_colour(), 1);
    spectrum_curve(dl, app.scope.spectrum_smoothed, a, b);
    {
        TextFont f(FontFamily::Mono, 10);
        const std::string text = cursor_mhz_text(app.radio.active().frequency, app.scope.scope_span, x_prev) + " MHz";
        const float tw = ImGui::CalcTextSize(text.c_str()).x;
        // On the left side the text moves back by its own width plus the gap of 6, so it ends just
        // before the cursor line instead of crossing it.
        const float tx = readout_right_of_cursor(x_prev) ? cursor_x + 6 : cursor_x - 6 - tw;
        dl->AddText({tx, a.y + 6}, IM_COL32(255, 235, 59, 255), text.c_str());
    }
    dl->PopClipRect();
    tune_input(app, facts, a.x, width, found);
}

void waterfall_view(App &app, const plat::gui::WindowFacts &facts, float x_prev, std::optional<float> &found) {
    const auto &s = app.scope;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // Leaves 30 free below the picture, but keeps 150 even in a low window.
    const float height = std::max(ImGui::GetContentRegionAvail().y - 30, 150.0f);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("waterfall", {width, height});
    probe_item("scope.waterfall");
    const ImVec2 b{a.x + width, a.y + height};
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // Reads the handle without a test, so call this only once a texture exists, as show_scope_body
    // does. The size is left at 0 because only the id is needed for drawing.
    const plat::gui::TextureHandle tex{*s.waterfall_texture_handle, 0, 0};
    // The ring is put in order here and not in memory: each band stretches one run of texture
    // rows, given by its v range, over its share of the height.
    const WaterfallBands bands = waterfall_bands(s.waterfall_head, s.scope_waterfall_height);
    for (size_t i = 0; i < bands.count; ++i) {
        const WaterfallBand &band = bands.band[i];
        dl->AddImage(tex.im(), {a.x, a.y + height * band.top}, {b.x, a.y + height * band.bottom}, {0, band.v_top},
                     {1, band.v_bottom}, IM_COL32_WHITE);
    }
    const float cx = a.x + width / 2;
    centre_marker(dl, cx, a.y, IM_COL32(255, 87, 34, 255));
    dashed_line(dl, cx, a.y, b.y, 4, 8, premul(0, 86, 40, 30));
    tune_input(app, facts, a.x, width, found);
    const float cursor_x = a.x + width * x_prev;
    dl->AddLine({cursor_x, a.y}, {cursor_x, b.y}, cursor_line_colour(), 1);
}

void stream_and_frequency_row(App &app) {
    const float left = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    const float row_y = ImGui::GetCursorPosY();
    const float row_h = 24;
    // Places a text of the given size in the middle of the row: a line height of 12 in the row of
    // 24 starts 6 below its top. The font set here ends with the lambda and serves to measure
    // only.
    auto centre_y = [&](float size) {
        TextFont f(FontFamily::Sans, size);
        ImGui::SetCursorPosY(row_y + (row_h - ImGui::GetTextLineHeight()) / 2);
    };
    ImGui::SetCursorPosX(left + 4);
    centre_y(11);
    colored_text(t(app, "lbl_vfo_frequency"), on_frame(app.windows.selected_theme, kCaption), 11);
    ImGui::SameLine();
    centre_y(18);
    const ImU32 fcol =
        app.windows.selected_theme == Theme::Light ? IM_COL32(13, 71, 161, 255) : IM_COL32(0, 230, 118, 255);
    colored_text(format_frequency_digits(app.radio.active().frequency) + " MHz", fcol, 18);
    ImGui::SameLine();
    // Right-aligned for a button of 150, but not further left than the end of the frequency text,
    // so the two do not overlap in a narrow window. A height of 22 placed 1 down sits centred in
    // the row.
    ImGui::SetCursorPos({std::max(ImGui::GetCursorPosX(), left + width - 150), row_y + 1});
    const char *key = app.scope.scope_enabled ? "btn_disable_stream" : "btn_enable_stream";
    if (view_button(std::string(t(app, key)) + "##stream", app.scope.scope_enabled, 150, 22, "scope.stream"))
        toggle_scope_stream(app);
    // The texts and the button each moved the cursor, so the next row's place is set by hand; the
    // empty item makes ImGui count that position in the window's extent.
    ImGui::SetCursorPos({left, row_y + row_h});
    ImGui::Dummy({0, 0});
}

void span_row(App &app) {
    ImGui::AlignTextToFramePadding();
    plat::gui::show_text(t(app, "lbl_span"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    const std::string current = span_text(app.scope.scope_span);
    const bool open = ImGui::BeginCombo("##span", plat::gui::label(current));
    probe_item("scope.span");
    if (open) {
        for (const SpanEntry &e : kScopeSpans) {
            const bool selected = e.full_span_hz == app.scope.scope_span;
            if (ImGui::Selectable(plat::gui::label(e.label), selected)) pick_scope_span(app, e.full_span_hz);
            // The entry's index in the table, from the distance between its address and the
            // table's start; e has to be a reference for this.
            probe_item("scope.span_entry", static_cast<int>(&e - kScopeSpans.data()));
        }
        ImGui::EndCombo();
    }
}

void vertical_rule() {
    ImGui::SameLine();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::GetWindowDrawList()->AddLine({p.x + 3, p.y}, {p.x + 3, p.y + h}, ImGui::GetColorU32(ImGuiCol_Separator));
    // The line is painted 3 into an item 6 wide, and the SameLine on either side keeps the next
    // widget on this row.
    ImGui::Dummy({6, h});
    ImGui::SameLine();
}

void colour_settings(App &app) {
    auto &s = app.scope;
    const std::string title = plat::gui::text(t(app, "lbl_waterfall_color_settings")) + "##wf_colours";
    // A plain heading with its arrow, not a filled bar in the accent colour.
    ImGui::PushStyleColor(ImGuiCol_Header, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImGui::GetStyleColorVec4(ImGuiCol_FrameBgHovered));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImGui::GetStyleColorVec4(ImGuiCol_FrameBgActive));
    const bool open = ImGui::CollapsingHeader(title.c_str());
    // All three colours are popped before the early return, so the style stack balances when the
    // section is closed and the widgets inside keep the theme's colours.
    ImGui::PopStyleColor(3);
    probe_item("scope.colours");
    if (!open) return;
    ImGui::AlignTextToFramePadding();
    plat::gui::show_text(t(app, "lbl_palette"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    // A stored number above 6 is shown as the last palette, which keeps the lookup inside
    // kPaletteKeys; the stored value itself is not changed here.
    const uint8_t current = std::min<uint8_t>(s.scope_waterfall_palette, 6);
    const bool combo = ImGui::BeginCombo("##palette", plat::gui::label(t(app, kPaletteKeys[current])));
    probe_item("scope.palette");
    if (combo) {
        for (uint8_t p = 0; p < 7; ++p) {
            // The number after "##" gives every entry its own id even if two palette names are
            // translated alike.
            const std::string item = plat::gui::text(t(app, kPaletteKeys[p])) + "##pal" + std::to_string(p);
            if (ImGui::Selectable(item.c_str(), p == current)) pick_palette(app, p);
            probe_item("scope.palette_entry", p);
        }
        ImGui::EndCombo();
    }
    vspace(4);
    ImGui::AlignTextToFramePadding();
    plat::gui::show_text(t(app, "lbl_noise_threshold"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    bool changed = ImGui::SliderFloat("##threshold", &s.scope_waterfall_offset, 0.0f, 150.0f, "%.0fdB");
    vertical_rule();
    ImGui::AlignTextToFramePadding();
    plat::gui::show_text(t(app, "lbl_contrast"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    // The |= evaluates the slider whatever happened to the first one; a short-circuiting || would
    // leave it out of the frame in which the threshold moves.
    changed |= ImGui::SliderFloat("##contrast", &s.scope_waterfall_gain, 0.5f, 5.0f, "%.2fx");
    // This frame's upload has already run, so the refilled picture can reach the texture in the
    // next frame at the earliest.
    if (changed) waterfall_fill_pixels(s);
}

// Reads scope_cursor before show_scope_body replaces it, so the frequency matches the cursor lines
// drawn in the same frame. Without a cursor, only the hint to click follows the title.
std::string history_caption(const App &app) {
    std::string c = t(app, "lbl_waterfall_history");
    c += " - ";
    if (!app.scope.scope_cursor) return c + t(app, "lbl_click_to_tune");
    c += t(app, "lbl_cursor");
    c += " : ";
    c += cursor_mhz_text(app.radio.active().frequency, app.scope.scope_span, *app.scope.scope_cursor);
    c += " MHz (";
    c += t(app, "lbl_click_to_tune");
    c += ")";
    return c;
}

} // namespace

void show_scope_body(App &app, plat::gui::Frame &frame) {
    // Comes before any drawing, so the waterfall can appear in the very frame that creates its
    // texture, and the uploaded rows match the head its bands are computed from.
    upload_waterfall(app.scope, frame);
    const auto &facts = frame.facts();
    // Without a cursor, the lines and the readout stand at the centre of the span.
    const float x_prev = app.scope.scope_cursor.value_or(0.5f);
    const Theme theme = app.windows.selected_theme;
    std::optional<float> found;

    stream_and_frequency_row(app);
    vspace(4);
    span_row(app);
    vspace(4);
    colour_settings(app);
    vspace(6);
    colored_text(t(app, "lbl_realtime_fft_spectrum"), on_frame(theme, kSectionCaption), 11);
    spectrum_plot(app, facts, x_prev, found);
    vspace(6);
    colored_text(history_caption(app), on_frame(theme, kSectionCaption), 11);
    if (app.scope.waterfall_texture_handle) waterfall_view(app, facts, x_prev, found);
    // Replaced only after both plots have run; a pointer outside them leaves found empty and
    // clears the cursor.
    app.scope.scope_cursor = found;

    // Keys are handled after everything is drawn, so a change they make needs another frame to be
    // seen.
    if (handle_scope_keys(app, facts)) frame.request_repaint();
}

} // namespace orvalis
