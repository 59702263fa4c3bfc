/*
 * Hands closures from posting threads to one background thread through a mutex-guarded deque, with
 * a condition variable to wake it.
 */
#include "gui/app/audio/audio_worker.hpp"

#include "comm/thread_notices.hpp"
#include "platform/sys.hpp"

namespace orvalis {

// The thread may enter run() at once, so thread_ must stay the last member declared.
AudioWorker::AudioWorker() : thread_([this] { run(); }) {}

AudioWorker::~AudioWorker() {
    {
        std::lock_guard lk(m_);
        closing_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void AudioWorker::post(std::function<void()> job) {
    {
        std::lock_guard lk(m_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void AudioWorker::run() {
    plat::name_current_thread("audio bridges");
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lk(m_);
            wake_.wait(lk, [&] { return closing_ || !jobs_.empty(); });
            // Tests the queue, not closing_: with closing_ set and two jobs left, both still run
            // before this returns.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // One job that throws ends only itself.
        run_guarded("Pont audio", job);
    }
}

} // namespace orvalis
