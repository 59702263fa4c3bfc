#pragma once
// Loopback sockets for the bridge and client tests.
#include "comm/messages.hpp"
#include "pty_pair.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvalis::test {

// A port that was free a moment ago.
inline uint16_t free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // `sin_port` is still 0 here, which makes the kernel choose an unused port; `getsockname` then
    // reads its number back.
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() { reset(); }
    Socket(Socket &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Socket &operator=(Socket &&o) noexcept {
        // Closes the descriptor held so far, which would otherwise leak; setting the source to -1
        // afterwards leaves one owner to close the new one.
        reset();
        fd_ = o.fd_;
        o.fd_ = -1;
        return *this;
    }
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

    static Socket connect_to(uint16_t port) {
        Socket s(socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s.fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) s.reset();
        return s;
    }
    static Socket listen_on(uint16_t port) {
        Socket s(socket(AF_INET, SOCK_STREAM, 0));
        int one = 1;
        // Lets `bind` succeed on a port whose earlier connections are still in TIME_WAIT.
        setsockopt(s.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(s.fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s.fd_, 4) != 0) s.reset();
        return s;
    }
    Socket accept_for(int ms) const {
        pollfd p{fd_, POLLIN, 0};
        // A timeout (0) and a poll error (-1) both give an empty Socket, so `accept` is not left
        // blocking without a client.
        if (poll(&p, 1, ms) <= 0) return Socket();
        return Socket(accept(fd_, nullptr, nullptr));
    }
    void send(const Bytes &b) const { ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL); }
    Bytes read_for(int ms, size_t want = SIZE_MAX) const { return read_fd_for(fd_, ms, want); }

private:
    int fd_;
};

} // namespace orvalis::test
