#pragma once
// The sample-file row's two actions on a keyer memory: upload a file into
// samples/ and point the memory at the copy, or set its duration to the
// playing time of its file. Both write the memory, then save every setting.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace orvalis {

struct App;

inline constexpr const char *kSamplesFolder = "samples";

// The playing time the decoder reports, in seconds; none when the file does
// not open, does not decode or tells no time.
std::optional<float> audio_playing_time(const std::string &path);

// What an upload gives: the copy's path in samples/ and the playing time
// when the decoder tells it; or why the file was refused, as a status key
// and the failure's own words.
struct SampleCopy {
    std::optional<std::string> path;
    std::optional<float> duration;
    const char *refusal_key = nullptr;
    std::string refusal;
};

// Takes only a regular file that decodes as audio. The copy is written as a
// new file in samples/ and renamed over the name, so a link of that name is
// replaced, never written through. A file picked inside samples/ is its own
// copy. May take long: the desk runs it off the GUI thread; `stop` set ends
// it early with nothing changed.
SampleCopy copy_sample(const std::string &chosen, const std::atomic<bool> *stop = nullptr);
// What the upload's thread runs: copy_sample, unless a test puts another.
using SampleCopier = SampleCopy (*)(const std::string &chosen, const std::atomic<bool> *stop);
void set_sample_copier(SampleCopier copier);
// Points the memory at the copy, or shows the refusal in the keyer status;
// the settings are saved after a copy.
void apply_sample_copy(App &app, size_t memory, const SampleCopy &copy);

// The upload button: the file dialog opens beside the frame loop, for the
// memory selected now.
void keyer_begin_upload(App &app);
// Every frame: takes the dialog's answer and starts the copy on a thread of
// its own, then applies what the copy gave. True while an upload is in flight.
bool keyer_upload_step(App &app);
bool keyer_upload_pending(const App &app);

void keyer_calculate_duration(App &app, const std::string &path_copy, float &duration_copy);

} // namespace orvalis
