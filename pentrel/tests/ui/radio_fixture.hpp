#pragma once
// The tool's window connected to the simulated radio on a pseudo-terminal,
// with its configuration memory and its link items (firmware, clock).
#include "civsim/civsim.hpp"
#include "civsim/pentrel_config.hpp"
#include "civsim/pentrel_link.hpp"
#include "../support/patient_port.hpp"
#include "shell_fixture.hpp"
#include "ui/app/actions.hpp"

#include <cstdio>

namespace pentrel::ui {

class RadioFixture : public ShellFixture {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        config = civsim::add_pentrel_config_handlers(sim);
        radio_link = civsim::add_pentrel_link_handlers(sim); // added last: asked first
        app->port_name = sim.device_path();
        app->open_port = test::patient_opener(sim);
        connect(*app);
        ASSERT_TRUE(app->port) << app->journal.back().message;
    }
    void TearDown() override { sim.stop(); }

    // Bodies of the frames the radio received (command onwards, without FD).
    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const civsim::ReceivedFrame &f : sim.received()) {
            std::string text;
            char b[4];
            for (size_t i = 4; i + 1 < f.bytes.size(); ++i) {
                std::snprintf(b, sizeof b, "%02X", f.bytes[i]);
                text += (text.empty() ? "" : " ") + std::string(b);
            }
            out.push_back(text);
        }
        return out;
    }

    civsim::Simulator sim;
    std::shared_ptr<civsim::PentrelConfig> config;
    std::shared_ptr<civsim::PentrelLink> radio_link;
};

} // namespace pentrel::ui
