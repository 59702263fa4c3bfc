#pragma once
// Serial ports by device path: 8N1, no flow control, exclusive use, read
// time-outs measured with poll().
#include "platform/result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plat {

class SerialPort {
public:
    // Opens `path` for exclusive use (TIOCEXCL and a non-blocking flock). Refuses
    // anything that is not a terminal device: what is no character device is
    // never opened, and a device on which tcgetattr fails is left unchanged.
    static Result<std::unique_ptr<SerialPort>> open(const std::string& path, uint32_t baud, int read_timeout_ms);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Returns the bytes already waiting, else waits up to the read time-out for
    // the first one. No byte in time: an Error with timeout = true.
    Result<size_t> read(uint8_t* buf, size_t len);
    Result<size_t> read(uint8_t* buf, size_t len, int timeout_ms);
    // Writes every byte (waiting while the line is busy).
    Status write_all(std::span<const uint8_t> bytes);
    Status write_all(const std::vector<uint8_t>& bytes) { return write_all(std::span<const uint8_t>(bytes)); }
    // Writes what the line takes now, without waiting for room: the count
    // written, 0 when it has none.
    Result<size_t> write_some(std::span<const uint8_t> bytes);
    // Waits until the written bytes have left (tcdrain).
    Status flush();
    Status set_dtr(bool on);
    Status set_rts(bool on);
    Status clear_input();
    Status clear_output();
    Status clear_all();

    void set_read_timeout(int ms) { timeout_ms_ = ms; }
    int read_timeout() const { return timeout_ms_; }
    uint32_t baud() const { return baud_; }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

private:
    SerialPort(int fd, std::string path, uint32_t baud, int timeout_ms)
        : fd_(fd), path_(std::move(path)), baud_(baud), timeout_ms_(timeout_ms) {}
    int fd_;
    std::string path_;
    uint32_t baud_;
    int timeout_ms_;
};

// True for the baud rates the terminal layer can set.
bool baud_supported(uint32_t baud);

} // namespace plat
