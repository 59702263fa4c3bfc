#pragma once
// An attempt that the frame code repeats every frame (a window that cannot be
// made) says its failure once, not once a frame: the last text said is kept
// per key until it changes or the attempt succeeds.
#include "platform/gui/types.hpp"

#include <map>
#include <string>

namespace plat::gui::detail {

class FailureNotices {
public:
    // True when `text` is not the failure last said for `id` (it is kept).
    bool news(ViewportId id, const std::string &text) {
        auto [it, added] = said_.try_emplace(id, text);
        if (added) return true;
        if (it->second == text) return false;
        it->second = text;
        return true;
    }
    // The attempt succeeded: its next failure is news again.
    void cleared(ViewportId id) { said_.erase(id); }

private:
    std::map<ViewportId, std::string> said_;
};

} // namespace plat::gui::detail
