#pragma once
// The simulated radio for the tests that drive the desk against it.
#include "civsim/civsim.hpp"
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace orvalis::test {

// Starts `sim` and points the desk's serial link at it, the desk's last edit
// and push long past: its first report is taken, and its stored state pushed,
// at once.
inline ::testing::AssertionResult start_radio(civsim::Simulator &sim, App &app) {
    std::string error;
    if (!sim.start(&error)) return ::testing::AssertionFailure() << error;
    app.link.port_name = sim.device_path();
    app.radio.last_edit = desk_now() - std::chrono::seconds(10);
    app.link.last_push_time = desk_now() - std::chrono::seconds(10);
    return ::testing::AssertionSuccess();
}

} // namespace orvalis::test
