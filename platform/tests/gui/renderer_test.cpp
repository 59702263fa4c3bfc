// The two renderers behind the host on a display of the test's own: the GPU
// renderer (Vulkan; Mesa's software driver under Xvfb) draws the pictures the
// OpenGL renderer draws, keeps drawing through resize, minimise and restore,
// and gives way to OpenGL with a notice when no Vulkan driver is there; a
// renderer showing a window through several kept images redraws in each
// what changed since that image was drawn.
#include "../../src/gui/renderer.hpp"
#include "platform/gui/host.hpp"
#include "platform/gui/text.hpp"

#include "host_script.hpp"
#include "x11_probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {
using namespace plat::gui;
using namespace host_script;

struct RendererCase {
    RendererKind kind;
    const char *label;
    const char *name_prefix; // of the name the renderer gives ImGui
};
const RendererCase kOpenGl{RendererKind::OpenGL, "OpenGL", "OpenGL"};
const RendererCase kGpu{RendererKind::Gpu, "GPU", "Vulkan"};

// Standard error of this process, into a file while it lives.
class StderrCapture {
public:
    StderrCapture() {
        char name[] = "/tmp/plat_gui_stderr_XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() {
        restore();
        std::remove(path_.c_str());
    }
    std::string text() {
        restore();
        std::ifstream f(path_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// An environment variable set for a scope, then put back.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

std::size_t occurrences(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

Image gradient(int w, int h) {
    Image img{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.rgba.insert(img.rgba.end(), {std::uint8_t(x * 255 / (w - 1)), std::uint8_t(y * 255 / (h - 1)), 96,
                                             std::uint8_t(x < w / 2 ? 255 : 128)});
    return img;
}

Image solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Image img{4, 4, {}};
    for (int i = 0; i < 16; ++i)
        img.rgba.insert(img.rgba.end(), {r, g, b, 255});
    return img;
}

// A window's content, fixed in place, with what a desk window draws: texts
// of several fonts with emoji, widgets, painter shapes with per-vertex
// colours and a texture with transparent parts over them.
void paint(const char *name, TextureHandle tex, int variant) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted(label(variant == 0 ? "📻 Réception 14.074.000 MHz" : "⏰ UTC 12:34:56"));
    ImGui::PushFont(font(FontFamily::Mono, 12));
    ImGui::TextUnformatted("FE FE 94 E0 03 FD");
    ImGui::PopFont();
    ImGui::Button(label("🔌 Connexion"));
    ImGui::SameLine();
    float v = 0.3f + 0.2f * float(variant);
    ImGui::SliderFloat("##niveau", &v, 0.0f, 1.0f, "%.2f");
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    dl->AddRectFilledMultiColor(o, ImVec2(o.x + 120, o.y + 50), IM_COL32(255, 0, 0, 255), IM_COL32(0, 255, 0, 255),
                                IM_COL32(0, 0, 255, 255), IM_COL32(255, 255, 0, 128));
    dl->AddCircleFilled(ImVec2(o.x + 160, o.y + 25), 22, IM_COL32(40, 160, 220, 255));
    dl->AddRect(ImVec2(o.x + 190, o.y + 2), ImVec2(o.x + 250, o.y + 48), IM_COL32(230, 230, 230, 255), 8.0f, 0, 1.5f);
    dl->AddLine(ImVec2(o.x, o.y + 60), ImVec2(o.x + 250, o.y + 75), IM_COL32(255, 200, 0, 255), 2.0f);
    dl->AddImage(tex.im(), ImVec2(o.x + 20, o.y + 10), ImVec2(o.x + 220, o.y + 90));
    ImGui::End();
}

struct Pictures {
    std::map<std::string, x11_probe::Picture> windows;
    std::string backend;
    std::string stderr_text;
};

const char *kRootTitle = "Rendu racine";
// Every window of the scene has one size: Mesa's software OpenGL under Xvfb
// shows a third window's picture scaled from the root's size when the two
// differ, which is no fault of the renderer under test.
const ImVec2 kSceneSize(360, 220);
const char *kTitles[] = {"Rendu racine", "Rendu fenêtre A", "Rendu fenêtre B"};

// The root and two floating windows, side by side, once their pictures no
// longer change from one frame to the next.
Pictures draw_scene(RendererKind kind) {
    Pictures out;
    x11_probe::Probe x;
    if (!x.ok()) {
        ADD_FAILURE() << "no connection to the X server";
        return out;
    }
    StderrCapture err;
    Script s;
    TextureHandle tex;
    const ViewportId a = viewport_id("rendu_a"), b = viewport_id("rendu_b");
    s.scene = [&](Frame &root) {
        out.backend = ImGui::GetIO().BackendRendererName ? ImGui::GetIO().BackendRendererName : "";
        if (!tex) tex = root.create_texture("gradient", gradient(64, 32));
        paint("##racine", tex, 0);
        const struct {
            ViewportId id;
            const char *title;
            float x;
        } floats[] = {{a, kTitles[1], 0}, {b, kTitles[2], 420}};
        for (const auto &f : floats) {
            ViewportOptions o;
            o.title = f.title;
            o.position = ImVec2(f.x, 260);
            o.inner_size = kSceneSize;
            root.viewport(f.id, o, [&, variant = f.x > 0 ? 1 : 0](Frame &) { paint("##flottante", tex, variant); });
        }
    };
    std::map<std::string, x11_probe::Picture> last;
    int steady_count = 0;
    s.steps = {{"every window drawn and steady", [&](Frame &) {
                    std::map<std::string, x11_probe::Picture> now;
                    for (const char *t : kTitles) {
                        const unsigned long w = x.find(t);
                        auto p = w ? x.picture(w) : std::nullopt;
                        const bool drawn = p && std::any_of(p->pixels.begin(), p->pixels.end(),
                                                            [](const auto &px) { return px.r + px.g + px.b > 0; });
                        if (!drawn) return false;
                        now[t] = std::move(*p);
                    }
                    auto same = [](const x11_probe::Picture &p, const x11_probe::Picture &q) {
                        return p.width == q.width && p.height == q.height &&
                               std::equal(p.pixels.begin(), p.pixels.end(), q.pixels.begin(),
                                          [](auto &u, auto &v) { return u.r == v.r && u.g == v.g && u.b == v.b; });
                    };
                    const bool steady = last.size() == now.size() &&
                                        std::all_of(now.begin(), now.end(),
                                                    [&](const auto &kv) { return same(kv.second, last[kv.first]); });
                    last = std::move(now);
                    steady_count = steady ? steady_count + 1 : 0;
                    if (steady_count >= 30) out.windows = last;
                    return steady_count >= 30;
                }}};
    HostOptions o = root_options(kRootTitle);
    o.root.inner_size = kSceneSize;
    o.renderer = kind;
    plat::Status st = run_script(s, o);
    EXPECT_TRUE(st) << st.error().text;
    EXPECT_EQ(s.failure, "");
    out.stderr_text = err.text();
    return out;
}

// How far two scenes' pictures of a window lie apart (x11_probe::apart);
// none when a scene lacks the window.
std::optional<x11_probe::Apart> apart(const Pictures &a, const Pictures &b, const char *title, int tolerance) {
    const auto pa = a.windows.find(title), pb = b.windows.find(title);
    if (pa == a.windows.end() || pb == b.windows.end()) return std::nullopt;
    return x11_probe::apart(pa->second, pb->second, tolerance);
}

} // namespace

// Two images of 100×50 drawn in turns, as a swapchain gives them: each
// redraws the changes made since its own last drawing, never less.
TEST(HostRenderers, EachKeptImageRedrawsWhatChangedSinceItWasDrawn) {
    using plat::gui::detail::OutdatedImages;
    using plat::gui::detail::PixelBox;
    const PixelBox all{0, 0, 100, 50}, none{};
    struct Step {
        const char *what;
        std::optional<PixelBox> change; // nullopt: the whole picture changed
        int drawn;                      // image drawn next (-1: none), after the change
        bool shows_picture;
        PixelBox want0, want1; // outdated parts after the step
    };
    const Step steps[] = {
        {"new images are all outdated", PixelBox{10, 10, 20, 20}, -1, true, all, all},
        {"the first drawn holds the picture", PixelBox{10, 10, 20, 20}, 0, true, none, all},
        {"the second drawn too", PixelBox{30, 5, 40, 8}, 1, true, {30, 5, 40, 8}, none},
        {"the changes the first missed add up", PixelBox{50, 40, 60, 45}, -1, true, {30, 5, 60, 45}, {50, 40, 60, 45}},
        {"redrawn, the first is up to date", PixelBox{0, 0, 0, 0}, 0, true, none, {50, 40, 60, 45}},
        {"a change reaching out is cut to the image", PixelBox{90, -5, 130, 10}, 1, true, {90, 0, 100, 10}, none},
        {"an image drawn with something else is all outdated", PixelBox{1, 1, 2, 2}, 0, false, all, {1, 1, 2, 2}},
        {"a whole change outdates every image", std::nullopt, 1, true, all, none},
    };
    OutdatedImages images;
    images.reset(2, all);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        images.changed(s.change);
        if (s.drawn >= 0) images.drawn(std::size_t(s.drawn), s.shows_picture);
        auto same = [](PixelBox a, PixelBox b) { return a == b || (a.empty() && b.empty()); };
        EXPECT_TRUE(same(images.outdated(0), s.want0));
        EXPECT_TRUE(same(images.outdated(1), s.want1));
    }
    images.reset(3, PixelBox{0, 0, 10, 10});
    EXPECT_EQ(images.outdated(2), (PixelBox{0, 0, 10, 10})) << "rebuilt images start outdated";
}

TEST(HostRenderers, TheGpuRendererDrawsThePicturesOfOpenGl) {
#ifndef PLATFORM_GUI_VULKAN
    GTEST_SKIP() << "built without the Vulkan renderer";
#endif
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    const Pictures gpu = draw_scene(kGpu.kind);
    const Pictures gl = draw_scene(kOpenGl.kind);
    EXPECT_EQ(gl.backend.rfind(kOpenGl.name_prefix, 0), 0u) << gl.backend;
    EXPECT_EQ(gpu.backend.rfind(kGpu.name_prefix, 0), 0u) << gpu.backend;
    EXPECT_EQ(gl.stderr_text, "");
    EXPECT_EQ(occurrences(gpu.stderr_text, "Moteur de rendu GPU : Vulkan ("), 1u) << gpu.stderr_text;

    // Both rasterise with Mesa's software rasteriser: pictures are nearly
    // the same, pixel for pixel; a wrong blend, texture, clip or offset
    // moves many pixels far.
    constexpr int kTolerance = 8; // per channel
    for (const char *t : kTitles) {
        SCOPED_TRACE(t);
        const std::optional<x11_probe::Apart> d = apart(gl, gpu, t, kTolerance);
        ASSERT_TRUE(d) << "both pictures, of one size";
        EXPECT_EQ(d->far, 0) << "largest difference " << d->worst;
        EXPECT_GT(d->lit, d->pixels / 10) << "the scene is drawn";
    }
}

// A second host run in the process (the font atlas is built again for its
// texture) draws what the first drew, pixel for pixel.
TEST(HostRenderers, ASecondRunDrawsThePicturesOfTheFirst) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    const Pictures first = draw_scene(kOpenGl.kind);
    const Pictures second = draw_scene(kOpenGl.kind);
    for (const char *t : kTitles) {
        SCOPED_TRACE(t);
        const std::optional<x11_probe::Apart> d = apart(first, second, t, 0);
        ASSERT_TRUE(d) << "both pictures, of one size";
        EXPECT_EQ(d->far, 0) << "largest difference " << d->worst;
    }
}

// The GPU renderer: a window's picture follows its size both ways, and after
// a minimise and a restore it is drawn again, with a texture changed
// meanwhile. (Mesa's software OpenGL under Xvfb shows resized windows'
// pictures scaled from stale sizes, so OpenGL is not held to this here.)
TEST(HostRenderers, ResizeMinimiseAndRestoreKeepDrawing) {
#ifndef PLATFORM_GUI_VULKAN
    GTEST_SKIP() << "built without the Vulkan renderer";
#endif
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    x11_probe::FakeWindowManager wm;
    ASSERT_TRUE(wm.ok());
    x11_probe::Probe x;
    const RendererCase &rc = kGpu;
    {
        const ViewportId id = viewport_id("redim");
        const std::string title = std::string("Redimensionnée ") + rc.label;
        Script s;
        WindowFacts ff, rf;
        TextureHandle tex;
        // The texture covers the whole window, whatever its size, past any window's clipping.
        auto cover = [&] {
            ImGui::GetBackgroundDrawList()->AddImage(tex.im(), ImVec2(0, 0), ImGui::GetIO().DisplaySize);
        };
        s.scene = [&](Frame &root) {
            rf = root.facts();
            if (!tex) tex = root.create_texture("plein", solid(255, 0, 0));
            cover();
            ViewportOptions o;
            o.title = title;
            o.position = ImVec2(500, 100);
            o.inner_size = ImVec2(200, 150);
            root.viewport(id, o, [&](Frame &f) {
                ff = f.facts();
                cover();
            });
        };
        unsigned long win = 0, root_win = 0;
        // The pixel inside the bottom-right corner of a window of that size.
        auto corner_is = [&](unsigned long w, int width, int height, auto colour) {
            auto p = w ? x.pixel(w, width - 3, height - 3) : std::nullopt;
            return p && colour(*p);
        };
        auto red = [](const x11_probe::Pixel &p) { return p.r > 200 && p.g < 50; };
        auto green = [](const x11_probe::Pixel &p) { return p.g > 200 && p.r < 50; };
        const struct { int w, h; } sizes[] = {{420, 330}, {160, 90}};
        s.steps.push_back({"shown", [&](Frame &) {
                               win = x.find(title);
                               root_win = x.find(kRootTitle);
                               return win && root_win && x.viewable(win) && corner_is(win, 200, 150, red) &&
                                      corner_is(root_win, 320, 200, red);
                           }});
        for (const auto &sz : sizes)
            s.steps.push_back({"resized to " + std::to_string(sz.w) + "x" + std::to_string(sz.h),
                               [&, sz, sent = false](Frame &root) mutable {
                                   if (!sent) {
                                       root.send(id, ViewportCommand::inner_size(float(sz.w), float(sz.h)));
                                       root.send(ViewportCommand::inner_size(float(sz.w), float(sz.h)));
                                       sent = true;
                                   }
                                   return ff.inner && near(ff.inner->w, float(sz.w)) && rf.inner &&
                                          near(rf.inner->h, float(sz.h)) && corner_is(win, sz.w, sz.h, red) &&
                                          corner_is(root_win, sz.w, sz.h, red);
                               }});
        s.steps.push_back({"minimised", [&, done = false](Frame &) mutable {
                               if (!done) wm.minimise(win);
                               done = true;
                               return ff.minimised && !x.viewable(win);
                           }});
        s.steps.push_back({"changed while minimised, then restored", [&, sent = false](Frame &root) mutable {
                               if (!sent) {
                                   root.replace_texture(tex, solid(0, 255, 0));
                                   root.send(id, ViewportCommand::restore());
                                   sent = true;
                               }
                               return !ff.minimised && x.viewable(win) && corner_is(win, 160, 90, green) &&
                                      corner_is(root_win, 160, 90, green);
                           }});
        // With no window drawn, rows keep coming, as the waterfall's do: the
        // lower rows are written only early on, the upper ones again and again,
        // more than a frame would take.
        s.steps.push_back({"every window minimised", [&, done = false](Frame &) mutable {
                               if (!done) {
                                   wm.minimise(win);
                                   wm.minimise(root_win);
                               }
                               done = true;
                               return ff.minimised && rf.minimised && !x.viewable(win) && !x.viewable(root_win);
                           }});
        const Image blue = solid(0, 0, 255);
        s.steps.push_back({"rows rewritten while no window is drawn", [&, k = 0](Frame &root) mutable {
                               root.update_texture_rows(tex, k < 16 ? k % 4 : k % 2, PixelRows{4, 1, blue.rgba.data()});
                               return ++k == 44;
                           }});
        s.steps.push_back({"restored, the rows shown", [&, sent = false](Frame &root) mutable {
                               if (!sent) {
                                   root.send(id, ViewportCommand::restore());
                                   root.send(ViewportCommand::restore());
                                   sent = true;
                               }
                               auto blue_at = [&](unsigned long w, int px, int py) {
                                   auto p = x.pixel(w, px, py);
                                   return p && p->b > 200 && p->g < 50;
                               };
                               return x.viewable(win) && x.viewable(root_win) && blue_at(win, 3, 3) &&
                                      blue_at(win, 157, 87) && blue_at(root_win, 157, 87);
                           }});
        HostOptions o = root_options(kRootTitle);
        o.renderer = rc.kind;
        StderrCapture err; // the GPU renderer names itself there
        plat::Status st = run_script(s, o);
        ASSERT_TRUE(st) << st.error().text;
        EXPECT_EQ(s.failure, "");
    }
}

// Without a Vulkan driver (the loader is shown none) the GPU choice still
// starts the program, drawing with OpenGL, and says so once.
TEST(HostRenderers, WithoutAVulkanDriverTheGpuChoiceDrawsWithOpenGl) {
    x11_probe::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    ScopedEnv old_name("VK_ICD_FILENAMES", "/nonexistent/no_driver.json");
    ScopedEnv new_name("VK_DRIVER_FILES", "/nonexistent/no_driver.json");
    x11_probe::Probe x;
    StderrCapture err;
    Script s;
    std::string backend;
    TextureHandle tex;
    s.scene = [&](Frame &root) {
        backend = ImGui::GetIO().BackendRendererName ? ImGui::GetIO().BackendRendererName : "";
        if (!tex) tex = root.create_texture("vert", solid(0, 255, 0));
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##r", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::GetWindowDrawList()->AddImage(tex.im(), ImVec2(0, 0), ImVec2(100, 100));
        ImGui::End();
        ViewportOptions o;
        o.title = "Sans pilote";
        o.position = ImVec2(400, 100);
        root.viewport(viewport_id("sans_pilote"), o, [](Frame &) {});
    };
    s.steps = {{"drawn", [&](Frame &) {
                    const unsigned long w = x.find(kRootTitle);
                    auto p = w ? x.pixel(w, 50, 50) : std::nullopt;
                    return p && p->g > 200 && x.viewable(x.find("Sans pilote"));
                }}};
    HostOptions o = root_options(kRootTitle);
    o.renderer = RendererKind::Gpu;
    plat::Status st = run_script(s, o);
    const std::string text = err.text();
    ASSERT_TRUE(st) << st.error().text;
    EXPECT_EQ(s.failure, "");
    EXPECT_EQ(backend.rfind("OpenGL", 0), 0u) << backend;
    EXPECT_EQ(occurrences(text, "Moteur de rendu GPU indisponible ("), 1u) << text;
    EXPECT_EQ(occurrences(text, ") : OpenGL utilisé.\n"), 1u) << text;
    EXPECT_EQ(occurrences(text, "\n"), 1u) << "one line: " << text;
}
