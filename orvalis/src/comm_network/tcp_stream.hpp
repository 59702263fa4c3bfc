#pragma once
// Non-blocking TCP streams for the client link and the bridge, and numeric
// socket addresses (never a name look-up).
#include "platform/result.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/socket.h>

namespace orvalis {

struct StreamRead {
    enum Kind { Data, NoData, Closed, Failed } kind = NoData;
    size_t n = 0;
    std::string error; // Failed: the system's text
};

// The byte stream a client link talks over.
class CivStream {
public:
    virtual ~CivStream() = default;
    // Never blocks.
    virtual StreamRead recv(uint8_t *buf, size_t len) = 0;
    // Sends every byte, waiting a little while the socket is full.
    virtual plat::Status send_all(std::span<const uint8_t> bytes) = 0;
};

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t len = 0;
};

// "a.b.c.d:port" or "[v6]:port"; none for anything else.
std::optional<SocketAddress> parse_socket_address(const std::string &text);
// "a.b.c.d:port" or "[v6]:port".
std::string format_socket_address(const sockaddr *sa);

class TcpStream final : public CivStream {
public:
    explicit TcpStream(int fd) : fd_(fd) {}
    ~TcpStream() override;
    TcpStream(const TcpStream &) = delete;
    TcpStream &operator=(const TcpStream &) = delete;

    StreamRead recv(uint8_t *buf, size_t len) override;
    plat::Status send_all(std::span<const uint8_t> bytes) override;
    // All best effort.
    bool set_nodelay();
    bool set_nonblocking();
    // Keepalive probes after 10 s of silence, every 5 s, three of them: a
    // peer gone without closing (cable, power) is noticed within 25 s.
    bool set_keepalive();
    int fd() const { return fd_; }

private:
    int fd_;
};

// Connects within `timeout`; the stream is returned blocking, as connected.
plat::Result<std::unique_ptr<TcpStream>> connect_tcp(const SocketAddress &addr, std::chrono::milliseconds timeout);

std::string errno_text(int e);

} // namespace orvalis
