#pragma once
// The beacon loop as plain steps over the App with an explicit instant:
// begin a transmission, end it after its duration, listen for the interval,
// again, until stopped or until the transmit state is changed elsewhere.
#include "platform/clock.hpp"

#include <optional>
#include <string>

namespace orvalis {

struct App;

// Seconds as a duration rounded to the nanosecond; none for a value that is
// not finite, is negative or does not fit a duration.
std::optional<plat::Duration> keyer_seconds(float seconds);

// Why the loop does not key the radio: only a radio that answers is keyed.
inline constexpr const char *kKeyerNeedsRadio = "Radio non connectée : la balise n'émet qu'avec la radio en ligne.";

// The start button: the loop runs from the next step, or, without a radio
// that answers, does not start and the status says why.
void start_keyer_loop(App &app);
// One step of the loop; nothing unless it runs. True while it runs (the
// caller asks for the next frame). The loop runs only while the radio
// answers, and a transmission begins only once its sample is ready to play;
// otherwise the loop stops with the reason in the keyer status. A sample
// whose playback fails mid-transmission ends it, and the loop, the same way;
// so does a radio that does not hold the DATA mode the memory asks for.
bool keyer_step(App &app, plat::Instant now);
// Ends the loop from any phase: the playback dropped, transmit and DATA off,
// and when linked SetPtt off then SetDataMode off.
void stop_keyer_loop(App &app, plat::Instant now);

// The notice that the loop needs the radio goes once the radio answers;
// true when it went.
bool keyer_drop_stale_notice(App &app);

// Why a memory cannot run (its duration or interval), if it cannot.
std::optional<std::string> keyer_memory_fault(float duration, float interval);

} // namespace orvalis
