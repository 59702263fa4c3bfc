#pragma once
// A fake sound backend installed for the test and the real one put back
// after, with the desk's console lines kept (from any thread).
#include "gui/app/desk_services.hpp"
#include "platform/testing/fake_audio.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::test {

using namespace std::chrono_literals;
using plat::audio::Direction;
using plat::audio::SampleFormat;
using plat::audio::StreamConfig;
using plat::audio::testing::FakeBackend;
using plat::audio::testing::FakeStream;

// Console lines of the desk, kept for the test from every thread.
class ConsoleLines {
public:
    ConsoleLines() {
        auto &s = desk_services();
        s.notice = [this](std::string_view l) { add(out_, l); };
        s.error_line = [this](std::string_view l) { add(err_, l); };
        s.raise_audio_thread = [this] { return raise_result; };
        // The test machine's own load is none of a test's business.
        s.cpu_wait = [] { return std::nullopt; };
    }
    ~ConsoleLines() { reset_desk_services(); }
    std::vector<std::string> out() const {
        std::lock_guard lk(m_);
        return out_;
    }
    std::vector<std::string> err() const {
        std::lock_guard lk(m_);
        return err_;
    }
    void clear() {
        std::lock_guard lk(m_);
        out_.clear();
        err_.clear();
    }
    plat::Status raise_result;

private:
    void add(std::vector<std::string> &v, std::string_view l) {
        std::lock_guard lk(m_);
        v.emplace_back(l);
    }
    mutable std::mutex m_;
    std::vector<std::string> out_, err_;
};

class FakeAudioTest : public ::testing::Test {
protected:
    FakeAudioTest() : fake(std::make_shared<FakeBackend>()) { plat::audio::set_backend(fake); }
    ~FakeAudioTest() override { plat::audio::set_backend(nullptr); }

    ConsoleLines console;
    std::shared_ptr<FakeBackend> fake;
};

// Polls pred until it holds or the generous deadline passes.
template <class P> bool eventually(P pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

// Shut until the test opens it; counts who waits at it. A wait gives up
// after 20 s, so that a build that waits where it must not fails instead of
// hanging.
class Gate {
public:
    ~Gate() { open(); }
    void wait() {
        std::unique_lock lk(m_);
        ++waiting_;
        cv_.wait_for(lk, 20s, [&] { return open_; });
        --waiting_;
    }
    void open() {
        std::lock_guard lk(m_);
        open_ = true;
        cv_.notify_all();
    }
    void shut() {
        std::lock_guard lk(m_);
        open_ = false;
    }
    int waiting() {
        std::lock_guard lk(m_);
        return waiting_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
};

} // namespace orvalis::test
