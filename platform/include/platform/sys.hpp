#pragma once
// Small system services: thread scheduling, program folder, browser, processes.
#include "platform/result.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Best effort: raise the calling thread to the highest priority the process
// may take (SCHED_FIFO, else the lowest nice value). The error text says why not.
Status raise_current_thread_priority();
// Best effort for a sound stream's thread: a modest real-time priority
// (SCHED_FIFO 10, below the kernel's interrupt threads), else nice -11.
Status raise_current_thread_for_audio();
// Pins the calling thread to one processor (0-based).
Status pin_current_thread(int cpu);
// Names the calling thread as ps, top and /proc show it (cut to 15 bytes).
void name_current_thread(std::string_view name) noexcept;

// How long, in all since the machine started, some runnable thread waited
// for a processor (the kernel's processor pressure, /proc/pressure/cpu);
// none where the kernel does not keep it.
std::optional<std::chrono::microseconds> cpu_wait_total();
// The same from that file's text: its "some" line's total.
std::optional<std::chrono::microseconds> parse_cpu_pressure(std::string_view text);

// Folder of the running program (/proc/self/exe).
std::filesystem::path program_dir();

// Opens an http(s):// or file:// address with xdg-open, started with an
// argument vector (never through a shell). Does not wait for the browser.
Status open_url(const std::string &url);

// "file://" + absolute path.
std::string file_url(const std::filesystem::path &path);

struct ProcessOutput {
    int exit_code = -1; // -1: could not start or killed
    std::string out;
};
// Runs a program found on PATH with an argument vector and waits for it;
// stdout is captured, stdin is /dev/null, stderr is inherited.
Result<ProcessOutput> run_process(const std::vector<std::string> &argv);
// Starts a program found on PATH and does not wait (it is reaped in the background).
Status spawn_detached(const std::vector<std::string> &argv);

// A program found on PATH, started with an argument vector, stdin /dev/null,
// stdout captured and stderr inherited, that the caller looks at without
// waiting. Dropping one still running kills it (by its own id) and reaps it.
class RunningProcess {
public:
    static Result<RunningProcess> start(const std::vector<std::string> &argv);
    RunningProcess(RunningProcess &&other) noexcept;
    RunningProcess &operator=(RunningProcess &&other) noexcept;
    ~RunningProcess();

    // Takes what it has written and, once it has ended and its output is all
    // read, its exit code (-1: killed by a signal). Never waits.
    std::optional<int> poll();
    const std::string &output() const { return out_; }

private:
    RunningProcess() = default;
    void end();
    int pid_ = -1;
    int fd_ = -1;
    std::string out_;
    std::optional<int> exit_code_;
};

} // namespace plat
