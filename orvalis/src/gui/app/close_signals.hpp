#pragma once
// SIGINT and SIGTERM end the desk like a close of the root window: they are
// blocked in every thread and a watcher thread turns them into a request.
#include "platform/repaint.hpp"

#include <atomic>
#include <memory>

namespace orvalis {

// Call first in main, before any thread starts, so that all threads inherit it.
void block_close_signals();
// Sets flag and asks for a repaint on each signal; the thread runs for the
// whole process.
void watch_close_signals(std::shared_ptr<std::atomic<bool>> flag, plat::RepaintHandle repaint);

} // namespace orvalis
