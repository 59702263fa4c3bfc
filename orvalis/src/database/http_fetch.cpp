/*
 * Fetches one address with libcurl's easy interface, blocking the calling thread until the
 * transfer ends. libcurl hands each received chunk to a callback that gathers the body in a sink
 * on the caller's stack, and that body is returned on success. A failure is sorted by whether a
 * reply had begun, so the caller can tell a refused request from a broken download.
 */
#include "database/http_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orvalis {

namespace {

struct Sink {
    std::string body;
    size_t cap = 0;
    bool over_cap = false;
};

// libcurl takes a return value other than the chunk's length as a write error. The cap is tested
// before appending, so with a cap of 1000 and 900 bytes held, a 200-byte chunk is dropped whole
// and the body stays at 900. A cap of 0 turns the test off.
size_t on_body(char *data, size_t size, size_t n, void *user) {
    auto *sink = static_cast<Sink *>(user);
    const size_t len = size * n;
    if (sink->cap && sink->body.size() + len > sink->cap) {
        sink->over_cap = true;
        return 0; // ends the transfer with a write error
    }
    sink->body.append(data, len);
    return len;
}

void global_init() {
    // Downloads run on their own threads, so the flag makes one of them initialise libcurl while
    // the others wait.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

std::variant<std::string, HttpError> http_get(const std::string &url, const HttpLimits &limits) {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return HttpError{HttpStage::Request, "initialisation du client HTTP impossible"};
    CURL *h = curl.get();
    Sink sink;
    sink.cap = limits.max_body_bytes;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // A status of 400 or more fails the transfer, so an error page is not returned as a body.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for time-outs, which would affect the whole process when
    // called from a thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (limits.connect_timeout_ms > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
    if (limits.total_timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
    if (limits.low_speed_seconds > 0) {
        // libcurl reads a limit of 0 as no stall check, so a missing rate becomes 1 byte/s.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes > 0 ? limits.low_speed_bytes : 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
    }
    // Stops early when the server announces its size; on_body covers replies that don't.
    if (limits.max_body_bytes > 0)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK) return std::move(sink.body);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A 404 leaves the sink empty and gives Request; a stall after a 200 gives Body even if no
    // byte arrived.
    const bool replied = !sink.body.empty() || (status >= 200 && status < 300);
    std::string text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    if (sink.over_cap) text = "réponse trop longue";
    return HttpError{replied ? HttpStage::Body : HttpStage::Request, std::move(text)};
}

} // namespace orvalis
