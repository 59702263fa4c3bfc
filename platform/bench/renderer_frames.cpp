// What one shown frame costs each renderer, in CPU of this process, for the
// same pictures in the same window: a 4-pixel square that changes (about the
// least a frame can draw, so mostly the fixed cost of drawing and showing a
// frame), the same square showing a texture one row of which changes at each
// frame (a waterfall's new line), a band across the window, and the whole
// window. The frames are built the same way under both renderers: the
// difference is the renderer's and its driver's. The renderers take turns,
// so that a change of the machine's load weighs on both.
//
//   gui_renderer_frames [frames [rounds]]   (under an X display; 200 frames a case, 2 rounds)
#include "platform/gui/gui.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace gui = plat::gui;
using namespace std::chrono_literals;

namespace {

constexpr float kWidth = 900, kHeight = 300;
const ImVec2 kWindow{kWidth, kHeight};

struct Case {
    const char *name;
    ImVec2 pos, size;         // the part that changes at every frame
    bool texture_row = false; // the part shows a texture, one of whose rows changes at every frame
};
const Case kCases[] = {
    {"carré de 4 px", {440, 140}, {4, 4}},
    {"carré de 4 px d'une texture dont une ligne change", {440, 140}, {4, 4}, true},
    {"bande 900 × 30", {0, 135}, {kWidth, 30}},
    {"fenêtre entière", {0, 0}, kWindow},
};
constexpr int kCaseCount = int(std::size(kCases));

double cpu_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU seconds of this process's threads of Mesa's software rasteriser
// (llvmpipe-N, under OpenGL and Vulkan alike), to the nanosecond.
double rasteriser_seconds() {
    double total = 0;
    std::error_code ec;
    for (const auto &t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string name;
        std::getline(std::ifstream(t.path() / "comm"), name);
        unsigned long long ns = 0;
        if (name.rfind("llvmpipe", 0) == 0 && (std::ifstream(t.path() / "schedstat") >> ns)) total += double(ns) * 1e-9;
    }
    return total;
}

struct Cost {
    double process_ms = 0, gui_thread_ms = 0, rasteriser_ms = 0; // per frame
    Cost &operator+=(const Cost &o) {
        process_ms += o.process_ms;
        gui_thread_ms += o.gui_thread_ms;
        rasteriser_ms += o.rasteriser_ms;
        return *this;
    }
    Cost per(double n) const { return {process_ms / n, gui_thread_ms / n, rasteriser_ms / n}; }
};

using Costs = std::vector<Cost>; // one per case

class FrameCost final : public gui::App {
public:
    FrameCost(int frames, Costs &out) : frames_(frames), out_(out) {}

    void update(gui::Frame &root) override {
        draw(root);
        // A few frames first, for what a renderer makes at its first draws.
        if (warm_up_ > 0) {
            if (--warm_up_ == 0) start();
        } else if (++frame_ == frames_) {
            const double n = frames_;
            out_.push_back(Cost{1e3 * (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0_),
                                1e3 * (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread0_),
                                1e3 * (rasteriser_seconds() - rasteriser0_)}
                               .per(n));
            if (++case_ == kCaseCount) {
                root.send(gui::ViewportCommand::close());
                return;
            }
            start();
        }
        root.request_repaint_after(20ms);
    }

private:
    void start() {
        frame_ = 0;
        process0_ = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        thread0_ = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        rasteriser0_ = rasteriser_seconds();
    }

    // Some text, as a desk window has, and the case's part in a colour not
    // shown before: a picture seen again could be shown from kept pixels
    // without being drawn.
    void draw(gui::Frame &root) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##frames", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        for (int i = 0; i < 12; ++i)
            gui::show_text("Fréquence 14.074.000 MHz — mode USB-D, filtre FIL1, préampli 1, ATT 0 dB");
        const Case &c = kCases[case_ < kCaseCount ? case_ : kCaseCount - 1];
        const ImU32 colour = IM_COL32(tick_ & 0xFF, (tick_ >> 8) & 0xFF, 160, 255);
        ++tick_;
        const ImVec2 end{c.pos.x + c.size.x, c.pos.y + c.size.y};
        if (c.texture_row) {
            if (!texture_) {
                gui::Image img;
                img.width = kTextureWidth;
                img.height = kTextureHeight;
                img.rgba.assign(std::size_t(kTextureWidth) * kTextureHeight * 4, 0x80);
                texture_ = root.create_texture("renderer_frames", img);
                row_.resize(std::size_t(kTextureWidth) * 4);
            }
            std::fill(row_.begin(), row_.end(), std::uint8_t(tick_ * 37));
            root.update_texture_rows(texture_, int(tick_ % kTextureHeight), {kTextureWidth, 1, row_.data()});
            ImGui::GetForegroundDrawList()->AddImage(texture_.im(), c.pos, end);
        } else {
            ImGui::GetForegroundDrawList()->AddRectFilled(c.pos, end, colour);
        }
        ImGui::End();
    }

    int frames_;
    Costs &out_;
    int warm_up_ = 30, frame_ = 0, case_ = 0;
    unsigned tick_ = 0;
    static constexpr int kTextureWidth = 475, kTextureHeight = 100; // the waterfall's
    gui::TextureHandle texture_;
    std::vector<std::uint8_t> row_;
    double process0_ = 0, thread0_ = 0, rasteriser0_ = 0;
};

bool run_once(gui::RendererKind renderer, int frames, Costs &out) {
    gui::HostOptions options;
    options.root.title = "renderer_frames";
    options.root.app_name = "gui_renderer_frames";
    options.root.inner_size = kWindow;
    options.root.resizable = false;
    options.renderer = renderer;
    out.clear();
    const plat::Status st = gui::run(options, [&](gui::Setup &) { return std::make_unique<FrameCost>(frames, out); });
    if (!st) std::fprintf(stderr, "Error: %s\n", st.error().text.c_str());
    return st && int(out.size()) == kCaseCount;
}

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    Costs gl_sum(kCaseCount), gpu_sum(kCaseCount), turn;
    auto add = [](Costs &sum, const Costs &c) {
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += c[i];
    };
    for (int r = 0; r < rounds; ++r) {
        if (!run_once(gui::RendererKind::OpenGL, frames, turn)) return 2;
        add(gl_sum, turn);
        if (!run_once(gui::RendererKind::Gpu, frames, turn)) return 2;
        add(gpu_sum, turn);
    }
    std::printf("CPU par image montrée, en ms (moyenne de %d tours de %d images ; fenêtre de %.0f × %.0f) :\n"
                "total du processus = fil GUI + rastériseur (llvmpipe-N) + autres fils (la file de Vulkan)\n",
                rounds, frames, double(kWindow.x), double(kWindow.y));
    auto show = [](const Cost &c) {
        std::printf("  %6.3f = %5.3f + %5.3f + %5.3f", c.process_ms, c.gui_thread_ms, c.rasteriser_ms,
                    std::max(0.0, c.process_ms - c.gui_thread_ms - c.rasteriser_ms));
    };
    for (int i = 0; i < kCaseCount; ++i) {
        const Cost gl = gl_sum[std::size_t(i)].per(rounds), gpu = gpu_sum[std::size_t(i)].per(rounds);
        std::printf("%s\n  OpenGL", kCases[i].name);
        show(gl);
        std::printf("\n  GPU   ");
        show(gpu);
        std::printf("\n  GPU − OpenGL : %+.3f ms par image\n", gpu.process_ms - gl.process_ms);
    }
    return 0;
}
