#pragma once
// Sound files made at test time: a sine tone encoded as MP3 (the FFmpeg
// libraries' MP3 encoder) or as a 16-bit WAV.
#include <string>

namespace orvalis::test {

// True when the file was written.
bool write_tone_file(const std::string &path, double seconds, double hz, int rate = 44100, int channels = 1);

} // namespace orvalis::test
