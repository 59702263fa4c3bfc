#pragma once
// Thin owners of an SQLite connection and a prepared statement. Every
// storage operation opens its own connection and closes it when done.
#include "platform/clock.hpp"
#include "platform/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace orvalis {

inline constexpr const char *kDatabaseFile = "memories.db";
inline constexpr int kBusyTimeoutMs = 5000;

class Stmt;

// One allowance of waiting for other connections' locks, shared by every
// statement of a connection: once spent, a statement that meets a lock fails
// at once with SQLite's busy error.
struct LockBudget {
    plat::Duration total = std::chrono::milliseconds(kBusyTimeoutMs);
    const plat::Clock *clock = &plat::steady_clock();
    std::function<void(plat::Duration)> sleep = plat::sleep_for;
    // Called once, when a wait first outlasts the allowance.
    std::function<void()> on_spent;
};

class Db {
public:
    Db() = default;
    explicit Db(sqlite3 *h) : h_(h) {}
    Db(Db &&o) noexcept : h_(o.h_), budget_(std::move(o.budget_)) { o.h_ = nullptr; }
    Db &operator=(Db &&o) noexcept;
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    ~Db();

    // Runs statements without parameters (schema, transactions).
    plat::Status exec(const char *sql);
    // Prepares one statement; an error carries SQLite's message.
    plat::Result<Stmt> prepare(std::string_view sql);
    std::string error_text() const;
    sqlite3 *handle() const { return h_; }
    // Replaces the per-statement busy time-out by `budget`.
    void share_lock_wait(LockBudget budget);
    // The shared allowance ran out (never, without one).
    bool lock_wait_spent() const;

    struct Budget {
        LockBudget rules;
        plat::Duration waited{};
        bool spent = false;
    };

private:
    sqlite3 *h_ = nullptr;
    std::unique_ptr<Budget> budget_; // stable address for SQLite's busy handler
};

class Stmt {
public:
    Stmt() = default;
    explicit Stmt(sqlite3_stmt *s) : s_(s) {}
    Stmt(Stmt &&o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Stmt &operator=(Stmt &&o) noexcept;
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    ~Stmt();

    // Parameters are numbered from 1.
    bool bind(int index, int64_t v);
    bool bind(int index, std::string_view text);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    void reset();

    // Columns are numbered from 0. Each reader answers only when the stored
    // value has that type (and, for the sized readers, fits).
    std::optional<std::string> text(int col) const;
    std::optional<int64_t> integer(int col) const;
    std::optional<uint64_t> unsigned_int(int col) const;
    std::optional<int32_t> int32(int col) const;
    std::optional<uint8_t> byte(int col) const;

private:
    sqlite3_stmt *s_ = nullptr;
};

// Step results that belong to one row (a constraint, a value of the wrong
// type or size); any other failure (busy, locked, I/O, full) means the
// transaction itself is in trouble.
bool row_level_failure(int rc);

// A replacement of a table's rows that failed, and where: at BEGIN or in the
// writes, or at the final COMMIT. Nothing of it is kept either way.
struct ReplaceFailure {
    bool at_commit = false;
    plat::Error error;
};
// Replaces the rows of a table in one BEGIN IMMEDIATE transaction: the write
// lock first, so the old rows are never mixed with new ones, then
// `delete_sql`, then `insert_all` over `insert_sql` prepared, then COMMIT.
// `insert_all` fails when the transaction must be abandoned; any failure
// rolls it back whole.
std::optional<ReplaceFailure> replace_table_rows(Db &db, const char *delete_sql, std::string_view insert_sql,
                                                 const std::function<plat::Status(Stmt &)> &insert_all);

// Opens memories.db in the working directory (created when missing) with the
// busy time-out and the WAL journal. Fails only when the file cannot be opened.
plat::Result<Db> open_database();
// The same with one lock allowance for all its statements, the WAL switch included.
plat::Result<Db> open_database(LockBudget budget);
plat::Result<Db> open_database_at(const std::string &path, std::optional<LockBudget> budget = std::nullopt);

} // namespace orvalis
