/*
 * Wraps Linux thread scheduling, CPU pressure readings, path lookups and child processes,
 * reporting most failures as error values. Captured children come from spawn_piped, which hands
 * over a pid and a pipe end: run_process drains and reaps them in one blocking call, while
 * RunningProcess keeps both and is polled. Detached children skip the pipe and are reaped by a
 * thread of their own. Both routes start through spawn_child, which expects a non-empty argv, so
 * its callers check that first.
 */
#include "platform/sys.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace plat {

namespace {

// SCHED_FIFO at fifo_priority (capped at the highest one); without real-time
// rights, the nice value given for this thread alone.
Status raise_current_thread(int fifo_priority, int nice) {
    // Tries real-time scheduling first and the nice value second. If both fail, the message tells
    // why real-time was refused, not why setpriority was.
    sched_param sp{};
    sp.sched_priority = std::min(fifo_priority, sched_get_priority_max(SCHED_FIFO));
    int e = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
    if (e == 0) return {};
    // setpriority needs the kernel's thread id, which a pthread_t is not; on Linux it then changes
    // that one thread only.
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return {};
    return make_error(std::strerror(e));
}

} // namespace

Status raise_current_thread_priority() {
    return raise_current_thread(sched_get_priority_max(SCHED_FIFO), -20);
}

// Priority 10 is far below the SCHED_FIFO maximum (99 on Linux), so a thread raised by
// raise_current_thread_priority can preempt one raised here.
Status raise_current_thread_for_audio() {
    return raise_current_thread(10, -11);
}

std::optional<std::chrono::microseconds> cpu_wait_total() {
    // Read whole at each call: the kernel sums its processors' counts then.
    const int fd = ::open("/proc/pressure/cpu", O_RDONLY | O_CLOEXEC);
    // A kernel without pressure accounting has no such file; the caller then gets no value rather
    // than zero.
    if (fd < 0) return std::nullopt;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    return parse_cpu_pressure(std::string_view(buf, size_t(n)));
}

// Takes the total from the first line only, in microseconds: the sample below gives 123456. Text
// without a newline is read as a single line.
std::optional<std::chrono::microseconds> parse_cpu_pressure(std::string_view text) {
    // "some avg10=0.00 avg60=0.00 avg300=0.00 total=123456\n..."
    const std::string_view line = text.substr(0, text.find('\n'));
    if (!line.starts_with("some ")) return std::nullopt;
    const size_t at = line.find(" total=");
    if (at == std::string_view::npos) return std::nullopt;
    // " total=" is 7 characters long, so the digits start at at + 7 and must run to the end of the
    // line.
    const std::string_view digits = line.substr(at + 7);
    unsigned long long us = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), us);
    // from_chars stops at the first character that is not a digit, so "12x" leaves end short of
    // the line's end and is refused, as are an empty field and a number too large for us.
    if (ec != std::errc() || end == digits.data() || end != digits.data() + digits.size()) return std::nullopt;
    // The count is parsed unsigned but the duration holds a signed one; a larger value would turn
    // negative in the cast.
    if (us > uint64_t(std::chrono::microseconds::max().count())) return std::nullopt;
    return std::chrono::microseconds(static_cast<std::chrono::microseconds::rep>(us));
}

// Replaces the thread's whole affinity mask with one processor. The range check comes first
// because CPU_SET has no room for a number outside 0 to CPU_SETSIZE - 1.
Status pin_current_thread(int cpu) {
    if (cpu < 0 || cpu >= CPU_SETSIZE) return make_error("processeur invalide");
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    int e = pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
    if (e != 0) return make_error(std::strerror(e));
    return {};
}

void name_current_thread(std::string_view name) noexcept {
    // Threads name themselves before anything guards them: no allocation here.
    char cut[16] = {};
    // Linux refuses names over 15 bytes plus the terminator, so longer ones are cut; the zeroed
    // array supplies the terminator.
    name.copy(cut, sizeof cut - 1);
    (void)pthread_setname_np(pthread_self(), cut);
}

std::filesystem::path program_dir() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without a readable link the working directory stands in; if that fails too, the path is
    // empty.
    if (ec) return std::filesystem::current_path(ec);
    return p.parent_path();
}

std::string file_url(const std::filesystem::path &path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return "file://" + (ec ? path.string() : abs.string());
}

namespace {

// The pointers borrow the strings' storage: argv must outlive the result and stay unchanged
// meanwhile. exec finds the end of the list by the null pointer.
std::vector<char *> argv_of(const std::vector<std::string> &argv) {
    std::vector<char *> v;
    for (auto &a : argv)
        v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// Starts argv[0] from PATH. The child gets an empty signal mask and default
// dispositions: a mask or an ignored signal of the calling thread (the
// programs block SIGINT/SIGTERM for their signal watcher) would otherwise
// survive the exec, and a browser or dialog could then not be stopped.
int spawn_child(pid_t &pid, const std::vector<std::string> &argv, const posix_spawn_file_actions_t *fa) {
    posix_spawnattr_t attr;
    if (int e = posix_spawnattr_init(&attr); e != 0) return e;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The mask and the dispositions set above take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    auto args = argv_of(argv);
    const int e = posix_spawnp(&pid, args[0], fa, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    return e;
}

// Starts argv with its input on /dev/null and its output into a pipe: the
// child and the pipe's read end.
struct PipedChild {
    // Whoever receives this must close fd and reap pid.
    pid_t pid;
    int fd;
};
Result<PipedChild> spawn_piped(const std::vector<std::string> &argv) {
    if (argv.empty()) return make_error("commande vide");
    int pipefd[2];
    // Close-on-exec keeps both pipe ends out of other children started meanwhile; the copy that
    // dup2 makes on descriptor 1 survives the exec.
    if (pipe2(pipefd, O_CLOEXEC) != 0) return make_error(std::strerror(errno));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    pid_t pid = 0;
    const int e = spawn_child(pid, argv, &fa);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write end, or its reads would never reach end of file.
    close(pipefd[1]);
    if (e != 0) {
        close(pipefd[0]);
        return make_error(std::strerror(e));
    }
    return PipedChild{pid, pipefd[0]};
}

} // namespace

// Reads to the end of the output before waiting: a child blocked on a full pipe would never exit.
// Blocks until every holder of the write end has closed it.
Result<ProcessOutput> run_process(const std::vector<std::string> &argv) {
    auto child = spawn_piped(argv);
    if (!child) return child.error();
    const pid_t pid = child->pid;
    const int fd = child->fd;
    ProcessOutput out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and gives -1.
    out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // posix_spawnp reports a missing program through exit code 127 of the child.
    if (out.exit_code == 127) return make_error("programme introuvable : " + argv[0]);
    return out;
}

Status spawn_detached(const std::vector<std::string> &argv) {
    if (argv.empty()) return make_error("commande vide");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int e = spawn_child(pid, argv, &fa);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) return make_error(std::strerror(e));
    // A finished child stays a zombie until someone waits for it; this thread does so without
    // holding up the caller.
    std::thread([pid] {
        name_current_thread("child reaper");
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

Result<RunningProcess> RunningProcess::start(const std::vector<std::string> &argv) {
    auto child = spawn_piped(argv);
    if (!child) return child.error();
    const pid_t pid = child->pid;
    const int fd = child->fd;
    // Lets poll() return when the pipe is empty. The write end has its own flags, so the child's
    // writes still block as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    RunningProcess p;
    p.pid_ = pid;
    p.fd_ = fd;
    return p;
}

// The source is left with -1 in both handles, so its destructor neither closes the pipe nor kills
// the child.
RunningProcess::RunningProcess(RunningProcess &&o) noexcept
    : pid_(std::exchange(o.pid_, -1)), fd_(std::exchange(o.fd_, -1)), out_(std::move(o.out_)),
      exit_code_(o.exit_code_) {}

RunningProcess &RunningProcess::operator=(RunningProcess &&o) noexcept {
    if (this != &o) {
        // The process held so far is killed and reaped before its handles are overwritten; the
        // self-check keeps an object from killing its own.
        end();
        pid_ = std::exchange(o.pid_, -1);
        fd_ = std::exchange(o.fd_, -1);
        out_ = std::move(o.out_);
        exit_code_ = o.exit_code_;
    }
    return *this;
}

RunningProcess::~RunningProcess() {
    end();
}

// Can be called repeatedly, since both handles become -1. The pid test matters because kill() with
// 0 or -1 signals whole sets of processes, and a child already reaped by poll() must not be
// signalled by its old number.
void RunningProcess::end() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// Never blocks: drains what the pipe holds, and asks for the exit only once the output has ended,
// so out_ is complete when a code appears. That code is kept and returned by later calls.
std::optional<int> RunningProcess::poll() {
    if (exit_code_) return exit_code_;
    char buf[4096];
    while (fd_ >= 0) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0) {
            out_.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt; // more may come
        close(fd_);                                                                  // the end of its output
        fd_ = -1;
    }
    int st = 0;
    pid_t r;
    while ((r = waitpid(pid_, &st, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return std::nullopt; // its output has ended, it has not yet
    pid_ = -1;
    exit_code_ = (r > 0 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    return exit_code_;
}

// Success means that xdg-open was started, not that it opened the address.
Status open_url(const std::string &url) {
    if (url.empty()) return make_error("adresse vide");
    return spawn_detached({"xdg-open", url});
}

} // namespace plat
