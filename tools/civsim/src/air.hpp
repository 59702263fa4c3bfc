#pragma once
// What the antenna hears: stations at fixed frequencies that fade slowly, so
// that the scope shows a band and the S-meter follows the dial.
#include <cstdint>

namespace civsim::air {

// Scope amplitude (0..160, without the noise floor) of the point `bin_hz`
// wide centred on `hz`, `t` seconds into the run.
double scope_level(double hz, double bin_hz, double t);

// Amplitude on the same scale of what the receiver tuned to `dial` in mode
// `mode` (CI-V code) hears best: the stations in its passband, the nearest
// counting most; 0 when the band is quiet there.
double received_level(uint64_t dial, uint8_t mode, double t);

// Standing-wave ratio meter value (0 = 1:1, 48 = 1.5, 80 = 2, 120 = 3) of the
// antenna at `hz`: matched in the amateur bands, poor outside them.
int swr_meter(uint64_t hz, bool tuner);

} // namespace civsim::air
