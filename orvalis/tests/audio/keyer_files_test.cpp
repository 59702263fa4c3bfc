// Sound files of the keyer: decoding at the output's rate and channels, the
// playing time, and the sample-file row's upload and calculate.
#include "gui/keyer/audio_file.hpp"
#include "gui/keyer/keyer_samples.hpp"
#include "keyer_fixture.hpp"
#include "platform/testing/pulse_peers.hpp"

#include <cmath>
#include <filesystem>
#include <sys/stat.h>

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;
using plat::audio::testing::analyse_tone;

// Collects the whole file as interleaved samples, so the result's size counts floats, not frames,
// and callers divide by `channels`. A file that will not open records a failed expectation and
// gives an empty vector, so the caller goes on and fails on its own checks too.
std::vector<float> decode_all(const std::string &path, uint32_t rate, uint16_t channels) {
    auto d = AudioDecoder::open(path, rate, channels);
    EXPECT_TRUE(d) << (d ? "" : d.error().text);
    std::vector<float> out;
    if (!d) return out;
    std::vector<float> buf(1000);
    // A read may fill less than the buffer, so just the first n samples are kept; 0 ends the loop.
    while (size_t n = (*d)->read(buf))
        out.insert(out.end(), buf.begin(), buf.begin() + long(n));
    return out;
}

TEST_F(KeyerTest, FilesDecodeAtTheOutputsRateAndChannels) {
    struct Case {
        const char *file;
        int rate, channels;
        uint32_t out_rate;
        uint16_t out_channels;
        double rms; // mono goes out at its own level; a stereo pair mixed into one channel gains 3 dB
    };
    // RMS of a sine of peak 0.5: 0.5 / √2 ≈ 0.354. The stereo file mixed to mono is expected at
    // 0.354 × √2 = 0.5. A mix that averaged two equal channels would stay at 0.354, well outside
    // the 0.05 tolerance.
    const double level = 0.5 / std::sqrt(2.0);
    const Case cases[] = {
        {"mono.mp3", 44100, 1, 48000, 2, level},
        {"stereo.mp3", 48000, 2, 22050, 1, level * std::sqrt(2.0)},
        {"mono.wav", 16000, 1, 44100, 2, level},
        {"stereo.flac", 44100, 2, 48000, 2, level},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(write_tone_file(c.file, 2.0, 600, c.rate, c.channels));
        const auto all = decode_all(c.file, c.out_rate, c.out_channels);
        // Two seconds at 48000 Hz stereo are 192000 floats, so 96000 frames, and 96000 / 48000
        // gives 2.0 s. A decoder that ignored the asked rate or channel count would miss this.
        const double frames = double(all.size()) / c.out_channels;
        EXPECT_NEAR(frames / c.out_rate, 2.0, 0.06); // encoder padding at most
        std::vector<float> first;
        // Takes the first channel of the middle second, clear of encoder padding and edge effects
        // at both ends. At 48000 Hz stereo, i runs from 48000 to 144000 in steps of 2, which
        // yields 48000 samples.
        for (size_t i = size_t(0.5 * c.out_rate) * c.out_channels; i < size_t(1.5 * c.out_rate) * c.out_channels;
             i += c.out_channels)
            first.push_back(all[i]);
        const auto t = analyse_tone(first, c.out_rate);
        EXPECT_NEAR(t.frequency, 600, 6);
        EXPECT_NEAR(t.rms, c.rms, 0.05);
        // A second decoder, from which nothing has been read, so the duration cannot come from
        // counting decoded samples.
        auto d = AudioDecoder::open(c.file, c.out_rate, c.out_channels);
        ASSERT_TRUE(d);
        ASSERT_TRUE((*d)->duration());
        EXPECT_NEAR(*(*d)->duration(), 2.0, 0.06);
    }
}

TEST_F(KeyerTest, UnreadableAndUndecodableFiles) {
    EXPECT_EQ(check_readable("absent.mp3").error().text, "No such file or directory");
    // Only a regular file is read: a pipe would hold the reader until a
    // writer comes, a device would never end.
    fs::create_directories("dossier.mp3");
    ASSERT_EQ(::mkfifo("tube.mp3", 0600), 0);
    for (const auto &[path, why] : {std::pair{"dossier.mp3", "pas un fichier ordinaire (dossier)"},
                                    std::pair{"tube.mp3", "pas un fichier ordinaire (tube nommé)"},
                                    std::pair{"/dev/urandom", "pas un fichier ordinaire (périphérique)"}}) {
        const auto st = check_readable(path);
        // Must be an ASSERT: the next line reads the error, which exists only on failure.
        ASSERT_FALSE(st) << path;
        EXPECT_EQ(st.error().text, why);
    }
    // An MP3 frame header begins with eleven set bits in a row. The byte 0x55 alternates its bits,
    // so the decoder finds no frame anywhere in this file.
    write_file("noise.mp3", std::string(10000, '\x55'));
    write_file("empty.mp3", "");
    for (const char *bad : {"noise.mp3", "empty.mp3"}) {
        // The readability check looks at the kind of file, not its content, so garbage and even an
        // empty file pass it. Refusing them is left to the decoder, and the playing time is then
        // absent rather than zero.
        EXPECT_TRUE(check_readable(bad)) << bad;
        auto d = AudioDecoder::open(bad, 48000, 2);
        ASSERT_FALSE(d) << bad;
        EXPECT_FALSE(d.error().text.empty());
        EXPECT_FALSE(audio_playing_time(bad));
    }
}

TEST_F(KeyerTest, CalculateSetsThePlayingTimeEvenBeyondTheSlider) {
    int saves = 0;
    desk_services().save_settings = [&](const App &) { ++saves; };
    ASSERT_TRUE(write_tone_file("long.mp3", 95.3, 440, 22050, 1));
    std::string path = "long.mp3";
    float duration = 5.0f;
    app.keyer.status = "ancien texte";
    // On success the caller's `duration` and the selected memory get the same value, hence the
    // exact comparison below, the old status is cleared and the settings are saved once.
    keyer_calculate_duration(app, path, duration);
    EXPECT_NEAR(duration, 95.3f, 0.1f); // the container's time, encoder padding included
    EXPECT_EQ(memory().duration, duration);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(app.keyer.status);

    struct Case {
        const char *path;
        std::optional<const char *> status;
    };
    write_file("noise.mp3", std::string(10000, '\x55'));
    // The order matters, as the status is not reset between cases: "noise.mp3" comes after a case
    // that left "Fichier introuvable.", so its empty status shows that an undecodable file clears
    // the old text instead of adding its own.
    const Case cases[] = {{"", "Fichier introuvable."}, {"absent.mp3", "Fichier introuvable."}, {"noise.mp3", {}}};
    for (const auto &c : cases) {
        std::string p = c.path;
        float d = 7.0f;
        keyer_calculate_duration(app, p, d);
        // A failure leaves the caller's duration alone; 7 differs from the 5 used above and from
        // the calculated time.
        EXPECT_EQ(d, 7.0f) << c.path;
        EXPECT_EQ(app.keyer.status.has_value(), c.status.has_value()) << c.path;
        if (c.status) {
            EXPECT_EQ(*app.keyer.status, *c.status);
        }
    }
    // Still the one save of the successful calculation: the three failures store nothing.
    EXPECT_EQ(saves, 1);
}

TEST_F(KeyerTest, UploadCopiesIntoSamplesAndPointsTheMemoryAtTheCopy) {
    int saves = 0;
    desk_services().save_settings = [&](const App &) { ++saves; };
    fs::create_directories("elsewhere");
    ASSERT_TRUE(write_tone_file("elsewhere/cq.mp3", 3.0, 440));
    app.keyer.status = "ancien texte";
    // Two steps: `copy_sample` works on files without seeing the App, then `apply_sample_copy`
    // puts its outcome into the memory of the given index, here 4.
    apply_sample_copy(app, 4, copy_sample("elsewhere/cq.mp3"));
    EXPECT_TRUE(fs::exists("samples/cq.mp3"));
    EXPECT_EQ(app.keyer.memories[4].mp3path, "samples/cq.mp3");
    EXPECT_NEAR(app.keyer.memories[4].duration, 3.0f, 0.06f);
    EXPECT_FALSE(app.keyer.status);
    EXPECT_EQ(saves, 1);

    // A file of the same name replaces the old copy.
    ASSERT_TRUE(write_tone_file("elsewhere/cq.mp3", 1.0, 440));
    // The stored path is the same as before, so the new copy shows in the bytes and in the
    // duration, which drops from 3 s to 1 s.
    apply_sample_copy(app, 4, copy_sample("elsewhere/cq.mp3"));
    EXPECT_EQ(read_file("samples/cq.mp3"), read_file("elsewhere/cq.mp3"));
    EXPECT_NEAR(app.keyer.memories[4].duration, 1.0f, 0.06f);
    EXPECT_EQ(saves, 2);

    // Picking the copy itself keeps it as it is.
    const std::string before = read_file("samples/cq.mp3");
    // Source and destination are one file here. A copy that emptied the destination before reading
    // the source would destroy the sample. The memory is still set and saved as for any upload.
    apply_sample_copy(app, 4, copy_sample("samples/cq.mp3"));
    EXPECT_EQ(read_file("samples/cq.mp3"), before);
    EXPECT_EQ(app.keyer.memories[4].mp3path, "samples/cq.mp3");
    EXPECT_EQ(saves, 3);
    std::error_code ec;
    size_t files = 0;
    // With `ec`, a missing directory gives an empty range instead of an exception, so the count
    // would be 0 and the check below would fail with its message.
    for (const auto &e : fs::directory_iterator("samples", ec)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file is left";
}

// Only regular files that decode as audio are taken; every refusal says why
// in the keyer status and changes nothing else.
TEST_F(KeyerTest, UploadRefusesWhatIsNotARegularAudioFileAndSaysWhy) {
    int saves = 0;
    desk_services().save_settings = [&](const App &) { ++saves; };
    fs::create_directories("elsewhere/dossier.mp3");
    write_file("elsewhere/texte.mp3", "Ceci est une note, pas du son.\n");
    write_file("elsewhere/vide.wav", "");
    write_file("elsewhere/notes.txt", "73 de F4XYZ\n");
    ASSERT_EQ(::mkfifo("elsewhere/tube.mp3", 0600), 0);
    struct Case {
        const char *chosen;
        const char *status;
        const char *reason; // none: the decoder's own words
    };
    // The first three are regular files and get as far as the decoder, whose prefix says MP3
    // whatever the extension. The other four are turned away before decoding, with the reason
    // `check_readable` gives.
    const Case cases[] = {
        {"elsewhere/texte.mp3", "Décodage MP3 impossible", nullptr},
        {"elsewhere/vide.wav", "Décodage MP3 impossible", nullptr},
        {"elsewhere/notes.txt", "Décodage MP3 impossible", nullptr},
        {"elsewhere/dossier.mp3", "Fichier audio introuvable", "pas un fichier ordinaire (dossier)"},
        {"elsewhere/tube.mp3", "Fichier audio introuvable", "pas un fichier ordinaire (tube nommé)"},
        {"/dev/urandom", "Fichier audio introuvable", "pas un fichier ordinaire (périphérique)"},
        {"elsewhere/absent.mp3", "Fichier audio introuvable", "No such file or directory"},
    };
    // Marker values: no such file is created, they only have to come through every refusal
    // unchanged.
    app.keyer.memories[2].mp3path = "samples/avant.mp3";
    app.keyer.memories[2].duration = 7.0f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        // Without this reset, a refusal that set no status could pass on the text of the case
        // before.
        app.keyer.status.reset();
        apply_sample_copy(app, 2, copy_sample(c.chosen));
        ASSERT_TRUE(app.keyer.status);
        const std::string prefix = std::string(c.status) + ": ";
        ASSERT_TRUE(app.keyer.status->starts_with(prefix)) << *app.keyer.status;
        // Cuts the prefix off: "Fichier audio introuvable: No such file or directory" leaves "No
        // such file or directory". The ASSERT above guarantees that the text is long enough.
        const std::string reason = app.keyer.status->substr(prefix.size());
        if (c.reason)
            EXPECT_EQ(reason, c.reason);
        else
            EXPECT_FALSE(reason.empty()) << "the reason is given";
        EXPECT_EQ(app.keyer.memories[2].mp3path, "samples/avant.mp3");
        EXPECT_EQ(app.keyer.memories[2].duration, 7.0f);
        EXPECT_FALSE(fs::exists(fs::path("samples") / fs::path(c.chosen).filename()));
    }
    EXPECT_EQ(saves, 0);
}

// A name in samples/ that is a link to a file elsewhere: the upload replaces
// the link with its copy and leaves the file the link pointed at alone.
TEST_F(KeyerTest, UploadNeverWritesThroughALinkInSamples) {
    fs::create_directories("samples");
    fs::create_directories("outside");
    fs::create_directories("elsewhere");
    write_file("outside/précieux.txt", "à garder");
    // The target must be absolute: a relative one is resolved from the link's own directory, so it
    // would point at samples/outside/ and dangle. The link bears the uploaded file's name so that
    // the copy lands on it.
    fs::create_symlink(fs::absolute("outside/précieux.txt"), "samples/planted.wav");
    ASSERT_TRUE(write_tone_file("elsewhere/planted.wav", 1.0, 440));
    apply_sample_copy(app, 0, copy_sample("elsewhere/planted.wav"));
    EXPECT_EQ(read_file("outside/précieux.txt"), "à garder");
    // Needed beside the content check below, since `read_file` follows links and would find the
    // right bytes through one as well.
    EXPECT_FALSE(fs::is_symlink("samples/planted.wav"));
    EXPECT_EQ(read_file("samples/planted.wav"), read_file("elsewhere/planted.wav"));
    EXPECT_EQ(app.keyer.memories[0].mp3path, "samples/planted.wav");
    EXPECT_FALSE(app.keyer.status);
}

} // namespace
} // namespace orvalis::test
