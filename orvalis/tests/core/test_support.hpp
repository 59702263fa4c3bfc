#pragma once
// Test helpers: a fresh working directory per test, direct SQL on
// memories.db, and a loopback HTTP server.
#include "gui/app/app_new.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::test {

// Moves the process into a new empty directory and back again at the end.
class TempCwd {
public:
    TempCwd();
    ~TempCwd();
    TempCwd(const TempCwd &) = delete;
    TempCwd &operator=(const TempCwd &) = delete;
    const std::filesystem::path &path() const { return dir_; }

private:
    std::filesystem::path old_;
    std::filesystem::path dir_;
};

// A lock allowance whose waits only advance `clock`.
inline LockBudget manual_lock_budget(plat::ManualClock &clock) {
    LockBudget budget;
    budget.clock = &clock;
    budget.sleep = [&clock](plat::Duration d) { clock.advance(d); };
    return budget;
}

// A raw connection to memories.db of the working directory.
class RawDb {
public:
    RawDb();
    ~RawDb();
    // Runs SQL; fails the test on an error.
    void exec(const std::string &sql);
    // First column of every row, as text ("NULL" for a null).
    std::vector<std::string> column(const std::string &sql);
    int64_t scalar(const std::string &sql);
    sqlite3 *handle() { return h_; }

private:
    sqlite3 *h_ = nullptr;
};

std::string read_file(const std::filesystem::path &p);
void write_file(const std::filesystem::path &p, const std::string &bytes);

// Serves one connection at a time on 127.0.0.1 with an ephemeral port.
class LoopbackHttp {
public:
    struct Reply {
        std::string bytes; // sent as they are (status line, headers, body)
        int hold_ms = 0;   // keep the connection open this long afterwards
    };
    using Handler = std::function<Reply(const std::string &request)>;

    explicit LoopbackHttp(Handler handler);
    ~LoopbackHttp();
    std::string url(const std::string &path = "/dx/sked-a26.csv") const;
    uint16_t port() const { return port_; }
    int requests() const { return requests_.load(); }

    static Reply ok(const std::string &body, const std::string &type = "text/csv");
    static Reply status(int code, const std::string &reason);

private:
    void run();
    Handler handler_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// Construction with two fixed port names and no audio side.
AppEnv test_env();
// app_new with its console notice swallowed.
App built_app(const AppEnv &env = test_env());

// A 127.0.0.1 port on which nothing listens.
uint16_t closed_loopback_port();

} // namespace orvalis::test
