// The working-directory helpers of the core tests and the harness fixture of
// the view tests, built into this executable as well.
#include "../core/test_support.cpp"
#include "../views/view_fixture.cpp"
