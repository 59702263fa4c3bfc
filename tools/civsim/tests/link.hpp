/*
 * Gives the tests a controller's side of the line: build a request, send it through a serial port
 * and pick the replies out of the incoming bytes. Received bytes gather in buf_, cut() takes the
 * first whole frame out of it, frame() reads until there is one, and reply() passes over frames
 * for other addresses and scope waveforms. Check ok() before using a Link, since port_ stays null
 * when the port did not open.
 */
#pragma once
// A controller's end of the simulated radio, through the project's serial layer.
#include "civsim/civsim.hpp"
#include "platform/serial.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace civsim_test {

using civsim::Bytes;

// Adds five bytes around the body: request({0x03}) gives FE FE 94 E0 03 FD.
inline Bytes request(const Bytes &body, uint8_t to = 0x94, uint8_t from = 0xE0) {
    Bytes f;
    f.reserve(body.size() + 5);
    for (uint8_t b : {uint8_t{0xFE}, uint8_t{0xFE}, to, from})
        f.push_back(b);
    for (uint8_t b : body)
        f.push_back(b);
    f.push_back(0xFD);
    return f;
}

class Link {
public:
    explicit Link(const std::string &path) {
        auto r = plat::SerialPort::open(path, 115200, 20);
        if (r.ok())
            port_ = std::move(r.value());
        else
            error_ = r.error().text;
    }
    bool ok() const { return port_ != nullptr; }
    const std::string &error() const { return error_; }
    plat::SerialPort &port() { return *port_; }

    // ASSERT_TRUE returns from send() only, so a failed write marks the test as failed but the
    // caller carries on.
    void send(const Bytes &bytes) { ASSERT_TRUE(port_->write_all(bytes).ok()); }

    // The next whole frame FE FE ... FD, whatever its addresses.
    std::optional<Bytes> frame(int timeout_ms = 2000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // Looks in the buffer before the clock, so a frame already received is returned even
            // when the time is up.
            if (auto f = cut()) return f;
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            uint8_t b[1024];
            auto r = port_->read(b, sizeof b, 20);
            if (r.ok()) buf_.insert(buf_.end(), b, b + *r);
        }
    }

    // The next frame addressed to `to` that is not a scope waveform frame.
    std::optional<Bytes> reply(int timeout_ms = 2000, uint8_t to = 0xE0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            // Passes on only the time that is left, so skipped frames do not stretch the total
            // wait.
            auto f = frame(static_cast<int>(left.count()));
            if (!f) return std::nullopt;
            // The size test makes index 5 readable; the shortest reply, such as FE FE E0 94 FB FD,
            // has exactly six bytes.
            if (f->size() >= 6 && (*f)[2] == to && !((*f)[4] == 0x27 && (*f)[5] == 0x00)) return f;
        }
    }

    std::optional<Bytes> ask(const Bytes &body, int timeout_ms = 2000) {
        send(request(body));
        return reply(timeout_ms);
    }

private:
    std::optional<Bytes> cut() {
        for (size_t i = 0; i + 1 < buf_.size(); ++i) {
            if (buf_[i] != 0xFE || buf_[i + 1] != 0xFE) continue;
            for (size_t j = i + 2; j < buf_.size(); ++j) {
                if (buf_[j] == 0xFD) {
                    Bytes f(buf_.begin() + i, buf_.begin() + j + 1);
                    // Also drops whatever came before the frame. An unfinished frame stays in the
                    // buffer for the next read to complete.
                    buf_.erase(buf_.begin(), buf_.begin() + j + 1);
                    return f;
                }
            }
            return std::nullopt;
        }
        return std::nullopt;
    }
    std::unique_ptr<plat::SerialPort> port_;
    std::string error_;
    Bytes buf_;
};

// Answer frame FE FE E0 94 <body> FD.
inline Bytes answer(const Bytes &body, uint8_t to = 0xE0, uint8_t from = 0x94) {
    return request(body, to, from);
}

} // namespace civsim_test
