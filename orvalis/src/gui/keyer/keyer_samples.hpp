#pragma once
// The sample-file row's two actions on the selected keyer memory: upload a
// file into samples/ and point the memory at the copy, or set its duration
// to the playing time of its file. Both write the editing copies and the
// memory, then save every setting.
#include <optional>
#include <string>

namespace orvalis {

struct App;

inline constexpr const char *kSamplesFolder = "samples";

// The playing time the decoder reports, in seconds; none when the file does
// not open, does not decode or tells no time.
std::optional<float> audio_playing_time(const std::string &path);

// chosen: the file the dialog returned, none when it was cancelled.
void keyer_upload_sample(App &app, const std::optional<std::string> &chosen, std::string &path_copy,
                         float &duration_copy);
void keyer_calculate_duration(App &app, const std::string &path_copy, float &duration_copy);

} // namespace orvalis
