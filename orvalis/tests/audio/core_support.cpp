// The working-directory and loopback HTTP helpers of the core tests, built
// into this executable as well.
#include "../core/test_support.cpp"
