#include "private_display.hpp"

// Apart from the rest: Xlib's macros (Status, None) clash with the desk's names.
#include "../../../platform/tests/support/x_server.hpp"

#include <cstdlib>

namespace orvalis::test {

PrivateDisplay::PrivateDisplay() {
    if (const char *d = std::getenv("DISPLAY")) old_ = d;
    const x_server::Xvfb x = x_server::start_xvfb("1280x1024x24");
    if (x.pid <= 0) return;
    pid_ = x.pid;
    name_ = x.name;
    setenv("DISPLAY", name_.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
    x_server::Xvfb x{pid_, name_};
    x_server::stop_xvfb(x);
    if (old_)
        setenv("DISPLAY", old_->c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace orvalis::test
