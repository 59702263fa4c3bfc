/*
 * Turns SIGINT and SIGTERM into a shared flag that other code can poll. Once blocked, the signals
 * stay pending instead of ending the process, and a detached thread takes them one at a time with
 * sigwait.
 */
#include "gui/app/close_signals.hpp"

#include "platform/sys.hpp"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

namespace orvalis {

namespace {

sigset_t close_set() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    return s;
}

} // namespace

void block_close_signals() {
    const sigset_t s = close_set();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

void watch_close_signals(std::shared_ptr<std::atomic<bool>> flag, plat::RepaintHandle repaint) {
    try {
        std::thread([flag = std::move(flag), repaint = std::move(repaint)] {
            plat::name_current_thread("close signals");
            const sigset_t s = close_set();
            for (;;) {
                int sig = 0;
                if (sigwait(&s, &sig) != 0) continue;
                // Set before the repaint is requested, so that a frame drawn for the request finds
                // the flag already true.
                flag->store(true);
                repaint.request();
            }
        }).detach();
    } catch (const std::system_error &) {
        // No watcher: the signals end the process as they would by default.
        const sigset_t s = close_set();
        pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
    }
}

} // namespace orvalis
