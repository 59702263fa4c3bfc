#pragma once
// A file written in full or not at all: the bytes go to a temporary file in
// the target's folder, which is synced and then renamed over the target.
// Until commit() succeeds the old file stays as it was.
#include "platform/result.hpp"

#include <string>
#include <string_view>

namespace orvalis {

class FileReplacement {
public:
    // Creates the temporary file beside path; the error carries the system's text.
    static plat::Result<FileReplacement> begin(const std::string &path);

    FileReplacement(FileReplacement &&o) noexcept;
    FileReplacement &operator=(FileReplacement &&) = delete;
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;
    // Removes the temporary file unless it was committed.
    ~FileReplacement();

    // Buffered; the first failure is kept and reported by commit().
    void write(std::string_view bytes);
    // Writes out, syncs, closes and renames over the target.
    plat::Status commit();

private:
    FileReplacement(std::string path, std::string temp, int fd)
        : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
    bool flush();
    void fail(int err);

    std::string path_, temp_;
    int fd_ = -1;
    std::string buffer_;
    std::string error_;
    bool committed_ = false;
};

} // namespace orvalis
