#pragma once
// Audio files decoded with the FFmpeg libraries (MP3, WAV, FLAC, AAC/MP4,
// Ogg Vorbis...) into interleaved float samples at a chosen rate and channel
// count. Nothing here throws; failures carry the library's own text.
#include "platform/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvalis {

// The file opened for reading when it is a regular file, for the caller to
// close; else the system's description, or what it is instead ("pas un
// fichier ordinaire (dossier)", a pipe, a device).
plat::Result<int> open_regular_file(const std::string &path);
// The same, closed again: the file can be read.
plat::Status check_readable(const std::string &path);

class AudioDecoder {
public:
    // Opens the file's first audio stream; fails unless a first frame decodes.
    static plat::Result<std::unique_ptr<AudioDecoder>> open(const std::string &path, uint32_t rate, uint16_t channels);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    // Fills out from the start; fewer samples (0 at the end) once the file is over.
    size_t read(std::span<float> out);
    // The playing time the container tells, in seconds.
    std::optional<double> duration() const;

    struct Impl;

private:
    explicit AudioDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace orvalis
