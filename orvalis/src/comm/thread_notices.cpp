/*
 * Reports the outcome of raising or pinning the calling thread as console notices, and runs thread
 * bodies behind a catch-all that writes to standard error before calling the failure handler.
 */
#include "comm/thread_notices.hpp"

#include "comm/console.hpp"
#include "platform/sys.hpp"

#include <cstdio>
#include <exception>
#include <string>

namespace orvalis {

void raise_thread_priority() {
    auto s = plat::raise_current_thread_priority();
    if (s)
        notice_out("Windows Priority: Priorite du thread elevee en HIGHEST.\n");
    else
        notice_err("Windows Priority: Echec de l'elevation HIGHEST. Erreur: " + s.error().text + "\n");
}

// A refused pin is only reported: the caller gets no result to test.
void pin_thread_to_processor(int cpu) {
    auto s = plat::pin_current_thread(cpu);
    const std::string n = std::to_string(cpu);
    if (s)
        notice_out("Windows Affinity: Thread lie au coeur de processeur " + n + " avec succes.\n");
    else
        notice_err("Windows Affinity: Echec de la liaison au coeur " + n + ". Erreur: " + s.error().text + "\n");
}

void run_guarded(const char *who, const std::function<void()> &body,
                 const std::function<void(const std::string &)> &on_failure) noexcept {
    const auto fail = [&](const char *what) noexcept {
        // A plain write: the notice must not need memory, which may be what ran out.
        std::fprintf(stderr, "⚠️ %s : arrêt sur erreur interne : %s\n", who, what);
        std::fflush(stderr);
        if (!on_failure) return;
        // Building the std::string argument can throw as well as the handler itself; leaving this
        // noexcept lambda would call std::terminate.
        try {
            on_failure(what);
        } catch (...) {
        }
    };
    try {
        body();
    } catch (const std::exception &e) {
        fail(e.what());
    } catch (...) {
        // Anything not derived from std::exception carries no text, so a fixed one stands in.
        fail("erreur inconnue");
    }
}

} // namespace orvalis
