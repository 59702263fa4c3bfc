/*
 * Wraps SQLite handles so that connections close and statements are finalized when their owners go
 * out of scope. Opening a connection installs a way of waiting for locks, then switches the
 * journal; statements prepared on it are bound, stepped and read through typed readers that give
 * nothing on a mismatch. A connection may carry one shared waiting allowance, kept on the heap
 * because SQLite's busy handler holds a raw pointer to it. The table replacement helper builds on
 * these parts and undoes everything when a step fails.
 */
#include "database/sqlite_db.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace orvalis {

namespace {

constexpr plat::Duration kLockPoll = std::chrono::milliseconds(10);

// SQLite's busy handler: wait one slice while the allowance lasts.
int wait_within_budget(void *p, int) {
    // Returning 1 makes SQLite retry the lock; 0 makes the statement fail as busy.
    auto &b = *static_cast<Db::Budget *>(p);
    if (!b.spent && b.waited < b.rules.total) {
        const plat::Instant t0 = b.rules.clock->now();
        // The last slice is cut to what remains: a 25 ms allowance sleeps 10, 10 and 5 ms.
        b.rules.sleep(std::min(kLockPoll, b.rules.total - b.waited));
        // Counts the time that really passed, and at least one tick, so the wait still ends if the
        // clock does not advance.
        b.waited += std::max(b.rules.clock->now() - t0, plat::Duration(1));
        return 1;
    }
    if (!b.spent) {
        b.spent = true;
        if (b.rules.on_spent) b.rules.on_spent();
    }
    return 0;
}

} // namespace

// The old connection is closed before its budget is freed, as its busy handler points there.
// Moving the pointer keeps the new budget's address, so the handler already registered stays
// valid.
Db &Db::operator=(Db &&o) noexcept {
    if (this != &o) {
        if (h_) sqlite3_close_v2(h_);
        h_ = o.h_;
        o.h_ = nullptr;
        budget_ = std::move(o.budget_);
    }
    return *this;
}

Db::~Db() {
    if (h_) sqlite3_close_v2(h_);
}

void Db::share_lock_wait(LockBudget budget) {
    budget_ = std::make_unique<Budget>(Budget{std::move(budget)});
    // A connection has one busy handler, so this replaces an earlier time-out or budget.
    sqlite3_busy_handler(h_, wait_within_budget, budget_.get());
}

bool Db::lock_wait_spent() const {
    return budget_ && budget_->spent;
}

std::string Db::error_text() const {
    return h_ ? sqlite3_errmsg(h_) : "base de données fermée";
}

plat::Status Db::exec(const char *sql) {
    char *msg = nullptr;
    if (sqlite3_exec(h_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return plat::Status::success();
    // SQLite allocates the message, so it is copied before being freed.
    std::string text = msg ? msg : error_text();
    sqlite3_free(msg);
    return plat::make_error(std::move(text));
}

plat::Result<Stmt> Db::prepare(std::string_view sql) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return plat::make_error(error_text());
    }
    return Stmt(s);
}

Stmt &Stmt::operator=(Stmt &&o) noexcept {
    if (this != &o) {
        sqlite3_finalize(s_);
        s_ = o.s_;
        o.s_ = nullptr;
    }
    return *this;
}

Stmt::~Stmt() {
    sqlite3_finalize(s_);
}

bool Stmt::bind(int index, int64_t v) {
    return sqlite3_bind_int64(s_, index, v) == SQLITE_OK;
}

bool Stmt::bind(int index, std::string_view text) {
    // SQLite binds a null pointer as NULL; an empty view may carry one.
    const char *p = text.data() ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
    // step.
    return sqlite3_bind_text64(s_, index, p, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

int Stmt::step() {
    return sqlite3_step(s_);
}

void Stmt::reset() {
    sqlite3_reset(s_);
    // A reset alone keeps the old values; clearing makes a parameter left unbound NULL instead of
    // the previous row's value.
    sqlite3_clear_bindings(s_);
}

std::optional<std::string> Stmt::text(int col) const {
    // The type is tested first because SQLite would otherwise convert a number to text.
    if (sqlite3_column_type(s_, col) != SQLITE_TEXT) return std::nullopt;
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s_, col));
    // Asked after the text, so it is the UTF-8 length; using it keeps embedded zero bytes.
    const int n = sqlite3_column_bytes(s_, col);
    return std::string(p ? p : "", p ? static_cast<size_t>(n) : 0);
}

std::optional<int64_t> Stmt::integer(int col) const {
    if (sqlite3_column_type(s_, col) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(s_, col);
}

std::optional<uint64_t> Stmt::unsigned_int(int col) const {
    const auto v = integer(col);
    if (!v || *v < 0) return std::nullopt;
    return static_cast<uint64_t>(*v);
}

std::optional<int32_t> Stmt::int32(int col) const {
    const auto v = integer(col);
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(*v);
}

std::optional<uint8_t> Stmt::byte(int col) const {
    const auto v = integer(col);
    if (!v || *v < 0 || *v > 255) return std::nullopt;
    return static_cast<uint8_t>(*v);
}

bool row_level_failure(int rc) {
    // The low byte of an extended code is its primary code: 2067, a unique constraint, gives 19,
    // SQLITE_CONSTRAINT.
    const int primary = rc & 0xFF;
    return primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG;
}

std::optional<ReplaceFailure> replace_table_rows(Db &db, const char *delete_sql, std::string_view insert_sql,
                                                 const std::function<plat::Status(Stmt &)> &insert_all) {
    if (auto st = db.exec("BEGIN IMMEDIATE"); !st.ok()) return ReplaceFailure{false, st.error()};
    const auto abandon = [&](bool at_commit, plat::Error e) {
        // Some errors make SQLite roll back by itself. Autocommit is then on again and a second
        // ROLLBACK would fail.
        if (!sqlite3_get_autocommit(db.handle())) (void)db.exec("ROLLBACK");
        return ReplaceFailure{at_commit, std::move(e)};
    };
    if (auto st = db.exec(delete_sql); !st.ok()) return abandon(false, st.error());
    auto prepared = db.prepare(insert_sql);
    if (!prepared.ok()) return abandon(false, prepared.error());
    if (auto st = insert_all(prepared.value()); !st.ok()) return abandon(false, st.error());
    // A COMMIT refused by a lock leaves the transaction open, so it goes through abandon too.
    if (auto st = db.exec("COMMIT"); !st.ok()) return abandon(true, st.error());
    return std::nullopt;
}

plat::Result<Db> open_database_at(const std::string &path, std::optional<LockBudget> budget) {
    sqlite3 *h = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite usually gives a handle even when opening fails, and it must still be closed, so it is
    // owned before the result is tested.
    Db db(h);
    if (rc != SQLITE_OK) return plat::make_error(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
    // Set before the WAL switch, which can itself meet another connection's lock.
    if (budget)
        db.share_lock_wait(std::move(*budget));
    else
        sqlite3_busy_timeout(h, kBusyTimeoutMs);
    (void)db.exec("PRAGMA journal_mode = WAL;");
    return db;
}

plat::Result<Db> open_database() {
    return open_database_at(kDatabaseFile);
}

plat::Result<Db> open_database(LockBudget budget) {
    return open_database_at(kDatabaseFile, std::move(budget));
}

} // namespace orvalis
