#include "comm/frames.hpp"

#include <algorithm>

namespace orvalis {

void extract_frames(Bytes &buf, const std::function<void(std::span<const uint8_t>)> &on_frame,
                    const std::function<void(std::span<const uint8_t>, bool cut)> &on_dropped) {
    size_t pos = 0;    // first byte not yet consumed
    size_t framed = 0; // end of the last frame
    bool cut = false;
    const size_t n = buf.size();
    while (n - pos >= 2) {
        size_t start = pos;
        while (start + 1 < n && !(buf[start] == 0xFE && buf[start + 1] == 0xFE))
            ++start;
        if (start + 1 >= n) {
            // No pair: nothing here can become a frame except a last FE.
            pos = buf[n - 1] == 0xFE ? n - 1 : n;
            break;
        }
        // Every FE FE starts a frame anew: a frame cut short costs only
        // itself, not the one sent after it.
        size_t end = start + 1;
        while (end < n && buf[end] != 0xFD) {
            if (buf[end] == 0xFE && end + 1 < n && buf[end + 1] == 0xFE) start = end;
            ++end;
        }
        if (end == n) {
            if (n - pos > kAssemblyCut) {
                pos = start + 1;
                cut = true;
            }
            break;
        }
        on_frame(std::span<const uint8_t>(buf.data() + start, end + 1 - start));
        pos = framed = end + 1;
    }
    pos = std::min(pos, n);
    if (on_dropped && pos > framed) on_dropped(std::span<const uint8_t>(buf.data() + framed, pos - framed), cut);
    if (pos > 0) buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(pos));
}

Bytes build_reply_frame(uint8_t address, std::span<const uint8_t> body) {
    Bytes f;
    f.reserve(body.size() + 5);
    f.push_back(0xFE);
    f.push_back(0xFE);
    f.push_back(kControllerAddress);
    f.push_back(address);
    for (uint8_t b : body)
        f.push_back(b);
    f.push_back(0xFD);
    return f;
}

} // namespace orvalis
