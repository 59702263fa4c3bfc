/*
 * Builds journal lines, stamped with the time the caller gives or with the local clock, and maps
 * each kind to its badge.
 */
#include "serial_port/journal.hpp"

#include <cstdio>

namespace pentrel {

LogEntry log_entry(LogKind kind, std::string message, const LocalTime &at) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", at.hour, at.minute, at.second, at.millisecond);
    return LogEntry{buf, std::move(message), kind};
}

LogEntry log_entry(LogKind kind, std::string message) {
    return log_entry(kind, std::move(message), local_now());
}

const char *log_kind_badge(LogKind kind) {
    switch (kind) {
    case LogKind::Info: return "INFO";
    case LogKind::Tx: return "TX >>";
    case LogKind::Rx: return "<< RX";
    case LogKind::Warn: return "WARN";
    case LogKind::Err: return "ERR";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "INFO";
}

} // namespace pentrel
