#pragma once
// A socat pair of pseudo-terminals joined back to back, each end named by a
// link, as an operator makes one for a CAT program; it can be ended and made
// again under the same names.
#include "child_process.hpp"
#include "platform/sys.hpp"
#include "pty_pair.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace orvalis::test {

inline bool on_path(const std::string &program) {
    auto r = plat::run_process({"sh", "-c", "command -v \"$0\"", program});
    return r.ok() && r.value().exit_code == 0;
}

// The links `a` and `b` in a temporary folder of its own.
class SocatPair {
public:
    SocatPair(const std::string &a, const std::string &b) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvalis-pair-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        a_ = (dir_ / a).string();
        b_ = (dir_ / b).string();
    }
    ~SocatPair() {
        end();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    SocatPair(const SocatPair &) = delete;
    SocatPair &operator=(const SocatPair &) = delete;

    // Makes the pair; both links exist once it holds.
    ::testing::AssertionResult make() {
        if (dir_.empty()) return ::testing::AssertionFailure() << "no temporary folder";
        if (!on_path("socat")) return ::testing::AssertionFailure() << "socat is missing: scripts/setup.sh installs it";
        socat_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_});
        if (!wait_until([&] { return std::filesystem::exists(a_) && std::filesystem::exists(b_); }))
            return ::testing::AssertionFailure() << "socat made no port pair";
        return ::testing::AssertionSuccess();
    }
    // Ends socat, which takes its links away.
    void end() {
        socat_.reset();
        std::error_code ec;
        std::filesystem::remove(a_, ec);
        std::filesystem::remove(b_, ec);
    }
    const std::string &a() const { return a_; }
    const std::string &b() const { return b_; }

private:
    std::filesystem::path dir_;
    std::string a_, b_;
    std::unique_ptr<ChildProcess> socat_;
};

} // namespace orvalis::test
