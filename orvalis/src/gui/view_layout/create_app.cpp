/*
 * Assembles the desk at start: the App first, then the two channels to the knob's thread, then the
 * shell that takes the App over.
 */
#include "gui/view_layout/create_app.hpp"

#include "comm_rc28/rc28.hpp"
#include "gui/app/app_new.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/app/close_signals.hpp"
#include "gui/app/desk_services.hpp"

namespace orvalis {

std::unique_ptr<DeskShell> create_app(LanguageConfig language, plat::gui::Setup &setup, Db *start_db) {
    AppEnv env;
    env.database = start_db;
    env.keyer_device_status = [](KeyerState &k) { keyer_device_status(k); };
    App app = app_new(env);
    app.lists.language = std::move(language);

    // The channels run in opposite directions: the thread sends events and receives states, and
    // the App holds the other two ends.
    auto [event_tx, event_rx] = plat::unbounded_channel<Rc28Event>();
    auto [state_tx, state_rx] = plat::unbounded_channel<Rc28State>();
    // Without the thread the desk works without the knob.
    (void)start_rc28_thread(std::move(event_tx), std::move(state_rx), setup.repaint_handle());
    app.link.rc28_event_rx = std::move(event_rx);
    app.link.rc28_state_tx = std::move(state_tx);

    auto desk = std::make_unique<DeskShell>(std::move(app), desk_now());
    // This needs the finished shell, because the flag that the signals set is one of its members.
    watch_close_signals(desk->close_request, setup.repaint_handle());
    return desk;
}

} // namespace orvalis
