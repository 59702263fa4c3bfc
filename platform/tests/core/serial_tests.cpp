/*
 * Tests a serial port against a pseudo-terminal: the port opens the slave by its path while the
 * test plays the device on the master side. Bytes go both ways, and the tests check time-outs, a
 * full line, a lost far end, exclusive opening and refusal of unsuitable paths or speeds. Errors
 * carry separate timeout and lost marks, so a caller can tell a quiet line from a dead one. The
 * master must stay open as long as the line is meant to live.
 */
#include "platform/serial.hpp"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using plat::SerialPort;

namespace {

// The far end of a serial line: the master side of a pseudo-terminal.
struct Pty {
    int master = -1;
    std::string path;
    Pty() {
        int slave = -1;
        char name[256] = {};
        // On failure path stays empty and master stays -1, so the port cannot open and the test
        // fails there.
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        termios tio{};
        tcgetattr(slave, &tio);
        // Raw mode turns off echo, line editing, signal characters and newline translation, which
        // would otherwise alter the bytes.
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        // Only the name is needed from here on; the port under test opens the slave itself.
        close(slave);
        path = name;
    }
    ~Pty() { close_master(); }
    void close_master() {
        if (master >= 0) close(master);
        // Marks it closed, so the destructor does not close the same number again after a test has
        // cut the line.
        master = -1;
    }
    void write(const std::vector<uint8_t> &b) {
        // A failed ASSERT leaves only this helper; the test is marked failed but its body goes on.
        ASSERT_EQ(::write(master, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // Returns what arrived by the deadline, which may be fewer than want, or more, as reads take
    // up to 256 bytes at a time.
    std::vector<uint8_t> read(size_t want, int ms = 2000) {
        std::vector<uint8_t> out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
            // Waiting in slices of 20 ms lets the loop look at its deadline again on a silent
            // line.
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
            uint8_t b[256];
            ssize_t n = ::read(master, b, sizeof b);
            if (n > 0) out.insert(out.end(), b, b + n);
        }
        return out;
    }
};

std::unique_ptr<SerialPort> open_ok(const std::string &path, int timeout_ms = 50) {
    auto r = SerialPort::open(path, 115200, timeout_ms);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text);
    // On failure the caller gets null, so each test asserts the pointer before using it.
    return r.ok() ? std::move(r.value()) : nullptr;
}

TEST(SerialPort, CarriesBytesBothWaysOnAPseudoTerminal) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    auto port = open_ok(pty.path);
    ASSERT_TRUE(port);
    EXPECT_EQ(port->baud(), 115200u);
    EXPECT_EQ(port->path(), pty.path);

    // Every byte value, the ones a terminal would otherwise interpret included.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    ASSERT_TRUE(port->write_all(all).ok());
    ASSERT_TRUE(port->flush().ok());
    EXPECT_EQ(pty.read(all.size()), all);

    pty.write(all);
    std::vector<uint8_t> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // One read may return only part of the 256 bytes, so the pieces are gathered; a time-out
    // between them is accepted, any other error is not.
    while (got.size() < all.size() && std::chrono::steady_clock::now() < deadline) {
        uint8_t b[1024];
        auto r = port->read(b, sizeof b);
        if (r.ok())
            got.insert(got.end(), b, b + *r);
        else
            ASSERT_TRUE(r.error().timeout) << r.error().text;
    }
    EXPECT_EQ(got, all);
}

TEST(SerialPort, ReadTimesOutOnAQuietLine) {
    Pty pty;
    auto port = open_ok(pty.path, 100);
    ASSERT_TRUE(port);
    uint8_t b[16];
    auto t0 = std::chrono::steady_clock::now();
    auto r = port->read(b, sizeof b);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().timeout);
    EXPECT_FALSE(r.error().text.empty());
    // 10 ms less than the time-out of 100, as slack for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));

    // The per-call time-out overrides the port's own.
    t0 = std::chrono::steady_clock::now();
    // Zero means look once and return, still reported as a time-out when nothing is there.
    r = port->read(b, sizeof b, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));

    // Bytes already waiting come back at once, without waiting for more.
    pty.write({1, 2, 3});
    // Lets all three bytes reach the port, so that a single read returns 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Were the read to wait for its 16-byte buffer to fill, it would take 5 s and miss the 2 s
    // limit below.
    port->set_read_timeout(5000);
    t0 = std::chrono::steady_clock::now();
    r = port->read(b, sizeof b);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 3u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

// A far end that does not read: a write that does not wait takes what the
// line still holds, then nothing, and takes bytes again once the far end
// has read; none of it waits for room. (The terminal layer moves bytes on by
// itself for a while, so a full line may take some again before the read.)
TEST(SerialPort, AWriteThatDoesNotWaitTakesWhatTheLineHolds) {
    Pty pty;
    auto port = open_ok(pty.path);
    ASSERT_TRUE(port);
    const std::vector<uint8_t> chunk(4096, 0x55);
    size_t written = 0;
    // At most 10,000 chunks of 4096 bytes, 40,960,000 in all, so a line that never fills ends in a
    // failure instead of an endless loop.
    for (int i = 0; i < 10'000; ++i) {
        auto n = port->write_some(chunk);
        ASSERT_TRUE(n.ok()) << n.error().text;
        // A full line is a success with a count of 0, not an error.
        if (*n == 0) break;
        written += *n;
    }
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, 10'000 * chunk.size()) << "the line never filled";

    // No count can reach SIZE_MAX, so this reads whatever comes for 200 ms and makes room on the
    // line.
    EXPECT_FALSE(pty.read(SIZE_MAX, 200).empty());
    auto again = port->write_some(std::vector<uint8_t>{1, 2, 3});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 3u);
}

TEST(SerialPort, ModemLinesAndBufferClearsAreToleratedOnAPseudoTerminal) {
    Pty pty;
    auto port = open_ok(pty.path);
    ASSERT_TRUE(port);
    EXPECT_TRUE(port->set_dtr(true).ok());
    EXPECT_TRUE(port->set_rts(false).ok());
    EXPECT_TRUE(port->set_dtr(false).ok());
    pty.write({9, 9, 9});
    // The bytes must be in the port's input before the clear, or they would arrive after it and be
    // read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(port->clear_input().ok());
    EXPECT_TRUE(port->clear_output().ok());
    EXPECT_TRUE(port->clear_all().ok());
    uint8_t b[8];
    auto r = port->read(b, sizeof b, 50);
    EXPECT_FALSE(r.ok()) << "cleared input must not come back";
}

TEST(SerialPort, ALostFarEndIsAReadErrorNotATimeout) {
    Pty pty;
    auto port = open_ok(pty.path);
    ASSERT_TRUE(port);
    // Closing the master hangs up the slave, much as unplugging an adapter would.
    pty.close_master();
    uint8_t b[8];
    auto r = port->read(b, sizeof b, 200);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().timeout) << r.error().text;
    EXPECT_TRUE(r.error().lost) << r.error().text;
    // The loss must also show in both ways of writing, not just in the read that met it first.
    const auto w = port->write_all(std::vector<uint8_t>{1});
    ASSERT_FALSE(w.ok());
    EXPECT_TRUE(w.error().lost) << w.error().text;
    const auto some = port->write_some(std::vector<uint8_t>{1});
    ASSERT_FALSE(some.ok());
    EXPECT_TRUE(some.error().lost) << some.error().text;
}

TEST(SerialPort, SecondOpenOfTheSamePortIsRefused) {
    Pty pty;
    auto first = open_ok(pty.path);
    ASSERT_TRUE(first);
    auto second = SerialPort::open(pty.path, 115200, 10);
    ASSERT_FALSE(second.ok());
    EXPECT_FALSE(second.error().text.empty());
    // Destroying the port must release its hold on the path, or the open below is refused too.
    first.reset();
    EXPECT_TRUE(open_ok(pty.path)) << "closing the first frees the port";
}

// Whether anything opened a path between two looks (inotify queues the
// event during the open call itself).
class OpenWatch {
public:
    // Non-blocking, so that opened() returns at once when no event is queued.
    explicit OpenWatch(const std::filesystem::path &p) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) wd_ = inotify_add_watch(fd_, p.c_str(), IN_OPEN);
    }
    ~OpenWatch() {
        if (fd_ >= 0) close(fd_);
    }
    bool watching() const { return wd_ >= 0; }
    // Reading takes the events off the queue, so a second call tells only of opens since the
    // first. With none queued, read gives -1 and the answer is false.
    bool opened() {
        // The kernel writes inotify_event records here, hence the alignment.
        alignas(inotify_event) char buf[4096];
        return ::read(fd_, buf, sizeof buf) > 0;
    }

private:
    int fd_;
    int wd_ = -1;
};

TEST(SerialPort, RefusesWhatIsNotATerminalWithoutOpeningIt) {
    // The process number keeps test programs running at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("serial-refuse-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "file") << "must stay as it is"; }
    // A fifo shows why the check must come before the open: a plain open for reading would block
    // until a writer came.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "file", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    for (const char *name : {"file", "fifo", "link", "folder"}) {
        // Watching starts after the files were made, so their creation does not count. For the
        // link, inotify follows it and watches the target file.
        OpenWatch watch(dir / name);
        ASSERT_TRUE(watch.watching()) << name;
        auto r = SerialPort::open((dir / name).string(), 115200, 10);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().text, "pas un port série");
        EXPECT_FALSE(watch.opened()) << name << " was opened";
    }
    // Read only after the refusals, to show that the file was not truncated or written to.
    std::ifstream in(dir / "file");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "must stay as it is");
    std::filesystem::remove_all(dir);

    // A character device that is no terminal, and a path that does not exist.
    auto null = SerialPort::open("/dev/null", 115200, 10);
    ASSERT_FALSE(null.ok());
    EXPECT_EQ(null.error().text, "pas un port série");
    auto missing = SerialPort::open("/nonexistent/ttyUSB9", 115200, 10);
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error().text.empty());

    // A link to a terminal is followed, as /dev/serial/by-id names are.
    Pty pty;
    const auto link = std::filesystem::temp_directory_path() / ("serial-link-" + std::to_string(getpid()));
    std::filesystem::create_symlink(pty.path, link);
    EXPECT_TRUE(open_ok(link.string()));
    std::filesystem::remove(link);
}

TEST(SerialPort, RefusesABaudRateTheLineCannotTake) {
    Pty pty;
    EXPECT_FALSE(SerialPort::open(pty.path, 12345, 10).ok());
    EXPECT_FALSE(plat::baud_supported(12345));
    for (uint32_t b : {4800u, 9600u, 19200u, 38400u, 57600u, 115200u})
        EXPECT_TRUE(plat::baud_supported(b)) << b;
    // The refused rate must not leave the port held: the same path still opens at a valid one.
    EXPECT_TRUE(open_ok(pty.path));
}

} // namespace
