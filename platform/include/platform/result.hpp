#pragma once
// Errors travel as values carrying the system's own text; nothing here throws.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace plat {

struct Error {
    std::string text;
    bool timeout = false; // a read that saw no byte within its time-out
    bool lost = false;    // the device is gone (hung up, EIO, ENXIO): later calls fail too
};

template <class T> class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error e) : v_(std::move(e)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T &value() { return std::get<0>(v_); }
    const T &value() const { return std::get<0>(v_); }
    T &operator*() { return value(); }
    const T &operator*() const { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    const Error &error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

class Status {
public:
    Status() = default;
    Status(Error e) : err_(std::move(e)) {}
    static Status success() { return {}; }
    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return *err_; }

private:
    std::optional<Error> err_;
};

inline Error make_error(std::string text) {
    return Error{std::move(text), false};
}
inline Error lost_error(std::string text) {
    return Error{std::move(text), false, true};
}

} // namespace plat
