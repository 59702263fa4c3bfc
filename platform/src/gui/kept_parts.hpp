#pragma once
// Parts of a window's picture kept on the X server, each under the key of
// what it shows: a part shown again is copied there on the server, with no
// drawing and no pass of the GL driver.
#include <cstdint>
#include <memory>

struct GLFWwindow;

namespace plat::gui::detail {

class KeptParts {
public:
    // Keeps nothing where the window's pixels are not 24-bit true colour.
    explicit KeptParts(GLFWwindow *window);
    ~KeptParts();
    KeptParts(const KeptParts &) = delete;
    KeptParts &operator=(const KeptParts &) = delete;

    // Puts the part kept under key at x, y (from the window's top-left
    // corner) back in the window; false where none was kept there.
    bool show(std::uint64_t key, int x, int y, int width, int height);
    // Whether a part of that size just shown under key is worth keeping:
    // small enough, and shown under that key before.
    bool worth_keeping(std::uint64_t key, int width, int height);
    // Keeps the part at x, y under key, its pixels given as BGRA rows from
    // the bottom up.
    void keep(std::uint64_t key, int x, int y, int width, int height, const std::uint8_t *bgra);
    void clear();
    // Whether it can keep any part of its window.
    bool keeps() const { return impl_ != nullptr; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace plat::gui::detail
