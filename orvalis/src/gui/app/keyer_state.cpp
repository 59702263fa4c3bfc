/*
 * Builds the starting keyer memories, labelled from 1 although they are indexed from 0.
 */
#include "gui/app/keyer_state.hpp"

namespace orvalis {

std::vector<KeyerMemory> default_keyer_memories() {
    std::vector<KeyerMemory> v(kKeyerMemoryCount);
    for (size_t k = 0; k < v.size(); ++k)
        v[k].label = "Slot Mémoire #" + std::to_string(k + 1);
    return v;
}

} // namespace orvalis
