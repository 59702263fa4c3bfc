/*
 * Joins the version numbers with dots in a function-local static, which C++ initialises once even
 * when threads race.
 */
#include "gui/app/version.hpp"

namespace orvalis {

const std::string &version_text() {
    static const std::string text =
        std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." + std::to_string(kVersionPatch);
    return text;
}

void write_version(std::string &sink) {
    sink += version_text();
}

} // namespace orvalis
