#pragma once
// Hamlib's IC-7300 model on the far end of a socat port pair whose other end
// the desk opens as a proxy port: rigctl alone, or rigctl through rigctld.
#include "child_process.hpp"
#include "net_helpers.hpp"
#include "socat_pair.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvalis::test {

enum class HamlibVia { Rigctl, Rigctld };

inline const char *hamlib_via_name(HamlibVia via) {
    return via == HamlibVia::Rigctl ? "rigctl" : "rigctld";
}

class HamlibPeer {
public:
    explicit HamlibPeer(HamlibVia via) : via_(via) {}

    static bool installed() { return on_path("rigctl"); }

    // Makes the port pair; the desk opens desk_end() once this holds.
    ::testing::AssertionResult make_pair() { return pair_.make(); }

    // Starts rigctld on the peer end when the commands go through it; the
    // desk's proxy answers by then.
    ::testing::AssertionResult start() {
        if (via_ != HamlibVia::Rigctld) return ::testing::AssertionSuccess();
        port_ = free_port();
        daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "rigctld", "-m", "3073", "-r", peer_end(), "-s", "115200", "-T", "127.0.0.1", "-t", std::to_string(port_)});
        if (!wait_until([&] { return Socket::connect_to(port_).ok() || daemon_->exited(); }) || daemon_->exited())
            return ::testing::AssertionFailure() << "rigctld does not listen";
        return ::testing::AssertionSuccess();
    }

    std::string desk_end() const { return pair_.a(); }
    std::string peer_end() const { return pair_.b(); }

    // One rigctl command; what it printed, errors included (rigctl reports
    // them there but still ends with 0).
    std::string rigctl(const std::vector<std::string> &args) const {
        std::vector<std::string> argv{"sh", "-c", "exec \"$@\" 2>&1", "rigctl", "timeout", "60", "rigctl"};
        if (via_ == HamlibVia::Rigctl) {
            argv.insert(argv.end(), {"-m", "3073", "-r", peer_end(), "-s", "115200"});
        } else {
            argv.insert(argv.end(), {"-m", "2", "-r", "127.0.0.1:" + std::to_string(port_)});
        }
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = plat::run_process(argv);
        EXPECT_TRUE(r.ok());
        if (!r.ok()) return {};
        EXPECT_EQ(r.value().exit_code, 0) << r.value().out;
        return r.value().out;
    }

private:
    HamlibVia via_;
    SocatPair pair_{"desk", "peer"};
    std::unique_ptr<ChildProcess> daemon_; // ends before the pair
    uint16_t port_ = 0;
};

// The lines a command printed.
inline std::vector<std::string> output_lines(const std::string &out) {
    std::vector<std::string> v;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        v.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return v;
}

} // namespace orvalis::test
