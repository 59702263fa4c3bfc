#pragma once
// Cutting CI-V frames out of a byte stream received in arbitrary pieces.
#include "comm/messages.hpp"

#include <functional>
#include <span>

namespace orvalis {

// Longest run kept after an FE FE pair that no FD has closed yet.
inline constexpr size_t kAssemblyCut = 1024;

// Calls `on_frame` for each complete frame (FE FE .. FD) in `buf`, in order,
// and removes the consumed bytes: a frame goes together with every byte before
// it. A frame starts at the last FE FE before its FD, so that the bytes of one
// cut short go with the next. Stops at the first incomplete frame; when more
// than kAssemblyCut bytes wait without FD, drops everything through the first
// FE of the last pair. A buffer without any FE FE keeps at most a trailing FE,
// which may start a pair. `on_dropped`, when given, sees the bytes dropped
// after the last frame without one of their own, before they go, and whether
// a frame left open past kAssemblyCut was cut among them.
void extract_frames(Bytes &buf, const std::function<void(std::span<const uint8_t>)> &on_frame,
                    const std::function<void(std::span<const uint8_t>, bool cut)> &on_dropped = {});

// FE FE E0 <address> <body> FD: a frame as the radio sends it to this controller.
Bytes build_reply_frame(uint8_t address, std::span<const uint8_t> body);

} // namespace orvalis
