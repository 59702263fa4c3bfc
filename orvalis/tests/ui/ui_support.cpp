// The harness fixture of the view tests and the working-directory helpers of
// the core tests, built into this executable as well.
#include "../core/test_support.cpp"
#include "../views/view_fixture.cpp"
