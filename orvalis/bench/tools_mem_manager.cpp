// CPU time of one frame of the memory manager window at its smallest size
// with 10,000 memories in eight categories: every group closed, every group
// open (only the rows in view are built), and open while the list is
// scrolled to its middle.
#include "gui/app/app.hpp"
#include "gui/dialogs/tool_windows.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view_layout/theme_style.hpp"
#include "platform/gui/harness.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace orvalis;

constexpr int kMemories = 10000;

std::vector<MemoryEntry> many_memories() {
    std::vector<MemoryEntry> list(kMemories);
    for (int i = 0; i < kMemories; ++i) {
        MemoryEntry &m = list[static_cast<size_t>(i)];
        m.id = i + 1;
        m.category = "📻 Catégorie " + std::to_string(i * 8 / kMemories);
        m.name = "Mémoire numéro " + std::to_string(i) + " (station de test)";
        m.frequency = 1'000'000 + static_cast<uint64_t>(i % (kMemories / 8)) * 1'000;
        m.mode = static_cast<Mode>(i % 4);
        m.is_data = i % 7 == 0;
    }
    return list;
}

// The lowest id among the rows inside the list's area (the clipper also
// lays out a row of each group scrolled past, far outside it).
int first_row_in_view(const ItemRects &rects) {
    const auto list = rects.find("mem.list");
    if (list == rects.end()) return kMemories;
    int first = kMemories;
    for (const auto &[name, r] : rects)
        if (name.rfind("mem.row.", 0) == 0 && r.max.y > list->second.min.y && r.min.y < list->second.max.y)
            first = std::min(first, std::atoi(name.c_str() + 8));
    return first;
}

enum class Groups { Closed, Open, OpenScrolled };

void run(benchmark::State &state, Groups groups) {
    auto app = std::make_unique<App>();
    app->lists.memories = many_memories();
    app->radio.active().frequency = 1'500'000; // some rows of every group are marked as near
    plat::gui::HarnessOptions o;
    o.root_size = {749, 486};
    plat::gui::Harness h(o);
    auto body = [&](plat::gui::Frame &f) {
        apply_theme(*app, f);
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({749, 486});
        ImGui::Begin("mem", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        show_mem_manager_window(*app, f);
        ImGui::End();
    };
    if (groups != Groups::Closed) app->tools.memory_list_expand = true;
    h.frames(3, body);
    if (groups == Groups::OpenScrolled) {
        // Wheel notches over the list until the rows it draws are those of
        // its middle.
        ItemRects rects;
        set_item_probe(&rects);
        h.window().move_pointer({370, 420});
        int first = 0;
        for (int i = 0; i < 5000 && first < kMemories / 2; ++i) {
            h.window().scroll(0, -5);
            rects.clear();
            h.frame(body);
            first = first_row_in_view(rects);
        }
        set_item_probe(nullptr);
        if (first < kMemories / 2 || first == kMemories) {
            state.SkipWithError("the list did not scroll to its middle");
            return;
        }
        state.counters["first_row"] = first;
    }
    for (auto _ : state)
        h.frame(body);
}

void BM_MemManagerClosed(benchmark::State &state) {
    run(state, Groups::Closed);
}
void BM_MemManagerOpen(benchmark::State &state) {
    run(state, Groups::Open);
}
void BM_MemManagerOpenScrolled(benchmark::State &state) {
    run(state, Groups::OpenScrolled);
}

BENCHMARK(BM_MemManagerClosed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemManagerOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemManagerOpenScrolled)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
