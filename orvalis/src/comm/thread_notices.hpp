#pragma once
// Raising and pinning the calling thread, best effort, with their notices, and
// the guard that keeps an exception from leaving a thread.
#include <functional>
#include <string>

namespace orvalis {

// Highest priority this process may take; the notice says how it went.
void raise_thread_priority();
// Pins the calling thread to processor `cpu`; the notice says how it went.
void pin_thread_to_processor(int cpu);

// Runs a thread body. An exception that escapes it ends the body with a notice
// on standard error naming `who`, then `on_failure` with the exception's text,
// instead of ending the program.
void run_guarded(const char *who, const std::function<void()> &body,
                 const std::function<void(const std::string &)> &on_failure = {}) noexcept;

} // namespace orvalis
