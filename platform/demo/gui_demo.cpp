// Demo of the GUI host: two native windows, French text with emoji in every
// font, and a texture. Options: --exit-after SECONDS ends the program on its
// own (for screenshots and the idle benchmark); --ticker starts a thread that
// asks for a repaint every second.
#include "platform/gui/gui.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace gui = plat::gui;

namespace {

// Shows one generated picture and lines of text in a root window and, while second_ is set, in a
// second window too. main turns the options into arguments for Demo, which gui::run builds through
// the lambda and then drives through update. The picture becomes a texture at the first update and
// both windows draw from it. With the ticker on, a thread shares the atomic counters and the
// repaint handle with the GUI, and the destructor has to stop it before the members go.
gui::Image make_picture(int w, int h) {
    gui::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // a waterfall-like picture: a bright line drifting over a blue noise floor
            float fx = float(x) / w, fy = float(y) / h;
            // A bell curve around a centre that moves from 0.3 of the width at the top to nearly
            // 0.5 at the bottom: for 256 pixels, from about x = 77 to x = 127.
            float peak = std::exp(-std::pow((fx - 0.3f - 0.2f * fy) * 18.0f, 2.0f));
            float v = 0.15f + 0.1f * std::sin(x * 0.7f + y * 1.3f) * std::sin(x * 0.23f) + peak;
            // The floor lies between 0.05 and 0.25 and the peak adds up to 1, so the sum can pass
            // 1. Without the clamp, green could exceed what a byte holds.
            v = std::fmin(1.0f, std::fmax(0.0f, v));
            std::uint8_t *p = &img.rgba[(std::size_t(y) * w + x) * 4];
            // Red stays at 0 up to v = 0.1875, which keeps most of the floor blue: v = 0.15 gives
            // about (0, 5, 127), and v = 1 gives white.
            p[0] = std::uint8_t(255 * std::fmin(1.0f, v * 1.6f - 0.3f > 0 ? v * 1.6f - 0.3f : 0));
            p[1] = std::uint8_t(255 * v * v);
            p[2] = std::uint8_t(255 * std::fmin(1.0f, 0.35f + v));
            p[3] = 255;
        }
    return img;
}

const char *const french =
    "📻 Réception : fréquence 14.074.000 MHz — « Échec reconnexion » ⚠️ 🟢 🔴 🟠 🟡";

struct Demo : gui::App {
    explicit Demo(gui::Setup &s, double exit_after, bool ticker)
        : exit_after_(exit_after), repaint_(s.repaint_handle()) {
        // Started in the constructor's body, once every member the thread uses has been
        // initialised, those declared after ticker_ included.
        if (ticker)
            ticker_ = std::thread([this] {
                while (!stop_) {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    // Counted before the repaint is asked for, so the frame that follows can show
                    // the new value.
                    ticks_++;
                    repaint_.request();
                }
            });
    }
    ~Demo() override {
        // The thread looks at stop_ once per one-second sleep, so the join can take about a
        // second.
        stop_ = true;
        if (ticker_.joinable()) ticker_.join();
    }

    void update(gui::Frame &root) override {
        using namespace std::chrono;
        if (!picture_) picture_ = root.create_texture("demo_picture", make_picture(256, 96));
        double elapsed = duration<double>(steady_clock::now() - start_).count();
        if (exit_after_ > 0) {
            // Each frame asks again for the time left, as other events may bring frames earlier:
            // with a limit of 5 s and 1.2 s elapsed, the next wake is due in 3.8 s. This gives an
            // idle window a frame in which to close.
            if (elapsed >= exit_after_)
                root.send(gui::ViewportCommand::close());
            else
                root.request_repaint_after(duration_cast<nanoseconds>(duration<double>(exit_after_ - elapsed)));
        }

        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("##root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        gui::show_text(french);
        {
            // The braces bound the life of the FontScope, so the size covers this line of text
            // alone; the blocks below do the same.
            gui::FontScope big(gui::FontFamily::Sans, 22);
            gui::show_text("🎯 Double VFO & Modes ▶ 7.100.000 ±2.5 kHz");
        }
        {
            gui::FontScope mono(gui::FontFamily::Mono, 13);
            gui::show_text("FE FE 94 E0 05 00 40 07 14 00 FD   📥 Lire  📤 Écrire  💾 Sauver");
        }
        {
            gui::FontScope it(gui::FontFamily::SansItalic, 12);
            gui::show_text("Aucune station à proximité… 🔍");
        }
        {
            gui::FontScope bold(gui::FontFamily::SansBold, 13);
            gui::show_text("Paramètres Réseau Remote : 🌐 📡 🖥️ 👤");
        }
        gui::show_text("Русский: Радиостанция · ← → ↑ ↓ ≤ ≥ ≈ − × ÷ ° µ • … ● ○ ✓ ✖ ★ ⚡ ▶ ⏹ ⏳ ⏰ ✅ ❌ "
                       "⚙ "
                       "🇫🇷");
        ImGui::Image(picture_.im(), ImVec2(256, 96));
        ImGui::SameLine();
        ImGui::BeginGroup();
        // Takes effect in this same update, since second_ is tested further down.
        if (ImGui::Button(gui::label("🔄 Deuxième fenêtre"))) second_ = !second_;
        if (ImGui::Button(gui::label("❌ Quitter"))) root.send(gui::ViewportCommand::close());
        // load() is needed because an atomic cannot be copied into a variadic call.
        ImGui::Text("Frames: %d  ticks: %d", ++frames_, ticks_.load());
        ImGui::EndGroup();
        ImGui::End();

        if (second_) {
            gui::ViewportOptions o;
            o.title = "📡 Deuxième fenêtre — Horloge ⏰";
            o.position = ImVec2(40, 260);
            o.inner_size = ImVec2(480, 220);
            o.min_inner_size = ImVec2(300, 150);
            root.viewport(gui::viewport_id("demo_second"), o, [this](gui::Frame &f) {
                // Read again inside the callback to get this window's size; the outer size belongs
                // to the root.
                const ImVec2 s = ImGui::GetIO().DisplaySize;
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(s);
                ImGui::Begin("##second", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                gui::show_text(
                    "📋 Bandes, Mémoires & Base EiBi 🗑 📁 📂 🔌 🎙 🔊 🔇 📶 🕐 📝 📊 🎚");
                {
                    gui::FontScope clock(gui::FontFamily::Sans, 22);
                    gui::show_text("UTC : 09:05:07");
                }
                ImGui::Image(picture_.im(), ImVec2(s.x - 20, 60));
                const gui::WindowFacts &facts = f.facts();
                ImGui::Text("focus %d  pointeur %d  minimisée %d", int(facts.focused), int(facts.pointer_over),
                            int(facts.minimised));
                // Clearing the flag is all that closing takes here: from the next update the
                // viewport is no longer declared, and the root's button can bring it back.
                if (facts.close_requested) second_ = false;
                ImGui::End();
            });
        }
        if (root.facts().close_requested) std::printf("Fermeture de la démo après %d images.\n", frames_);
    }

    double exit_after_;
    plat::RepaintHandle repaint_;
    gui::TextureHandle picture_;
    bool second_ = true;
    int frames_ = 0;
    std::atomic<int> ticks_{0};
    std::atomic<bool> stop_{false};
    std::thread ticker_;
    // The exit delay counts from the construction of Demo, not from the start of the program.
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace

int main(int argc, char **argv) {
    double exit_after = 0;
    bool ticker = false;
    gui::HostOptions o;
    for (int i = 1; i < argc; ++i) {
        // As the last argument, --exit-after has no value and is ignored. Text that atof cannot
        // read gives 0, which leaves the timer off.
        if (std::strcmp(argv[i], "--exit-after") == 0 && i + 1 < argc)
            exit_after = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--ticker") == 0)
            ticker = true;
        else if (std::strcmp(argv[i], "--gpu") == 0)
            o.renderer = gui::RendererKind::Gpu;
    }
    o.root.title = "Démo hôte graphique — 📻 Orvalis";
    o.root.app_name = "gui_demo";
    o.root.position = ImVec2(0, 0);
    o.root.inner_size = ImVec2(760, 250);
    plat::Status st = gui::run(o, [&](gui::Setup &s) { return std::make_unique<Demo>(s, exit_after, ticker); });
    if (!st) {
        std::fprintf(stderr, "Error: %s\n", st.error().text.c_str());
        return 1;
    }
    return 0;
}
