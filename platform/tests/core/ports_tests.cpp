/*
 * Checks that ports named in CIV_EXTRA_PORTS are added after those the system reports. Each test
 * lists the ports with the variable unset as a baseline, then sets it and compares, so it works on
 * a machine with whatever serial ports. The variable is restored when its guard leaves scope.
 */
#include "platform/ports.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Sets an environment variable for the scope of one test.
class EnvVar {
public:
    EnvVar(const char *name, const char *value) : name_(name) {
        // The old value is copied before the change, because setenv may invalidate the pointer
        // getenv gave.
        if (const char *old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
    const char *name_;
    // Empty when the variable was not set, so that it is unset again rather than left as an empty
    // string.
    std::optional<std::string> old_;
};

std::vector<plat::PortInfo> listed() {
    auto r = plat::list_ports();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text);
    return r.ok() ? r.value() : std::vector<plat::PortInfo>{};
}

TEST(PortListing, ExtraPortsComeLastInTheirOrderAsNonUsbPorts) {
    std::vector<plat::PortInfo> system;
    {
        EnvVar none("CIV_EXTRA_PORTS", nullptr);
        system = listed();
    }
    for (size_t i = 1; i < system.size(); ++i)
        EXPECT_LE(system[i - 1].name, system[i].name) << "stable order";

    // Five pieces between colons, two of them empty, give three ports. vport-b before vport-a
    // shows that extras are not sorted.
    EnvVar extra("CIV_EXTRA_PORTS", "/tmp/vport-b::/dev/pts/77:/tmp/vport-a:");
    auto all = listed();
    ASSERT_EQ(all.size(), system.size() + 3);
    for (size_t i = 0; i < system.size(); ++i)
        EXPECT_EQ(all[i].name, system[i].name);
    const char *want[] = {"/tmp/vport-b", "/dev/pts/77", "/tmp/vport-a"};
    for (size_t i = 0; i < 3; ++i) {
        const auto &p = all[system.size() + i];
        EXPECT_EQ(p.name, want[i]);
        EXPECT_FALSE(p.usb);
        EXPECT_EQ(p.vid, 0);
        EXPECT_EQ(p.pid, 0);
        EXPECT_FALSE(p.product);
    }
}

TEST(PortListing, EmptyOrSeparatorOnlyExtraPortsAddNothing) {
    std::vector<plat::PortInfo> system;
    {
        EnvVar none("CIV_EXTRA_PORTS", nullptr);
        system = listed();
    }
    for (const char *v : {"", ":", ":::"}) {
        EnvVar extra("CIV_EXTRA_PORTS", v);
        EXPECT_EQ(listed().size(), system.size()) << "'" << v << "'";
    }
}

} // namespace
