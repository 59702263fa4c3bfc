#pragma once
// A fake sound backend installed for the test and the real one put back
// after, with the desk's console lines kept (from any thread).
#include "gui/app/desk_services.hpp"
#include "platform/testing/fake_audio.hpp"

#include <gtest/gtest.h>

#include <chrono>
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

} // namespace orvalis::test
