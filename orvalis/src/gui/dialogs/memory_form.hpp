#pragma once
// The memory form at the top of the memory manager window.
namespace orvalis {

struct App;

// Draws the form and carries out its buttons.
void show_memory_form(App &app);

} // namespace orvalis
