#pragma once
// A tool record without a window, for the tabs' action functions: attach()
// gives it a scripted radio port.
#include "serial_port/scripted_port.hpp"
#include "ui/app/config_app.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pentrel::ui {

class ActionsFixture : public ::testing::Test {
protected:
    ScriptedPort *attach() {
        auto p = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
        ScriptedPort *raw = p.get();
        app.port = std::move(p);
        return raw;
    }
    const LogEntry &last() const { return app.journal.back(); }
    std::vector<LogEntry> lines_since(size_t from) const {
        return std::vector<LogEntry>(app.journal.begin() + static_cast<std::ptrdiff_t>(from), app.journal.end());
    }
    ConfigApp app;
};

} // namespace pentrel::ui
