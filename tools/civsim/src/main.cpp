#include "civsim/civsim.hpp"

#include <cstdio>

int main() {
    std::fprintf(stderr, "civsim: not built yet\n");
    return 1;
}
