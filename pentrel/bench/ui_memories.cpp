// Frame time of the memories tab at the window's size, 1280 x 840: the
// toolbar, the templates and the table of the 101 channels (the rows in
// view built), with the factory channels, with every field in use, and with
// a search that the frequency digits of every channel must answer.
#include "window_frames.hpp"

namespace {

using namespace pentrel;
using namespace pentrel::ui;

void edit_every_field(std::vector<MemoryChannel> &memories) {
    for (MemoryChannel &m : memories) {
        m.Name = "Relais " + std::to_string(m.Channel);
        m.FrequencyHz = 28'000'000 + m.Channel * 12'500;
        m.Mode = static_cast<ModeIndex>(m.Channel % 8);
        m.Duplex = static_cast<uint8_t>(m.Channel % 3);
        m.OffsetHz = m.Duplex ? 600'000 : 0;
        m.ToneMode = static_cast<uint8_t>(m.Channel % 3);
        m.DataMode = m.Channel % 2;
        m.Skip = m.Channel % 5 == 0;
    }
}

void run(benchmark::State &state, bool edited, const char *filter) {
    auto app = std::make_unique<ConfigApp>();
    app->selected_tab = ConfigTab::Memories;
    if (edited) edit_every_field(app->memories);
    app->memory_filter = filter;
    pentrel::bench::time_window_frames(state, *app);
}

void BM_MemoriesFactory(benchmark::State &state) {
    run(state, false, "");
}
void BM_MemoriesEdited(benchmark::State &state) {
    run(state, true, "");
}
void BM_MemoriesEditedSearch(benchmark::State &state) {
    run(state, true, "0");
}

BENCHMARK(BM_MemoriesFactory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoriesEdited)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoriesEditedSearch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
