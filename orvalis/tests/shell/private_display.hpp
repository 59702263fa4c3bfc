#pragma once
// An Xvfb of the test's own, named in DISPLAY while it lives: windows of
// programs that other tests start at the same time never overlap its own.
#include <optional>
#include <string>

namespace orvalis::test {

class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    bool ok() const { return pid_ > 0; }

private:
    int pid_ = -1;
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace orvalis::test
