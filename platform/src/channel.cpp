/*
 * An eventfd, made at the first fd() call, that ring() makes readable and one clear() resets
 * however many rings came before.
 */
#include "platform/channel.hpp"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plat::detail {

Doorbell::~Doorbell() {
    if (fd_ >= 0) ::close(fd_);
}

int Doorbell::fd() {
    if (fd_ < 0) fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd_;
}

void Doorbell::ring(int fd) {
    if (fd < 0) return;
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) is still readable: nothing is lost.
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Doorbell::clear() {
    if (fd_ < 0) return;
    std::uint64_t n = 0;
    // The descriptor is non-blocking, so with no ring pending this returns at once.
    while (::read(fd_, &n, sizeof n) < 0 && errno == EINTR) {
    }
}

} // namespace plat::detail
