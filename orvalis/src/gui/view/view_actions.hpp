#pragma once
// What the controls of the radio views do to the App and which commands they
// queue, as plain operations that tests call without a window. Each stamps
// last_edit first, then changes the App, then queues its commands while the
// link is open and the radio answers (a rule that needs less says so).
#include "comm/messages.hpp"
#include "platform/gui/types.hpp"

#include <cstdint>
#include <string>

namespace orvalis {

struct App;

// Queues while link_open and radio_alive are both set; a failed send is ignored.
void send_if_answering(App &app, const RadioCommand &command);
// Queues while link_open is set (the scope controls and the Space key).
void send_if_open(App &app, const RadioCommand &command);
void stamp_edit(App &app);

// ---- VFO window ----
void select_vfo(App &app, uint8_t vfo); // 0 = A, 1 = B
void swap_vfo(App &app);                // "A / B"
void equalize_vfo(App &app);            // "A = B"
void toggle_split(App &app);
void set_vfo_mode(App &app, Mode mode);
void toggle_data_mode(App &app);
void toggle_ptt_button(App &app);
void toggle_tx_lock(App &app);
// What the transmit button shows: transmit, receive or standby, as the desk
// holds the radio; in Server mode, where the desk gets no reports, as the
// radio told the bridge.
struct TransmitShown {
    const char *label_key; // status_tx_active, status_rx_active or status_rx_standby
    bool transmitting;
};
TransmitShown transmit_shown(const App &app);
// A drag of the knob; tunes by whole steps.
void turn_knob(App &app, float dx, float dy);
// The texts of one VFO's panel: "14.074.000 MHz" and "[USB / FIL1]". The
// selected VFO's are the desk's, as the readout's; while the link is open
// the other one's are what the radio told of it, dashes where it told
// nothing yet.
struct VfoLine {
    std::string frequency, mode_filter;
    friend bool operator==(const VfoLine &, const VfoLine &) = default;
};
VfoLine vfo_line(const App &app, uint8_t vfo); // 0 = A, 1 = B

// Wheel and keys of one VFO window frame, facts as the window reports them.
struct VfoInput {
    bool hovered = false;        // the pointer is over the window's content
    bool pointer_inside = false; // the pointer is inside the window at all
};
struct InputEffect {
    bool repaint_now = false;
    bool repaint_soon = false; // within 100 ms, for the blinking step digit
};
InputEffect handle_vfo_input(App &app, const plat::gui::WindowFacts &facts, const VfoInput &where);
// The arrow keys of the VFO and scope windows: Left/Right change the step,
// Up/Down tune by it. True when a key was handled.
bool apply_tuning_keys(App &app, const plat::gui::WindowFacts &facts);

// ---- Metering window ----
void set_filter(App &app, uint8_t filter); // 1..3
void set_preamp(App &app, uint8_t preamp); // 0..2
void set_agc(App &app, uint8_t agc);       // 1..3
enum class Switch { NoiseBlanker, NoiseReduction, Attenuator, Tuner };
void toggle_switch(App &app, Switch s);
void toggle_gains_window(App &app);

// ---- Scope window ----
void toggle_scope_stream(App &app);
// A pick in the span combo; nothing happens when the span stays the same.
void pick_scope_span(App &app, uint32_t full_span_hz);
// A pick in the palette combo, the current one included: recolours.
void pick_palette(App &app, uint8_t palette);
// The scope's wheel over the plot or the waterfall: one step per frame.
void scope_wheel(App &app, float raw_scroll_y);
// A click at fraction x across the plot or the waterfall.
void scope_click(App &app, float x);
// The scope window's keys: only while the radio answers, the window has
// the keyboard focus and no widget holds it.
bool handle_scope_keys(App &app, const plat::gui::WindowFacts &facts);

} // namespace orvalis
