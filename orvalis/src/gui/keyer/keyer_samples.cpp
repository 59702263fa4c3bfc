#include "gui/keyer/keyer_samples.hpp"

#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/translations.hpp"
#include "gui/keyer/audio_file.hpp"

#include <filesystem>

namespace orvalis {

namespace fs = std::filesystem;

std::optional<float> audio_playing_time(const std::string &path) {
    if (!check_readable(path)) return std::nullopt;
    auto d = AudioDecoder::open(path, 48000, 2);
    if (!d) return std::nullopt;
    const auto s = (*d)->duration();
    if (!s) return std::nullopt;
    return static_cast<float>(*s);
}

void keyer_upload_sample(App &app, const std::optional<std::string> &chosen, std::string &path_copy,
                         float &duration_copy) {
    if (!chosen) return;
    std::error_code ec;
    fs::create_directory(kSamplesFolder, ec);
    const fs::path source(*chosen);
    if (!source.has_filename()) return;
    const fs::path dest = fs::path(kSamplesFolder) / source.filename();
    // A file picked inside samples/ is its own copy.
    if (!fs::equivalent(source, dest, ec)) {
        ec.clear();
        fs::copy_file(source, dest, fs::copy_options::overwrite_existing, ec);
        if (ec) return;
    }
    path_copy = dest.string();
    app.keyer.status.reset();
    if (auto t = audio_playing_time(path_copy)) duration_copy = *t;
    auto &m = app.keyer.memories[app.keyer.selected];
    m.mp3path = path_copy;
    m.duration = duration_copy;
    desk_save(app);
}

void keyer_calculate_duration(App &app, const std::string &path_copy, float &duration_copy) {
    app.keyer.status.reset();
    if (!check_readable(path_copy)) {
        app.keyer.status = tr(app.lists.language, "status_error_file_not_found");
        return;
    }
    const auto t = audio_playing_time(path_copy);
    if (!t) return;
    duration_copy = *t;
    app.keyer.memories[app.keyer.selected].duration = *t;
    desk_save(app);
}

} // namespace orvalis
