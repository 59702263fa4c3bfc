/*
 * Wraps a TCP socket as a byte stream and converts numeric addresses between text and socket form.
 * connect_tcp opens a socket within a time limit and hands it to a TcpStream, which owns the
 * descriptor and closes it when destroyed. Reads return at once whatever the socket's mode, while
 * send_all may wait for room. System failures come back as values, with a text from errno_text
 * where errno gives the cause.
 */
#include "comm_network/tcp_stream.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

namespace orvalis {
namespace {

// Limits each wait for room, not the whole send: every time the socket takes bytes, a later wait
// starts afresh.
constexpr int kSendWaitMs = 1000;

// Digits only, no sign or space. Five digits at most keep v below 100000, so it cannot overflow,
// and 65536 is left to the range test. port is written only on success.
bool parse_port(const std::string &s, uint16_t &port) {
    if (s.empty() || s.size() > 5) return false;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > 65535) return false;
    port = static_cast<uint16_t>(v);
    return true;
}

} // namespace

std::string errno_text(int e) {
    // The ones the desk's bar names, in its language.
    switch (e) {
    case ECONNREFUSED: return "connexion refusée";
    case ETIMEDOUT: return "délai de connexion dépassé";
    case ECONNRESET: return "connexion réinitialisée";
    case ECONNABORTED: return "connexion abandonnée";
    case EPIPE: return "connexion rompue";
    case EHOSTUNREACH: return "hôte injoignable";
    case ENETUNREACH: return "réseau injoignable";
    case ENETDOWN: return "réseau hors service";
    case EADDRINUSE: return "port déjà utilisé";
    case EADDRNOTAVAIL: return "adresse indisponible";
    case EACCES: return "accès refusé";
    default: return std::strerror(e);
    }
}

std::optional<SocketAddress> parse_socket_address(const std::string &text) {
    SocketAddress out;
    uint16_t port = 0;
    // For "[::1]:50005" the bracket closes at index 4, the port starts at 6 and the address is the
    // 3 characters from index 1.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        if (!parse_port(text.substr(close + 2), port)) return std::nullopt;
        auto *a = reinterpret_cast<sockaddr_in6 *>(&out.storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        if (inet_pton(AF_INET6, text.substr(1, close - 1).c_str(), &a->sin6_addr) != 1) return std::nullopt;
        out.len = sizeof(sockaddr_in6);
        return out;
    }
    // An IPv6 text without brackets fails here: "::1:80" splits into "::1" and 80, and inet_pton
    // refuses "::1" as IPv4. Host names are refused the same way.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || !parse_port(text.substr(colon + 1), port)) return std::nullopt;
    auto *a = reinterpret_cast<sockaddr_in *>(&out.storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &a->sin_addr) != 1) return std::nullopt;
    out.len = sizeof(sockaddr_in);
    return out;
}

// sa must not be null and must point to the full structure of its family. Families other than IPv4
// and IPv6 give "?".
std::string format_socket_address(const sockaddr *sa) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET) {
        auto *a = reinterpret_cast<const sockaddr_in *>(sa);
        inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        return std::string(buf) + ":" + std::to_string(ntohs(a->sin_port));
    }
    if (sa->sa_family == AF_INET6) {
        auto *a = reinterpret_cast<const sockaddr_in6 *>(sa);
        inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        return "[" + std::string(buf) + "]:" + std::to_string(ntohs(a->sin6_port));
    }
    return "?";
}

TcpStream::~TcpStream() {
    if (fd_ >= 0) ::close(fd_);
}

// len must be above zero: a read of zero bytes also returns 0, which would pass for a closed
// connection.
StreamRead TcpStream::recv(uint8_t *buf, size_t len) {
    for (;;) {
        ssize_t n = ::recv(fd_, buf, len, MSG_DONTWAIT);
        if (n > 0) return {StreamRead::Data, static_cast<size_t>(n), {}};
        if (n == 0) return {StreamRead::Closed, 0, {}};
        if (errno == EINTR) continue;
        // Nothing to read yet: a default StreamRead has the kind NoData.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
        if (errno == ESHUTDOWN) return {StreamRead::Closed, 0, {}};
        return {StreamRead::Failed, 0, errno_text(errno)};
    }
}

// After an error some of the bytes may already have gone out, and the caller is not told how many.
// An empty span succeeds without touching the socket.
plat::Status TcpStream::send_all(std::span<const uint8_t> bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default.
        ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            off += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            int r = ::poll(&p, 1, kSendWaitMs);
            // poll also wakes for a broken connection; the next send then returns the actual
            // error.
            if (r > 0) continue;
            return plat::make_error(r == 0 ? "délai d'écriture dépassé" : errno_text(errno));
        }
        return plat::make_error(errno_text(errno));
    }
    return {};
}

bool TcpStream::set_nodelay() {
    int one = 1;
    return setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool TcpStream::set_keepalive() {
    const int on = 1, idle_s = 10, interval_s = 5, probes = 3;
    // The chain stops at the first option refused, so false can leave the earlier ones set.
    return setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s) == 0 &&
           setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s) == 0 &&
           setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0;
}

bool TcpStream::set_nonblocking() {
    // The current flags are read first so that the others survive the change.
    int fl = fcntl(fd_, F_GETFL, 0);
    return fl >= 0 && fcntl(fd_, F_SETFL, fl | O_NONBLOCK) == 0;
}

plat::Result<std::unique_ptr<TcpStream>> connect_tcp(const SocketAddress &addr, std::chrono::milliseconds timeout) {
    // Opened non-blocking so that connect returns at once and the poll below sets the time limit.
    int fd = ::socket(addr.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return plat::make_error(errno_text(errno));
    // Ownership passes to the stream here, so each error return below closes the descriptor.
    auto stream = std::make_unique<TcpStream>(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr.storage), addr.len) != 0) {
        if (errno != EINPROGRESS) return plat::make_error(errno_text(errno));
        pollfd p{fd, POLLOUT, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (r < 0 && errno == EINTR);
        if (r == 0) return plat::Error{"délai de connexion dépassé", true};
        if (r < 0) return plat::make_error(errno_text(errno));
        int err = 0;
        socklen_t len = sizeof err;
        // A writable socket only means the attempt is over. SO_ERROR tells whether it succeeded,
        // with 0 for a connection made.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) return plat::make_error(errno_text(err));
    }
    int fl = fcntl(fd, F_GETFL, 0);
    // Clears only the non-blocking bit; a caller that wants it calls set_nonblocking.
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return stream;
}

} // namespace orvalis
