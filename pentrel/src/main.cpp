#include "ui/app/tool_main.hpp"

#include <cstdio>
#include <cstdlib>

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    plat::Status st = pentrel::ui::tool_main();
    if (!st) {
        std::fprintf(stderr, "Error: %s\n", st.error().text.c_str());
        return 1;
    }
    // A worker may still hold the port: end at once rather than tear the
    // process's statics down under it.
    if (pentrel::ui::live_workers() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
