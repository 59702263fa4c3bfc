#pragma once
// What the desk's logic takes from the system: the monotonic clock, waits on
// the GUI thread, the link threads, the full save, console lines and the
// browser. One process-wide set; tests replace members and put the real ones
// back with reset_desk_services().
#include "comm/messages.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

struct App;

struct DeskServices {
    std::function<plat::Instant()> now;
    std::function<void(plat::Duration)> sleep;
    std::function<plat::Status(LinkConfig)> start_serial_link;
    std::function<plat::Status(LinkConfig)> start_tcp_client_link;
    std::function<void(App &)> save_settings;
    std::function<void(std::string_view)> notice;     // one line on the standard output
    std::function<void(std::string_view)> error_line; // one line on the standard error
    std::function<plat::Status(const std::string &)> open_url;
    // Both audio bridges stopped (the audio side installs it; none by default).
    std::function<void(App &)> stop_audio_bridges;
    // Runs a start or a release of an audio bridge, which may wait on the
    // sound server: at once by default; the desk's shell gives it a thread.
    std::function<void(std::function<void()>)> run_audio_job;
    // Raises the calling sound stream thread (once per thread).
    std::function<plat::Status()> raise_audio_thread;
    // How long, in all, some runnable thread waited for a processor; none where
    // the system does not tell. The bridges follow it to see a busy machine.
    std::function<std::optional<std::chrono::microseconds>()> cpu_wait;
    // How long one capture buffer of a bridge may wait for room before the
    // rest of it is dropped, so that a stalled playback never holds a capture
    // thread; taken when a bridge starts.
    plat::Duration bridge_room_wait = std::chrono::milliseconds(250);
};

DeskServices &desk_services();
void reset_desk_services();

// Shorthands over desk_services().
plat::Instant desk_now();
void desk_notice(std::string_view line);
void desk_error(std::string_view line);
void desk_save(App &app);

} // namespace orvalis
