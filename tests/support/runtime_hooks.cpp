// Linked into every unit-test program, fuzz target and benchmark program: the upcalls of the lower
// layers are registered before main, as the program registers them at its start, so that a test sees
// the same calls the program makes.
#include "app/runtime_hooks.h"

namespace {

[[maybe_unused]] const bool hooks_installed = (norvo::install_runtime_hooks(), true);

} // namespace
