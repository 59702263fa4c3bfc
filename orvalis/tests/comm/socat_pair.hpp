#pragma once
// A socat pair of pseudo-terminals joined back to back, each end named by a
// link, as an operator makes one for a CAT program; it can be ended and made
// again under the same names.
#include "child_process.hpp"
#include "platform/sys.hpp"
#include "pty_pair.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace orvalis::test {

inline bool on_path(const std::string &program) {
    auto r = plat::run_process({"sh", "-c", "command -v \"$0\"", program});
    return r.ok() && r.value().exit_code == 0;
}

// The links `a` and `b` in a temporary folder of its own.
class SocatPair {
public:
    SocatPair(const std::string &a, const std::string &b) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvalis-pair-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        a_ = (dir_ / a).string();
        b_ = (dir_ / b).string();
    }
    ~SocatPair() {
        end();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    SocatPair(const SocatPair &) = delete;
    SocatPair &operator=(const SocatPair &) = delete;

    // Makes the pair; both links exist once it holds.
    ::testing::AssertionResult make() {
        if (dir_.empty()) return ::testing::AssertionFailure() << "no temporary folder";
        if (!on_path("socat")) return ::testing::AssertionFailure() << "socat is missing: scripts/setup.sh installs it";
        socat_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_});
        if (!wait_until([&] { return std::filesystem::exists(a_) && std::filesystem::exists(b_); }))
            return ::testing::AssertionFailure() << "socat made no port pair";
        return ::testing::AssertionSuccess();
    }
    // Ends socat, which takes its links away.
    void end() {
        socat_.reset();
        std::error_code ec;
        std::filesystem::remove(a_, ec);
        std::filesystem::remove(b_, ec);
    }
    const std::string &a() const { return a_; }
    const std::string &b() const { return b_; }

private:
    std::filesystem::path dir_;
    std::string a_, b_;
    std::unique_ptr<ChildProcess> socat_;
};

// A CAT program on the program end of a pair, through a descriptor of its own.
class PairPeer {
public:
    explicit PairPeer(const std::string &path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~PairPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    PairPeer(const PairPeer &) = delete;
    PairPeer &operator=(const PairPeer &) = delete;
    bool ok() const { return fd_ >= 0; }

    // Writes what the line takes within some thousand tries; the count written.
    size_t send(const Bytes &b) const {
        size_t off = 0;
        for (int i = 0; i < 3000 && off < b.size(); ++i) {
            const ssize_t n = ::write(fd_, b.data() + off, b.size() - off);
            if (n > 0) {
                off += static_cast<size_t>(n);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return off;
    }
    Bytes read_for(int ms, size_t want = SIZE_MAX) const { return read_fd_for(fd_, ms, want); }
    // Reads until the line has been quiet for a while; what came.
    Bytes drain() const {
        Bytes all;
        for (int i = 0; i < 200; ++i) {
            const Bytes b = read_for(300);
            if (b.empty()) break;
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }

private:
    int fd_;
};

// A CAT program on the far end of a port pair: a request, then the first
// frame it is sent back that is addressed to it (a verdict or data).
class CatProgram {
public:
    explicit CatProgram(const std::string &path) : peer_(path) {}
    bool ok() const { return peer_.ok(); }
    std::optional<Bytes> ask(const Bytes &request, int ms = 3000) {
        if (peer_.send(request) != request.size()) return std::nullopt;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (auto f = next_frame()) return f;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            const Bytes b = peer_.read_for(static_cast<int>(std::min<int64_t>(left.count(), 50)));
            buf_.insert(buf_.end(), b.begin(), b.end());
        }
    }

private:
    // The next frame to this controller out of what came; reports to every
    // controller are passed by.
    std::optional<Bytes> next_frame() {
        for (;;) {
            const auto start = std::search_n(buf_.begin(), buf_.end(), 2, uint8_t{0xFE});
            const auto end = std::find(start, buf_.end(), uint8_t{0xFD});
            if (end == buf_.end()) return std::nullopt;
            Bytes f(start, end + 1);
            buf_.erase(buf_.begin(), end + 1);
            if (f.size() >= 5 && f[2] == 0xE0) return f;
        }
    }
    PairPeer peer_;
    Bytes buf_;
};

} // namespace orvalis::test
