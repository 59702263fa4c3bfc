#include "platform/gui/types.hpp"

namespace plat::gui {

ViewportId viewport_id(std::string_view key) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h == root_viewport ? 1 : h;
}

} // namespace plat::gui
