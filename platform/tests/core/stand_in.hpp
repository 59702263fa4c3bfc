#pragma once
// Stand-in programs on PATH: a temporary folder put first on PATH, holding
// scripts that log their arguments and answer as told.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace plat_test {

class StandIns {
public:
    StandIns() {
        dir_ = std::filesystem::temp_directory_path() /
               ("stand-ins-" + std::to_string(getpid()) + "-" + std::to_string(serial_++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        if (const char *p = std::getenv("PATH")) old_path_ = p;
        set_path(dir_.string() + ":" + old_path_);
    }
    ~StandIns() {
        set_path(old_path_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    StandIns(const StandIns &) = delete;
    StandIns &operator=(const StandIns &) = delete;

    // Only the stand-ins are found (the real programs are hidden).
    void hide_system() { set_path(dir_.string()); }

    // A program `name` that writes each argument on a line of its log, prints
    // `out` and exits with `code`.
    void add(const std::string &name, const std::string &out, int code) {
        auto path = dir_ / name;
        std::ofstream f(path);
        f << "#!/bin/sh\n"
          << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log(name).string() << "'\n"
          << "printf '%s' '" << out << "'\n"
          << "exit " << code << "\n";
        f.close();
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    std::vector<std::string> args(const std::string &name) const {
        std::vector<std::string> out;
        std::ifstream f(log(name));
        for (std::string l; std::getline(f, l);)
            out.push_back(l);
        return out;
    }
    std::filesystem::path log(const std::string &name) const { return dir_ / (name + ".log"); }
    const std::filesystem::path &dir() const { return dir_; }

private:
    static void set_path(const std::string &p) { setenv("PATH", p.c_str(), 1); }
    static inline int serial_ = 0;
    std::filesystem::path dir_;
    std::string old_path_;
};

} // namespace plat_test
