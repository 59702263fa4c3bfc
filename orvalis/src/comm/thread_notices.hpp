#pragma once
// Raising and pinning the calling thread, best effort, with their notices.

namespace orvalis {

// Highest priority this process may take; the notice says how it went.
void raise_thread_priority();
// Pins the calling thread to processor `cpu`; the notice says how it went.
void pin_thread_to_processor(int cpu);

} // namespace orvalis
