#pragma once
// A thread-safe handle through which any thread asks the GUI for a repaint.
// The GUI host installs the real wake-up; a default handle does nothing.
#include <functional>
#include <memory>

namespace plat {

class RepaintHandle {
public:
    RepaintHandle() = default;
    explicit RepaintHandle(std::function<void()> wake) : wake_(std::make_shared<std::function<void()>>(std::move(wake))) {}
    void request() const {
        if (wake_ && *wake_) (*wake_)();
    }

private:
    std::shared_ptr<std::function<void()>> wake_;
};

} // namespace plat
