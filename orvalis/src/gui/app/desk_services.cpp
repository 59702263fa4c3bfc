/*
 * Builds the process-wide table of system functions that the desk goes through, and offers
 * shorthands over it. The shorthands look the member up at each call, so a replaced member takes
 * effect from the next call on.
 */
#include "gui/app/desk_services.hpp"

#include "comm/link.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "platform/sys.hpp"

#include <cstdio>

namespace orvalis {

namespace {

// One write per line, so that lines from the stream threads never interleave.
void write_line(std::FILE *f, std::string_view line) {
    std::string l(line);
    l += '\n';
    std::fwrite(l.data(), 1, l.size(), f);
}

DeskServices real_services() {
    DeskServices s;
    s.now = [] { return plat::steady_clock().now(); };
    s.sleep = [](plat::Duration d) { plat::sleep_for(d); };
    s.start_serial_link = [](LinkConfig cfg) { return start_serial_link(std::move(cfg)); };
    s.start_tcp_client_link = [](LinkConfig cfg) { return start_tcp_client_link(std::move(cfg)); };
    s.save_settings = [](App &a) { save_settings(a); };
    s.notice = [](std::string_view line) { write_line(stdout, line); };
    s.error_line = [](std::string_view line) { write_line(stderr, line); };
    s.open_url = [](const std::string &url) { return plat::open_url(url); };
    s.stop_audio_bridges = [](App &) {};
    s.run_audio_job = [](std::function<void()> job) { job(); };
    s.raise_audio_thread = [] { return plat::raise_current_thread_for_audio(); };
    s.cpu_wait = [] { return plat::cpu_wait_total(); };
    return s;
}

} // namespace

DeskServices &desk_services() {
    // Built at the first call; the language guarantees a single initialization even when several
    // threads arrive together.
    static DeskServices s = real_services();
    return s;
}

void reset_desk_services() {
    // Assigns into the same object: references taken earlier from desk_services() stay valid,
    // while all members installed since the start, the audio side's included, go back to their
    // defaults.
    desk_services() = real_services();
}

plat::Instant desk_now() {
    return desk_services().now();
}
void desk_notice(std::string_view line) {
    desk_services().notice(line);
}
void desk_error(std::string_view line) {
    desk_services().error_line(line);
}
void desk_save(App &app) {
    desk_services().save_settings(app);
}

} // namespace orvalis
