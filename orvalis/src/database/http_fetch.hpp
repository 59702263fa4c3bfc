#pragma once
// One HTTP(S) GET into memory, with the limits the caller sets.
#include <cstddef>
#include <string>
#include <variant>

namespace orvalis {

struct HttpLimits {
    long connect_timeout_ms = 0; // 0: the library's default
    long total_timeout_ms = 0;   // whole request; 0: none
    long low_speed_bytes = 0;    // abort when slower than this many bytes/s ...
    long low_speed_seconds = 0;  // ... for this long; 0: never
    size_t max_body_bytes = 0;   // 0: no cap
};

// Where a failed request stopped: before a reply (the request itself, an HTTP
// error status included) or while its body was read (a stall, the body cap).
enum class HttpStage { Request, Body };

struct HttpError {
    HttpStage stage = HttpStage::Request;
    std::string text;
};

// Only http:// and https:// addresses are fetched, redirects included.
std::variant<std::string, HttpError> http_get(const std::string &url, const HttpLimits &limits);

} // namespace orvalis
