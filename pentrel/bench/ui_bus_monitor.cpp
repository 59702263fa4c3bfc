// Frame time of the diagnostics tab, whose bus monitor filters the whole
// journal again every frame: journals of 1,000 to 100,000 lines, without a
// filter and with one. The journal has no length limit, so this is what a
// long session costs per frame.
#include "window_frames.hpp"

namespace {

using namespace pentrel;
using namespace pentrel::ui;

std::unique_ptr<ConfigApp> app_with_journal(size_t lines) {
    auto app = std::make_unique<ConfigApp>();
    app->selected_tab = ConfigTab::Diagnostics;
    for (size_t i = 0; i < lines; ++i) {
        if (i % 7 == 0)
            app->log(LogKind::Err, "[CI-V 1A 00] Erreur lecture canal " + std::to_string(i % 101) + " : Timeout CI-V");
        else
            app->log(LogKind::Info,
                     "[CI-V WRITE 1A0500" + std::to_string(i % 90) +
                         "] Réglage -> 🟢 ACK 0xFB | TX: [FE FE 94 E0 1A 05 00 12 FD] | RX: [FE FE E0 "
                         "94 FB FD]");
    }
    return app;
}

void run(benchmark::State &state, const char *filter) {
    auto app = app_with_journal(static_cast<size_t>(state.range(0)));
    app->journal_filter = filter;
    pentrel::bench::time_window_frames(state, *app);
    state.SetLabel(std::to_string(app->journal.size()) + " lines");
}

void BM_DiagnosticsFrame(benchmark::State &state) {
    run(state, "");
}
void BM_DiagnosticsFrameFiltered(benchmark::State &state) {
    run(state, "erreur");
}

BENCHMARK(BM_DiagnosticsFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiagnosticsFrameFiltered)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
