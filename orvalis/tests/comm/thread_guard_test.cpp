// An exception inside a link thread ends that thread, never the program.
#include "comm/thread_notices.hpp"
#include "live_link.hpp"
#include "net_helpers.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvalis {
namespace {

using test::wait_until;

TEST(ThreadGuard, AnEscapingExceptionBecomesANoticeAndTheFailureStep) {
    const struct {
        const char *name;
        std::function<void()> body;
        // The text expected both in the notice and in the failure step. A thrown int carries no
        // message, so a fixed one stands in.
        std::string what;
    } cases[] = {
        {"std::exception", [] { throw std::runtime_error("plus de mémoire"); }, "plus de mémoire"},
        {"anything else", [] { throw 42; }, "erreur inconnue"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> failures;
        testing::internal::CaptureStderr();
        // On a thread of its own: an exception leaving it would end the test program.
        std::thread t([&] {
            run_guarded("Liaison série", c.body, [&](const std::string &why) {
                failures.push_back(why);
                throw std::runtime_error("the failure step may fail too");
            });
        });
        // The thread fills `failures` and writes the notice, so both may be read only after the
        // join.
        t.join();
        // The whole output is compared, so the exception thrown by the failure step must not add a
        // line of its own.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "⚠️ Liaison série : arrêt sur erreur interne : " + c.what + "\n");
        EXPECT_EQ(failures, std::vector<std::string>{c.what});
    }
    bool failed = false;
    run_guarded(
        "RC-28", [] {}, [&](const std::string &) { failed = true; });
    // A body that returns normally must not set off the failure step.
    EXPECT_FALSE(failed);
}

// The desk's repaint wake-up throws: the link ends and tells the desk as it would of a lost link.
plat::RepaintHandle throwing_repaint() {
    return plat::RepaintHandle([] { throw std::runtime_error("réveil impossible"); });
}

TEST(ThreadGuard, SerialLinkEndsWithAStatus) {
    test::Pty radio;
    ASSERT_TRUE(radio.ok());
    test::LiveLink link;
    link.cfg.port_name = radio.path();
    link.cfg.repaint = throwing_repaint();
    testing::internal::CaptureStderr();
    link.start_serial();
    ASSERT_TRUE(wait_until([&] {
        // The frame is written again on each try, since an early one may come before the link is
        // reading. The answer it carries leads to the repaint that throws.
        radio.write({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD});
        return link.finished();
    }));
    const std::string err = testing::internal::GetCapturedStderr();
    // The notice is searched for, not compared whole, as the link may write other lines too.
    EXPECT_NE(err.find("⚠️ Liaison série : arrêt sur erreur interne : réveil impossible"), std::string::npos)
        << err;
    EXPECT_TRUE(link.wait_event([](const RadioEvent &e) {
        return e.tag == RadioEventTag::Status && e.text == "Liaison série suspendue : réveil impossible";
    }));
}

TEST(ThreadGuard, ClientLinkEndsWithAStatus) {
    const uint16_t port = test::free_port();
    // The server listens before the link starts, so that the first connection attempt finds it.
    test::Socket server = test::Socket::listen_on(port);
    ASSERT_TRUE(server.ok());
    test::LiveLink link;
    link.cfg.port_name = "127.0.0.1";
    link.cfg.tcp_port = port;
    link.cfg.repaint = throwing_repaint();
    testing::internal::CaptureStderr();
    link.start_client();
    test::Socket peer = server.accept_for(5000);
    // The outcome is kept and checked after the capture has ended, so a failed check cannot leave
    // stderr captured.
    const bool finished = wait_until([&] { return link.finished(); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(peer.ok());
    EXPECT_TRUE(finished);
    EXPECT_NE(err.find("⚠️ Client TCP : arrêt sur erreur interne : réveil impossible"), std::string::npos) << err;
    // Unlike the serial link's status, this one does not carry the exception's text; that appears
    // in the notice alone.
    EXPECT_TRUE(link.wait_event(
        [](const RadioEvent &e) { return e.tag == RadioEventTag::Status && e.text == "Liaison serveur perdue."; }));
}

} // namespace
} // namespace orvalis
