/*
 * Collects bytes in memory, spills them to a uniquely named temporary file and finally renames
 * that file over the target. An object starts in begin(), takes any number of writes and ends with
 * one commit() or with its destructor, which discards the work. The first error is remembered and
 * turns later writes into no-ops, so callers need to check only begin() and commit().
 */
#include "common/file_replace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace orvalis {

namespace {

// A threshold for flushing, not a cap: a single larger write is appended whole and then written
// out.
constexpr size_t kBufferBytes = 1 << 16;

std::string system_text(int err) {
    return std::strerror(err);
}

std::string folder_of(const std::string &path) {
    const auto parent = std::filesystem::path(path).parent_path();
    // A bare name such as "a.csv" has no parent part and lives in the current folder.
    return parent.empty() ? std::string(".") : parent.string();
}

// A crash between the rename and the next sync of the folder could otherwise
// lose the new name; a folder that cannot be synced changes nothing else.
void sync_folder(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

plat::Result<FileReplacement> FileReplacement::begin(const std::string &path) {
    if (path.empty()) return plat::make_error(system_text(ENOENT));
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For "a.csv" in process 412 the first name is "a.csv.tmp-412-0". The shared counter
        // separates replacements within one process, and O_EXCL refuses a name that already
        // exists.
        const std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        // The mode before the umask, as any new file of the program gets.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return FileReplacement(path, temp, fd);
        // Only a taken name is worth another try; other errors would not go away with a new
        // number.
        if (errno != EEXIST) return plat::make_error(system_text(errno));
    }
    return plat::make_error(system_text(EEXIST));
}

FileReplacement::FileReplacement(FileReplacement &&o) noexcept
    : path_(std::move(o.path_)), temp_(std::move(o.temp_)), fd_(o.fd_), buffer_(std::move(o.buffer_)),
      error_(std::move(o.error_)), committed_(o.committed_) {
    // The source must neither close the descriptor nor unlink the temporary file, which now belong
    // to the new object.
    o.fd_ = -1;
    o.committed_ = true;
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
}

void FileReplacement::fail(int err) {
    if (error_.empty()) error_ = system_text(err);
}

bool FileReplacement::flush() {
    size_t done = 0;
    while (done < buffer_.size() && error_.empty()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        // An interrupted call is repeated, and a short write only advances `done`, so the loop
        // resumes at the first unwritten byte.
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as an I/O error, since retrying it could loop forever.
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
            break;
        }
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return error_.empty();
}

void FileReplacement::write(std::string_view bytes) {
    if (!error_.empty()) return;
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferBytes) flush();
}

plat::Status FileReplacement::commit() {
    if (fd_ < 0 || committed_) return plat::make_error(system_text(EBADF));
    flush();
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (error_.empty() && ::fsync(fd_) != 0) fail(errno);
    // Closed even after an earlier error, and fd_ is cleared at once so that the destructor cannot
    // close a reused descriptor number. A second commit() then gets EBADF.
    if (::close(fd_) != 0) fail(errno);
    fd_ = -1;
    if (error_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0) fail(errno);
    if (!error_.empty()) return plat::make_error(error_);
    // Set only after the rename; on every earlier failure the destructor still removes the
    // temporary file.
    committed_ = true;
    sync_folder(folder_of(path_));
    return plat::Status::success();
}

} // namespace orvalis
