/*
 * Runs the built simulator as a child process and checks it from outside, through its printed
 * line, its serial replies, its log, its exit status and the link it removes on a signal. Program
 * owns the child and the read end of its output pipe. Most tests wait for the first line, which
 * ends with the device path and shows that the radio is listening, then open a Link there,
 * exchange frames and stop the child. The last test runs the desk script around the real
 * simulator.
 */
#include "link.hpp"
#include "platform/sys.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace civsim_test;

namespace {

// The civsim program with its standard output on a pipe.
class Program {
public:
    // Does not throw or assert: a failed pipe or spawn leaves pid_ at -1, which running() reports.
    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), CIVSIM_EXE);
        std::vector<char *> argv;
        // The pointers lead into the strings of args, so args must not change between here and the
        // spawn.
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int p[2];
        if (pipe(p) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[1], 1);
        posix_spawn_file_actions_addclose(&fa, p[0]);
        // The pid is unspecified after a failed spawn, so it is set back to -1 to keep the
        // destructor from signalling some other process.
        if (posix_spawn(&pid_, CIVSIM_EXE, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent must close its own write end, otherwise read() would not report the end of
        // output once the child is gone.
        close(p[1]);
        out_ = p[0];
    }
    // Covers tests that leave early through a failed ASSERT. After a successful stop() pid_ is -1
    // and the child is not signalled again; waitpid collects the killed child so that it does not
    // stay behind as a zombie.
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    bool running() const { return pid_ > 0; }

    // One line of standard output, waiting up to `ms`.
    std::optional<std::string> line(int ms = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // One read may bring several lines or part of one, so the rest stays in buf_ for the
            // next call.
            if (auto nl = buf_.find('\n'); nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the deadline decides
            // whether to give up.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char b[256];
            ssize_t n = read(out_, b, sizeof b);
            // The end of output gives nullopt at once, without waiting for the deadline.
            if (n <= 0) return std::nullopt;
            buf_.append(b, static_cast<size_t>(n));
        }
    }

    // Sends `sig` and returns the exit status, or -1 when it does not end in time.
    int stop(int sig) {
        kill(pid_, sig);
        // 500 tries with 10 ms between them allow about five seconds for an orderly end.
        for (int i = 0; i < 500; ++i) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                // The child has been collected and its pid may be reused, so the destructor must
                // not signal it.
                pid_ = -1;
                // A child ended by a signal gives 128 plus its number, as in a shell: an unhandled
                // SIGTERM (15) gives 143 and cannot pass for an exit status of 0.
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // pid_ is kept here, so the destructor still kills the child.
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buf_;
};

// The process id in the name keeps test processes running side by side apart, and a leftover
// directory of the same name is emptied first.
std::filesystem::path scratch(const std::string &name) {
    auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Both signals are tried with a fresh process and directory each, since the program blocks the two
// and takes them through the same sigwait.
TEST(CivsimProgram, PrintsItsDeviceServesAndRemovesItsLinkOnSignal) {
    for (int sig : {SIGTERM, SIGINT}) {
        auto dir = scratch("civsim-prog");
        auto link_path = dir / "ic7300";
        Program prog({"--link", link_path.string(), "--echo", "--address", "A4"});
        ASSERT_TRUE(prog.running());
        auto l = prog.line();
        ASSERT_TRUE(l);
        auto dev = l->substr(l->rfind(' ') + 1);
        EXPECT_EQ(dev.rfind("/dev/pts/", 0), 0u) << *l;
        ASSERT_EQ(std::filesystem::read_symlink(link_path).string(), dev);

        // Opens the port through the link, which shows that the link leads to a working terminal.
        Link link(link_path.string());
        ASSERT_TRUE(link.ok()) << link.error();
        link.send(request({0x03}, 0xA4));
        // frame() is used because the echo is addressed to A4, and reply() would skip it while
        // looking for E0.
        EXPECT_EQ(link.frame(), request({0x03}, 0xA4)); // the echo
        // The frequency comes lowest digit pair first: 00 40 07 14 00 is 14.074000 MHz.
        EXPECT_EQ(link.reply(), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}, 0xE0, 0xA4));

        EXPECT_EQ(prog.stop(sig), 0);
        // symlink_status looks at the link itself. A plain exists() follows it, and a link left
        // behind to a vanished terminal would seem to be gone.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link_path)));
        std::filesystem::remove_all(dir);
    }
}

TEST(CivsimProgram, AppliesSilentFaAndDelayFlags) {
    Program prog({"--silent", "--fa", "03,1c", "--delay", "100", "--scope-rate", "5"});
    auto l = prog.line();
    ASSERT_TRUE(l);
    Link link(l->substr(l->rfind(' ') + 1));
    ASSERT_TRUE(link.ok()) << link.error();
    // A radio that is off must stay mute, so here the 400 ms running out is the expected result.
    EXPECT_EQ(link.ask({0x04}, 400), std::nullopt);
    // The wake-up is a long run of FE followed by the power-on frame 18 01, sent as one write.
    Bytes wake(150, 0xFE);
    Bytes on = request({0x18, 0x01});
    wake.insert(wake.end(), on.begin(), on.end());
    link.send(wake);
    EXPECT_EQ(link.reply(), answer({0xFB}));
    // 03 and 1C were listed in --fa and get FA, while 04, which was not, is answered normally just
    // below.
    EXPECT_EQ(link.ask({0x03}), answer({0xFA}));
    EXPECT_EQ(link.ask({0x1C, 0x00}), answer({0xFA}));
    EXPECT_EQ(link.ask({0x04}), answer({0x04, 0x01, 0x01}));
    EXPECT_EQ(prog.stop(SIGTERM), 0);
}

// Lines of the frame log that carry `hex` after their direction, waiting for `count` of them.
std::vector<std::string> log_lines(const std::filesystem::path &log, const std::string &what, size_t count) {
    std::vector<std::string> found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
        // Each pass reads the file from the top again, so lines kept from the pass before would be
        // counted twice.
        found.clear();
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);)
            if (l.find(what) != std::string::npos) found.push_back(l);
        if (found.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return found;
}

TEST(CivsimProgram, LogsEveryFrameReceivedAndSentWithItsTime) {
    auto dir = scratch("civsim-log");
    const auto log = dir / "trames.log";
    Program prog({"--log", log.string()});
    auto l = prog.line();
    ASSERT_TRUE(l);
    Link link(l->substr(l->rfind(' ') + 1));
    ASSERT_TRUE(link.ok()) << link.error();
    EXPECT_EQ(link.ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    link.send(request({0x03}, 0x98)); // another radio's frame is received all the same
    EXPECT_EQ(link.ask({0x99}), answer({0xFA}));
    // What the radio does beyond the frame gets a line of its own.
    EXPECT_EQ(link.ask({0x17, 'C', 'Q'}), answer({0xFB}));
    // The tone 00 10 00 is in tenths of a hertz, 1000 of them, hence the 100.0 Hz of the note.
    // With five bytes the body is not the three-byte form that sends an RTTY memory.
    EXPECT_EQ(link.ask({0x1B, 0x00, 0x00, 0x10, 0x00}), answer({0xFB}));
    EXPECT_EQ(link.ask({0x28, 0x00, 0x03}), answer({0xFB}));

    // The three FB are the answers to 17, 1B and 28, and the single FA is the answer to 99.
    const std::vector<std::pair<std::string, size_t>> expected = {
        {" RX FE FE 94 E0 03 FD", 1}, {" TX FE FE E0 94 03 00 40 07 14 00 FD", 1},
        {" RX FE FE 98 E0 03 FD", 1}, {" RX FE FE 94 E0 99 FD", 1},
        {" TX FE FE E0 94 FA FD", 1}, {" RX FE FE 94 E0 17 43 51 FD", 1},
        {" TX FE FE E0 94 FB FD", 3},
    };
    const std::vector<std::string> notes = {"   CW : CQ", "   Tonalité répéteur : 100.0 Hz",
                                            "   Mémoire vocale 3 émise"};
    // The whole line is compared, which also shows that a note carries no time stamp.
    for (const auto &note : notes)
        EXPECT_EQ(log_lines(log, note, 1), std::vector<std::string>{note});
    for (auto &[what, count] : expected) {
        auto lines = log_lines(log, what, count);
        ASSERT_EQ(lines.size(), count) << what;
        // 2026-01-31 12:34:56.789, then the direction and the bytes.
        const std::string &line = lines.front();
        // The stamp has 23 characters, ten for the date, a space and twelve for the time. The
        // space that opens `what` is therefore at 23, and RX or TX starts at 24.
        ASSERT_EQ(line.find(what), 23u) << line;
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[10], ' ');
        EXPECT_EQ(line[19], '.');
    }
    // In order: each answer after its request.
    std::ifstream in(log);
    // The waits above have already seen the third FB, the last line expected, so the log can now
    // be read in one go.
    std::vector<std::string> all;
    for (std::string x; std::getline(in, x);)
        all.push_back(x.starts_with("   ") ? "note" : x.substr(24, 2));
    // The two RX in a row are the frame for address 98, which gets no answer, and the request
    // after it. Each note falls between its request and the FB.
    EXPECT_EQ(all, (std::vector<std::string>{"RX", "TX", "RX", "RX", "TX", "RX", "note", "TX", "RX", "note", "TX", "RX",
                                             "note", "TX"}));
    EXPECT_EQ(prog.stop(SIGTERM), 0);
    std::filesystem::remove_all(dir);
}

TEST(CivsimProgram, StartsAsANewRadioOrBlank) {
    // Both cases end with the same two tones, so these six bytes are kept out of the table.
    const Bytes tones{0x00, 0x08, 0x85, 0x00, 0x08, 0x85};
    struct Case {
        std::vector<std::string> args;
        Bytes register_40m_2; // 1A 01 03 02 after the band and register
        uint8_t preamp;
    };
    const Case cases[] = {
        {{}, {0x00, 0x40, 0x07, 0x07, 0x00, 0x01, 0x01, 0x01}, 0x01}, // 7.074 MHz USB data, P.AMP 1
        {{"--blank"}, {0x00, 0x00, 0x10, 0x14, 0x00, 0x01, 0x01, 0x00}, 0x00},
    };
    for (const Case &c : cases) {
        Program prog(c.args);
        auto l = prog.line();
        ASSERT_TRUE(l);
        Link link(l->substr(l->rfind(' ') + 1));
        ASSERT_TRUE(link.ok()) << link.error();
        Bytes reg{0x1A, 0x01, 0x03, 0x02};
        // Eight bytes from the case and six of tones make up the 14 of a stacking register. For
        // --blank they equal the initial value that PentrelConfig::answer() gives when nothing is
        // stored.
        reg.insert(reg.end(), c.register_40m_2.begin(), c.register_40m_2.end());
        reg.insert(reg.end(), tones.begin(), tones.end());
        EXPECT_EQ(link.ask({0x1A, 0x01, 0x03, 0x02}), answer(reg)) << testing::PrintToString(c.args);
        // The configuration handler has no entry of its own for function 02 in a blank state, so
        // this looks at contents other than the register checked above.
        EXPECT_EQ(link.ask({0x16, 0x02}), answer({0x16, 0x02, c.preamp})) << testing::PrintToString(c.args);
        EXPECT_EQ(prog.stop(SIGTERM), 0);
    }
}

TEST(CivsimProgram, HelpAndBadFlags) {
    auto help = plat::run_process({CIVSIM_EXE, "--help"});
    ASSERT_TRUE(help.ok()) << help.error().text;
    EXPECT_EQ(help->exit_code, 0);
    EXPECT_NE(help->out.find("--link"), std::string::npos);
    // Covers an unknown option, text that is not a number, missing values, a list with one bad
    // piece, and numbers just outside the ranges: -5 is below 0 and 0 is below 1.
    for (auto bad : std::vector<std::vector<std::string>>{{"--bogus"},
                                                          {"--address", "zz"},
                                                          {"--address"},
                                                          {"--fa", "1,xyz"},
                                                          {"--delay", "-5"},
                                                          {"--scope-rate", "0"},
                                                          {"--log"}}) {
        bad.insert(bad.begin(), CIVSIM_EXE);
        auto r = plat::run_process(bad);
        ASSERT_TRUE(r.ok());
        // The program's path was put in front, so bad[1] is the option that names the case.
        EXPECT_EQ(r->exit_code, 2) << bad[1];
    }
    // The options themselves are valid here, so the failure comes from starting the simulator and
    // exits with 1 instead of 2.
    auto unwritable = plat::run_process({CIVSIM_EXE, "--log", "/nonexistent/dir/trames.log"});
    ASSERT_TRUE(unwritable.ok());
    EXPECT_EQ(unwritable->exit_code, 1);
}

// The README's run command in a copy of the tree whose build steps and desk
// are stand-ins: it starts the simulated radio, hands it to the desk with the
// guides in its working folder, and ends (radio stopped) when the desk closes.
TEST(RunDeskCommand, EndsWithTheDeskAndStopsTheRadio) {
    namespace fs = std::filesystem;
    const fs::path tree = fs::temp_directory_path() / ("run-desk-" + std::to_string(getpid()));
    fs::remove_all(tree);
    auto script = [](const fs::path &p, const std::string &body) {
        fs::create_directories(p.parent_path());
        // The temporary stream is closed at the end of the statement, so the script is complete
        // before it is made executable and run.
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
    };
    fs::create_directories(tree / "scripts");
    fs::copy_file(fs::path(PROJECT_SOURCE_DIR_PATH) / "scripts/run-desk.sh", tree / "scripts/run-desk.sh");
    const fs::path guides = fs::path(PROJECT_SOURCE_DIR_PATH) / "orvalis/resources/guides";
    fs::create_directories(tree / "orvalis/resources");
    fs::copy(guides, tree / "orvalis/resources/guides");
    script(tree / "scripts/setup.sh", "exit 0\n");
    // This cmake is found first because the command below puts the tree's bin directory at the
    // head of PATH.
    script(tree / "bin/cmake", "exit 0\n");
    fs::create_directories(tree / "build/tools/civsim");
    // The simulator is the real program, linked in at the place where a build of the tree would
    // put it.
    fs::create_symlink(CIVSIM_EXE, tree / "build/tools/civsim/civsim");
    // The desk checks that it was given the radio's port in its working folder,
    // listed and stored as its serial port, then closes.
    script(tree / "build/orvalis/orvalis",
           "[ -e \"$CIV_EXTRA_PORTS\" ] && [ \"$(pwd)/ic7300\" = \"$CIV_EXTRA_PORTS\" ] && "
           "[ \"$(sqlite3 memories.db \"SELECT value FROM settings WHERE key = 'port_name'\")\" = \"$CIV_EXTRA_PORTS\" "
           "] && "
           "echo desk-ran > ran\n");

    // timeout sends TERM after 30 seconds and KILL five seconds later, and reports 124 when the
    // limit was hit. The tree's paths are in single quotes, while $PATH is in double quotes so
    // that the shell expands it.
    const std::string cmd = "PATH='" + (tree / "bin").string() + ":'\"$PATH\" timeout -k 5 30 bash '" +
                            (tree / "scripts/run-desk.sh").string() + "' > '" + (tree / "log").string() + "' 2>&1";
    const auto t0 = std::chrono::steady_clock::now();
    auto r = plat::run_process({"sh", "-c", cmd});
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->exit_code, 0) << "124 means the command waited past the desk";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(25));
    const fs::path work = tree / ".scratch/desk";
    // The desk script writes this file only after all its checks on the port have passed.
    EXPECT_TRUE(fs::exists(work / "ran"));
    // The guides the desk's menu opens from its working folder.
    int shipped = 0;
    for (const auto &g : fs::directory_iterator(guides)) {
        ++shipped;
        EXPECT_TRUE(fs::exists(work / g.path().filename())) << g.path().filename();
    }
    // Without this, an empty guides directory would let the loop above pass without comparing
    // anything.
    EXPECT_GT(shipped, 0);
    // The radio removes its link when it stops.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The command may return slightly before the radio has removed its link, so the check gets up
    // to five seconds.
    while (fs::exists(fs::symlink_status(work / "ic7300")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(fs::symlink_status(work / "ic7300")));
    std::error_code ec;
    // With an error code the call does not throw, so trouble in removing the tree does not fail
    // the test.
    fs::remove_all(tree, ec);
}

} // namespace
