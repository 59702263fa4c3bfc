// Frame time of the diagnostics tab with journals of 1,000 to 100,000 lines,
// without a filter and with one, and with one while a line arrives every
// frame (the journal has no length limit: a long session reaches these).
// The bus monitor keeps its filtered view between frames, so a frame costs
// the lines that came since the last one; the goal at 100,000 filtered lines
// is under 2 ms a frame.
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
void BM_DiagnosticsFrameFilteredGrowing(benchmark::State &state) {
    auto app = app_with_journal(static_cast<size_t>(state.range(0)));
    app->journal_filter = "erreur";
    size_t n = 0;
    pentrel::bench::time_window_frames(state, *app, [&] {
        app->log(n % 2 ? LogKind::Err : LogKind::Info, "[CI-V 1A 00] Erreur lecture canal " + std::to_string(n % 101));
        ++n;
    });
}

BENCHMARK(BM_DiagnosticsFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiagnosticsFrameFiltered)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiagnosticsFrameFilteredGrowing)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
