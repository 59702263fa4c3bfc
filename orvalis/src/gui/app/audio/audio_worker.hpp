#pragma once
// The thread that starts and releases the audio bridges for the frame loop:
// both wait on the sound server, up to its time-outs when it does not answer,
// and the frame loop must never wait. Jobs run one at a time in the order
// given; those still queued when the worker goes run before its thread ends.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvalis {

class AudioWorker {
public:
    AudioWorker();
    ~AudioWorker();
    AudioWorker(const AudioWorker &) = delete;
    AudioWorker &operator=(const AudioWorker &) = delete;

    void post(std::function<void()> job);

private:
    void run();

    std::mutex m_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::thread thread_;
};

} // namespace orvalis
