/*
 * Copies a chosen audio file into the samples folder and updates a keyer memory's path and
 * duration. keyer_begin_upload opens the dialog; keyer_upload_step, called repeatedly, takes the
 * answer, starts a thread that runs the copier, and later collects the result and passes it to
 * apply_sample_copy on its own caller's thread. The two threads share the stop flag and the
 * mutex-guarded result. A refusal travels as a SampleCopy without a path, with a status key and a
 * text.
 */
#include "gui/keyer/keyer_samples.hpp"

#include "common/file_replace.hpp"
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/translations.hpp"
#include "gui/keyer/audio_file.hpp"
#include "platform/dialogs.hpp"
#include "platform/sys.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace orvalis {

namespace fs = std::filesystem;

// An upload in flight: the dialog, then the copy on its own thread. Dropping
// it closes an open dialog and ends a copy early.
struct KeyerUpload {
    size_t memory = 0;
    std::optional<plat::FileDialog> dialog;
    std::thread copier;
    std::atomic<bool> stop{false};
    std::mutex m;
    std::optional<SampleCopy> done;

    // stop is set before the join, or dropping the upload would wait for the whole copy. The join
    // also keeps the mutex and the result alive until the thread has left them.
    ~KeyerUpload() {
        stop = true;
        if (copier.joinable()) copier.join();
    }
};

namespace {

SampleCopy refused(const char *key, std::string why) {
    SampleCopy c;
    c.refusal_key = key;
    c.refusal = std::move(why);
    return c;
}

std::atomic<SampleCopier> g_copier{copy_sample};

std::string system_text(int err) {
    return std::strerror(err);
}

// The opened source's bytes into the replacement; false with the reason.
bool copy_bytes(int from, FileReplacement &to, const std::atomic<bool> *stop, std::string &why) {
    std::string buf(1 << 16, '\0');
    for (;;) {
        // Looked at before each block of 1 << 16 = 65536 bytes, so a stop takes effect after one
        // block at most.
        if (stop && stop->load()) {
            why = system_text(ECANCELED);
            return false;
        }
        const ssize_t n = ::read(from, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = system_text(errno);
            return false;
        }
        if (n == 0) return true;
        to.write(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
}

std::optional<float> playing_time(const AudioDecoder &d) {
    const auto s = d.duration();
    if (!s) return std::nullopt;
    return static_cast<float>(*s);
}

} // namespace

std::optional<float> audio_playing_time(const std::string &path) {
    if (!check_readable(path)) return std::nullopt;
    auto d = AudioDecoder::open(path, 48000, 2);
    if (!d) return std::nullopt;
    return playing_time(**d);
}

SampleCopy copy_sample(const std::string &chosen, const std::atomic<bool> *stop) {
    const fs::path source(chosen);
    // A path ending in a slash has no file name, and so nothing to name the copy after.
    if (!source.has_filename()) return refused("status_error_audio_not_found", system_text(ENOENT));
    // Opened without waiting and looked at through the descriptor, so the
    // checks and the copy see one and the same file.
    const auto opened = open_regular_file(chosen);
    if (!opened) return refused("status_error_audio_not_found", opened.error().text);
    const int fd = *opened;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The /proc path leads to the file already open, even if its name has been given to another
    // file since.
    const auto decoder = AudioDecoder::open("/proc/self/fd/" + std::to_string(fd), 48000, 2);
    if (!decoder) return refused("status_error_mp3_decode", decoder.error().text);
    // The copy holds the same bytes: its playing time is this one.
    const auto duration = playing_time(**decoder);

    std::error_code ec;
    fs::create_directory(kSamplesFolder, ec);
    const fs::path dest = fs::path(kSamplesFolder) / source.filename();
    // Copying a file onto itself is skipped. When dest does not exist yet the result is false, and
    // the copy goes ahead.
    if (!fs::equivalent(source, dest, ec)) {
        auto out = FileReplacement::begin(dest.string());
        if (!out) return refused("status_error", out.error().text);
        std::string why;
        // copy_bytes fills in why whenever it fails, so an empty one means that lseek failed and
        // errno is its own.
        if (::lseek(fd, 0, SEEK_SET) < 0 || !copy_bytes(fd, *out, stop, why))
            return refused("status_error", why.empty() ? system_text(errno) : why);
        if (auto st2 = out->commit(); !st2) return refused("status_error", st2.error().text);
    }
    SampleCopy c;
    c.path = dest.string();
    c.duration = duration;
    return c;
}

void set_sample_copier(SampleCopier copier) {
    g_copier = copier ? copier : copy_sample;
}

void apply_sample_copy(App &app, size_t memory, const SampleCopy &copy) {
    auto &k = app.keyer;
    if (!copy.path) {
        k.status = std::string(tr(app.lists.language, copy.refusal_key)) + ": " + copy.refusal;
        return;
    }
    k.status.reset();
    // The index was taken when the upload began, so it is checked against the list as it is now.
    if (memory >= k.memories.size()) return;
    auto &m = k.memories[memory];
    m.mp3path = *copy.path;
    // Without a known playing time the memory keeps the duration it had.
    if (copy.duration) m.duration = *copy.duration;
    desk_save(app);
}

void keyer_begin_upload(App &app) {
    auto &k = app.keyer;
    if (k.upload) return;
    k.upload = std::make_shared<KeyerUpload>();
    // Fixed now, so selecting another memory while the dialog or the copy runs does not redirect
    // the result.
    k.upload->memory = k.selected;
    k.upload->dialog = plat::FileDialog::open_file("", {{"Audio MP3", {"mp3"}}});
}

bool keyer_upload_pending(const App &app) {
    return bool(app.keyer.upload);
}

bool keyer_upload_step(App &app) {
    auto &k = app.keyer;
    if (!k.upload) return false;
    KeyerUpload &u = *k.upload;
    if (u.dialog) {
        if (!u.dialog->finished()) return true;
        const auto chosen = u.dialog->answer();
        u.dialog.reset();
        if (!chosen) {
            k.upload.reset(); // cancelled
            return false;
        }
        // Capturing u by reference holds because KeyerUpload joins this thread before it is
        // destroyed. The path and the copier are captured as copies.
        u.copier = std::thread([&u, chosen = *chosen, copier = g_copier.load()] {
            plat::name_current_thread("sample copy");
            SampleCopy c;
            // An exception leaving a thread's function would end the program, so it is turned into
            // a refusal.
            try {
                c = copier(chosen, &u.stop);
            } catch (const std::exception &e) {
                c = refused("status_error", e.what());
            }
            std::lock_guard lk(u.m);
            u.done = std::move(c);
        });
        return true;
    }
    std::optional<SampleCopy> done;
    {
        std::lock_guard lk(u.m);
        done = std::move(u.done);
    }
    if (!done) return true;
    // Copied out first, since u refers to the object that the reset destroys.
    const size_t memory = u.memory;
    k.upload.reset(); // joins the copier, which has ended
    apply_sample_copy(app, memory, *done);
    return false;
}

void keyer_calculate_duration(App &app, const std::string &path_copy, float &duration_copy) {
    app.keyer.status.reset();
    if (!check_readable(path_copy)) {
        app.keyer.status = tr(app.lists.language, "status_error_file_not_found");
        return;
    }
    const auto t = audio_playing_time(path_copy);
    // A readable file without a known playing time leaves both durations as they were.
    if (!t) return;
    // The caller's copy and the stored memory are set together, so that they do not drift apart.
    duration_copy = *t;
    app.keyer.memories[app.keyer.selected].duration = *t;
    desk_save(app);
}

} // namespace orvalis
