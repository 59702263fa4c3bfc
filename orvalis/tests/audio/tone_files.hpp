#pragma once
// Sound files made at test time: a sine tone encoded as MP3 (the FFmpeg
// libraries' MP3 encoder) or as a 16-bit WAV.
#include "gui/app/keyer_state.hpp"

#include <string>

namespace orvalis::test {

// True when the file was written.
bool write_tone_file(const std::string &path, double seconds, double hz, int rate = 44100, int channels = 1);

// The beacon that the keyer's end-to-end tests and benchmark send: memory 1
// plays "balise.mp3", written in the working folder as a 2 s tone at 700 Hz,
// on `device`, for 2 s every 3 s in data mode. False when the file could not
// be written.
bool set_up_beacon(KeyerState &keyer, const std::string &device);

} // namespace orvalis::test
