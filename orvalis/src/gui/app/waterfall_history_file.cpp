/*
 * Loads and saves scope rows as raw bytes, the row width being known only to the caller. Saving
 * goes through write_all, fsync, close and rename in that order, so the final name is given only
 * to a file whose earlier steps all succeeded; the first error is the one returned.
 */
#include "gui/app/waterfall_history_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace orvalis {

namespace {

// The system's reason for the last failed call.
plat::Error system_error() {
    return plat::make_error(std::strerror(errno));
}

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A zero return does not set errno, so EIO gives system_error a reason to report.
        if (w == 0) errno = EIO;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

std::optional<std::deque<ScopeRow>> read_waterfall_history(size_t width, const std::string &path) {
    if (width == 0) return std::nullopt;
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) return std::nullopt;
    std::deque<ScopeRow> rows;
    // With width 475, a file of 1000 bytes gives two rows and drops 50 bytes; an empty file gives
    // an empty deque, not nullopt.
    for (size_t off = 0; off + width <= bytes.size(); off += width)
        rows.emplace_back(reinterpret_cast<const uint8_t *>(bytes.data() + off),
                          reinterpret_cast<const uint8_t *>(bytes.data() + off + width));
    return rows;
}

plat::Status write_waterfall_history(const std::deque<ScopeRow> &rows, const std::string &path) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return system_error();
    std::optional<plat::Error> failure;
    for (const auto &row : rows) {
        if (!write_all(fd, row.data(), row.size())) {
            failure = system_error();
            break;
        }
    }
    if (::fsync(fd) != 0 && !failure) failure = system_error();
    // close runs after a failed write too, so the descriptor is not leaked.
    if (::close(fd) != 0 && !failure) failure = system_error();
    if (!failure && std::rename(tmp.c_str(), path.c_str()) != 0) failure = system_error();
    if (!failure) return plat::Status::success();
    ::unlink(tmp.c_str());
    return *failure;
}

} // namespace orvalis
