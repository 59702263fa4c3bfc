#include <cstdio>

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::puts("orvalis");
    return 0;
}
