/*
 * Checks a typed channel from both ends: order of delivery, how each end learns that the other has
 * gone, blocking on a bounded queue, and a descriptor that poll can wait on. Senders are copied
 * into threads, and the channel counts as open for the receiver until the last copy is reset or
 * destroyed. A test drops a receiver by moving it into a local that dies at once. Threads that
 * block are joined before the test looks at what they left behind.
 */
#include "platform/channel.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using plat::RecvStatus;

namespace {

TEST(Channel, DeliversInOrderFromManyProducers) {
    auto [tx, rx] = plat::unbounded_channel<int>();
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([tx = tx, p] {
            for (int i = 0; i < 1000; ++i)
                ASSERT_TRUE(tx.send(p * 1000 + i));
        });
    }
    // The threads hold their own copies. If this one stayed alive, the recv loop below would wait
    // forever after the last value.
    tx.reset();
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto v = rx.recv()) {
        // Undoes p * 1000 + i: 2017 came from producer 2 as its value 17.
        int p = *v / 1000, i = *v % 1000;
        EXPECT_GT(i, last[static_cast<size_t>(p)]) << "each producer's values keep their order";
        // Since last starts at -1, the first value 0 passes, and the strict comparison also
        // catches a value delivered twice.
        last[static_cast<size_t>(p)] = i;
        ++count;
    }
    for (auto &t : producers)
        t.join();
    EXPECT_EQ(count, 4000);
    int v = 0;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Disconnected);
}

TEST(Channel, ReceiverSeesDisconnectionOnlyAfterDrainingAndOnlyWhenTheLastSenderGoes) {
    auto [tx, rx] = plat::unbounded_channel<std::string>();
    auto copy = tx;
    ASSERT_TRUE(tx.send("a"));
    ASSERT_TRUE(copy.send("b"));
    tx.reset();
    std::string s;
    EXPECT_EQ(rx.try_recv(s), RecvStatus::Value);
    EXPECT_EQ(s, "a");
    EXPECT_EQ(rx.try_recv(s), RecvStatus::Value);
    EXPECT_EQ(s, "b");
    EXPECT_EQ(rx.try_recv(s), RecvStatus::Empty) << "a copy still lives";
    EXPECT_FALSE(rx.disconnected());
    {
        // The move hands over the only sender left, so the end of this block disconnects the
        // channel without a reset, while "c" is still queued.
        auto moved = std::move(copy);
        ASSERT_TRUE(moved.send("c"));
    }
    EXPECT_FALSE(rx.disconnected()) << "a value is still queued";
    EXPECT_EQ(rx.recv_timeout(s, 10ms), RecvStatus::Value);
    EXPECT_EQ(s, "c");
    EXPECT_EQ(rx.recv_timeout(s, 10ms), RecvStatus::Disconnected);
    EXPECT_TRUE(rx.disconnected());
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, BlockedReceiverWakesWhenTheLastSenderGoes) {
    auto [tx, rx] = plat::unbounded_channel<int>();
    // The sender is moved, not copied, so the thread's reset drops the last one.
    std::thread t([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(50ms);
        tx.reset();
    });
    int v = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(rx.recv_timeout(v, 10s), RecvStatus::Disconnected);
    // Half of the 10 s time-out: a receiver that slept through the disconnection would return too
    // late to pass.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    t.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsDropped) {
    auto [tx, rx] = plat::unbounded_channel<int>();
    EXPECT_TRUE(tx.connected());
    EXPECT_TRUE(tx.send(1));
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.connected());
    EXPECT_FALSE(tx.send(2));
    EXPECT_FALSE(tx.try_send(3));
    EXPECT_FALSE(plat::Sender<int>().send(4)) << "a default sender is never connected";
}

TEST(Channel, BoundedSendBlocksUntilThereIsRoom) {
    auto [tx, rx] = plat::bounded_channel<int>(2);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    EXPECT_FALSE(tx.try_send(3)) << "full";
    std::atomic<bool> sent{false};
    // The init-capture gives the thread its own sender; sent is shared by reference.
    std::thread t([&, tx = tx] {
        EXPECT_TRUE(tx.send(3));
        sent = true;
    });
    std::this_thread::sleep_for(100ms);
    // The sleep can only make this check weaker, not make it fail: a thread that has not started
    // yet has not sent either.
    EXPECT_FALSE(sent) << "the third send waits while the channel is full";
    int v = 0;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, 1);
    // Joining first guarantees that 3 is queued before the reads that expect 2 and then 3.
    t.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, 3);
}

TEST(Channel, BlockedBoundedSendEndsWhenTheReceiverIsDropped) {
    auto [tx, rx] = plat::bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::atomic<int> result{-1};
    std::thread t([&, tx = tx] { result = tx.send(2) ? 1 : 0; });
    // Gives the send time to block on the full channel. Should the thread start late, it finds no
    // receiver and the result is 0 all the same.
    std::this_thread::sleep_for(50ms);
    { auto gone = std::move(rx); }
    t.join();
    EXPECT_EQ(result, 0);
}

TEST(Channel, ZeroCapacityBoundedChannelStillCarriesOneValue) {
    // A capacity of 0 acts as 1: 7 is queued with nobody receiving, and 8 is refused.
    auto [tx, rx] = plat::bounded_channel<int>(0);
    EXPECT_TRUE(tx.try_send(7));
    EXPECT_FALSE(tx.try_send(8));
    EXPECT_EQ(rx.try_recv(), std::optional<int>(7));
}

TEST(Channel, MovedAssignedReceiverClosesTheOldChannel) {
    auto [tx1, rx1] = plat::unbounded_channel<int>();
    auto [tx2, rx2] = plat::unbounded_channel<int>();
    rx1 = std::move(rx2);
    EXPECT_FALSE(tx1.send(1)) << "the first channel lost its receiver";
    EXPECT_TRUE(tx2.send(2));
    EXPECT_EQ(rx1.try_recv(), std::optional<int>(2));
}

bool ready(int fd) {
    // A zero time-out makes this a look at the descriptor's present state, without waiting.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST(Channel, ReadyDescriptorShowsWhatARecvWouldFind) {
    auto [tx, rx] = plat::unbounded_channel<int>();
    ASSERT_TRUE(tx.send(1)); // before the descriptor was made
    const int fd = rx.ready_fd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rx.ready_fd(), fd) << "one descriptor for the channel's life";
    EXPECT_TRUE(ready(fd)) << "a value sent before it was asked for";
    // Clearing resets the descriptor only; the value stays queued, as the try_recv below shows.
    rx.clear_ready();
    EXPECT_FALSE(ready(fd));
    EXPECT_EQ(rx.try_recv(), std::optional<int>(1));

    // A value sent after the clear rings again, whether or not the drain saw it.
    rx.clear_ready();
    // Two sends make the descriptor ready and one clear undoes both, so readiness does not count
    // values. A reader must drain the queue after each clear.
    ASSERT_TRUE(tx.try_send(2));
    ASSERT_TRUE(tx.send(3));
    EXPECT_TRUE(ready(fd));
    rx.clear_ready();
    EXPECT_FALSE(ready(fd));
    EXPECT_EQ(rx.try_recv(), std::optional<int>(2));
    EXPECT_EQ(rx.try_recv(), std::optional<int>(3));

    // A copy going is no news; the last sender going is.
    auto copy = tx;
    copy.reset();
    EXPECT_FALSE(ready(fd));
    tx.reset();
    EXPECT_TRUE(ready(fd));
    EXPECT_TRUE(rx.disconnected());

    // Every sender gone before the descriptor was made.
    auto [tx2, rx2] = plat::unbounded_channel<int>();
    tx2.reset();
    const int fd2 = rx2.ready_fd();
    ASSERT_GE(fd2, 0);
    EXPECT_TRUE(ready(fd2));
}

TEST(Channel, ReadyDescriptorWakesAPollInAnotherThread) {
    auto [tx, rx] = plat::unbounded_channel<int>();
    const int fd = rx.ready_fd();
    std::thread sender([tx = tx] { EXPECT_TRUE(tx.send(5)); });
    pollfd p{fd, POLLIN, 0};
    // Holds whether the send comes before or during the poll; the minute is only a limit for a
    // failing run.
    EXPECT_EQ(::poll(&p, 1, 60'000), 1);
    sender.join();
    rx.clear_ready();
    EXPECT_EQ(rx.try_recv(), std::optional<int>(5));
}

} // namespace
