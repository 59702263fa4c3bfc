// The full save: 212 settings pairs in one transaction, then the waterfall
// history file (100 rows of 475 bytes). Goal: under 20 ms.
#include "gui/app/app_new.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/scope/waterfall.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

void BM_SaveSettings(benchmark::State &state) {
    const fs::path old = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "orvalis_bench_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    fs::current_path(tmpl);
    orvalis::AppEnv env;
    env.list_port_names = [] { return std::vector<std::string>{"/dev/ttyUSB0"}; };
    std::fflush(stdout);
    orvalis::App app = orvalis::app_new(env);
    for (int i = 0; i < 100; ++i)
        orvalis::apply_scope_line(app.scope, std::vector<uint8_t>(475, static_cast<uint8_t>(i)));
    for (auto _ : state) {
        app.radio.vfos[0].frequency += 10; // a changed value each round
        orvalis::save_settings(app);
    }
    state.counters["pairs"] = static_cast<double>(orvalis::settings_pairs(app).size());
    fs::current_path(old);
    fs::remove_all(tmpl);
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
