#include <cstdio>

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::puts("pentrel");
    return 0;
}
