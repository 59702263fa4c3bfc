#pragma once
// The factory contents of the configuration memory and of the set-mode
// values the desk's commands share with it.
#include "civsim/pentrel_config.hpp"

namespace civsim {

// Adds what the factory stores on top of the blank state.
void fill_factory(ConfigState &s);
void fill_factory(RadioState &r);

} // namespace civsim
