/*
 * Surrounds the tests with real resources: a temporary working directory, a second SQLite
 * connection, file bytes, and an HTTP server on its own thread. RawDb opens its database by
 * relative name, so a TempCwd meant to isolate it has to be constructed first. The HTTP handler
 * runs on the server thread, while the test thread reads the request counter and sets the stop
 * flag through atomics.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvalis::test {

TempCwd::TempCwd() : old_(std::filesystem::current_path()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvalis_core_XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable string, and the name is final
    // only after the call.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
}

TempCwd::~TempCwd() {
    std::error_code ec;
    // Steps out of the directory before deleting it; the error_code overloads report failures
    // without throwing from a destructor.
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
}

RawDb::RawDb() {
    if (sqlite3_open("memories.db", &h_) != SQLITE_OK) ADD_FAILURE() << "open memories.db";
    // A lock held by another connection is waited for up to 5 seconds before SQLite reports busy.
    sqlite3_busy_timeout(h_, 5000);
}

RawDb::~RawDb() {
    sqlite3_close_v2(h_);
}

void RawDb::exec(const std::string &sql) {
    char *msg = nullptr;
    if (sqlite3_exec(h_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << (msg ? msg : "?");
        sqlite3_free(msg);
    }
}

std::vector<std::string> RawDb::column(const std::string &sql) {
    std::vector<std::string> out;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(h_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(h_);
        return out;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
        const auto *t = sqlite3_column_text(s, 0);
        // The column's text lives only until the next step or finalize, so it is copied into a
        // string here.
        out.push_back(t ? reinterpret_cast<const char *>(t) : "NULL");
    }
    sqlite3_finalize(s);
    return out;
}

int64_t RawDb::scalar(const std::string &sql) {
    const auto v = column(sql);
    // -1 stands for "no row"; a row whose text does not start with an integer, such as "NULL",
    // makes std::stoll throw.
    return v.empty() ? -1 : std::stoll(v[0]);
}

std::string read_file(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path &p, const std::string &bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

namespace {

int loopback_listener(uint16_t &port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return -1;
    socklen_t len = sizeof a;
    // Port 0 let the kernel pick a free port; this reads back which one, in network byte order.
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

LoopbackHttp::LoopbackHttp(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = loopback_listener(port_);
    listen(listen_fd_, 8);
    // The thread starts last, once the socket and port it uses are set.
    thread_ = std::thread([this] { run(); });
}

LoopbackHttp::~LoopbackHttp() {
    // run() checks the flag between short waits, and the socket is closed only after the join,
    // when nothing polls it any more.
    stop_ = true;
    thread_.join();
    close(listen_fd_);
}

std::string LoopbackHttp::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

LoopbackHttp::Reply LoopbackHttp::ok(const std::string &body, const std::string &type) {
    return {"HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body,
            0};
}

LoopbackHttp::Reply LoopbackHttp::status(int code, const std::string &reason) {
    const std::string body = reason + "\n";
    return {"HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body,
            0};
}

void LoopbackHttp::run() {
    using clock = std::chrono::steady_clock;
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::string req;
        const auto deadline = clock::now() + std::chrono::seconds(5);
        // Reads up to the blank line that ends the headers. On end of stream or after 5 seconds
        // the handler gets whatever has arrived, possibly nothing.
        while (req.find("\r\n\r\n") == std::string::npos && clock::now() < deadline && !stop_) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0) break;
            req.append(buf, static_cast<size_t>(n));
        }
        // Counted before the reply goes out, so a client holding its answer already finds itself
        // in requests().
        ++requests_;
        const Reply r = handler_(req);
        size_t off = 0;
        while (off < r.bytes.size()) {
            // send may take only part of the bytes, hence the offset; MSG_NOSIGNAL turns a
            // vanished client into an error instead of a SIGPIPE that would end the test process.
            const ssize_t n = send(c, r.bytes.data() + off, r.bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        const auto hold_until = clock::now() + std::chrono::milliseconds(r.hold_ms);
        while (!stop_ && clock::now() < hold_until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(c);
    }
}

AppEnv test_env() {
    AppEnv env;
    env.list_port_names = [] { return std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}; };
    return env;
}

App built_app(const AppEnv &env) {
    testing::internal::CaptureStdout();
    App a = app_new(env);
    testing::internal::GetCapturedStdout();
    return a;
}

uint16_t closed_loopback_port() {
    uint16_t port = 0;
    const int fd = loopback_listener(port);
    close(fd); // bound but never listening: connections are refused
    return port;
}

} // namespace orvalis::test
