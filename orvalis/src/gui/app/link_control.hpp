#pragma once
// Opening and closing the link, and the only ways the windows tune: every
// operation runs on the GUI thread. Commands are queued only while a command
// sender exists; a send to a link thread that is gone is ignored.
#include "comm/messages.hpp"
#include "common/desk_types.hpp"
#include "platform/clock.hpp"
#include "platform/repaint.hpp"
#include "platform/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace orvalis {

struct App;

inline constexpr uint64_t kLowestFrequencyHz = 30'000;

// Highest frequency the selected model tunes.
uint64_t model_upper_limit(RadioModel m);
// The clamp of set_frequency: below 30,001 (read as signed) gives 30,000,
// then the model's upper limit.
uint64_t clamp_frequency(uint64_t hz, RadioModel m);

// Fresh channels and a fresh stop flag, then the link thread of the
// connection mode. Fails only when the system refuses the thread.
plat::Status connect_radio(App &app, plat::RepaintHandle repaint);
// The same, keeping a handle on the bridge server's published state
// (Server mode) so that the root bar can show it.
plat::Status connect_radio(App &app, plat::RepaintHandle repaint, std::shared_ptr<BridgeStatus> &bridge_status);

// Transmit off when on, Stop, a bounded wait for the link to take it, the
// stop flag of this connection set, an 80 ms wait, the link flags and ptt
// cleared, the knob told, both audio bridges stopped and both channel ends
// released. Never fails.
void disconnect_radio(App &app);

// Clamps, stores in the active VFO, stamps last_edit and marks the EiBi
// lists stale when the value changes; sends nothing (the frame update pushes
// it, then refreshes the lists).
void set_frequency(App &app, uint64_t hz);
// The selected VFO's frequency is one the radio holds already (it came from
// the radio, or the VFO selected changed): the frame pushes nothing for it.
void frequency_is_the_radios(App &app);
// A control's change to the radio at `now`: stamps last_edit and takes `c`
// into the desk's picture of the radio, as the radio takes it. The caller
// sends it.
void edit_radio(App &app, const RadioCommand &c, plat::Instant now);
void edit_radio(App &app, const RadioCommand &c);
// Tunes (clamped) and sets the mode; sends frequency, mode and data mode
// itself while the radio answers.
void set_frequency_and_mode(App &app, uint64_t hz, Mode mode);
// Applies a memory unchanged (no clamp) and sends it while the radio answers.
void apply_memory(App &app, uint64_t hz, Mode mode, bool is_data, uint8_t filter, uint8_t preamp);
// The EiBi search results for the search text and the stations near hz.
void refresh_eibi_lists(App &app, uint64_t hz);
// The same for the current frequency, when set_frequency moved it.
void refresh_stale_eibi_lists(App &app);
// Transmit and knob-connected LEDs to the knob thread, when it exists.
void send_rc28_state(App &app);

// The link is open and the radio has answered.
bool radio_answers(const App &app);

// Queues one command when a sender exists; false when nothing was queued.
// The desk's picture waits for the radio's answer to it: a refusal puts back
// what the radio said.
bool send_command(App &app, const RadioCommand &command);

// Asks the radio for the item it reports with `tag`, where it can be asked.
void read_again(App &app, RadioEventTag tag);

// Reads again, once its guard is over, each item whose report the desk held
// back, so that a change the radio made meanwhile (its own dial) shows. When
// a guard still runs: the moment it ends.
std::optional<plat::Instant> reread_held_back_items(App &app, plat::Instant now);

} // namespace orvalis
