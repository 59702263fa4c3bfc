#pragma once
// One line of the communication journal: local time, text, kind.
#include "config_records/local_clock.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace pentrel {

enum class LogKind : uint8_t { Info = 0, Tx = 1, Rx = 2, Warn = 3, Err = 4 };

struct LogEntry {
    std::string timestamp; // "%H:%M:%S%.3f", e.g. 09:05:07.042
    std::string message;
    LogKind kind = LogKind::Info;
    bool operator==(const LogEntry &) const = default;
};

using Journal = std::vector<LogEntry>;

// Reads the local clock once.
LogEntry log_entry(LogKind kind, std::string message);
LogEntry log_entry(LogKind kind, std::string message, const LocalTime &at);

// "INFO", "TX >>", "<< RX", "WARN", "ERR"
const char *log_kind_badge(LogKind kind);

} // namespace pentrel
