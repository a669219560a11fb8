// The start-up and shut-down sequences of the program.
#pragma once

namespace norvo {

int program_main(int argc, char **argv);

} // namespace norvo

// ---- Stand-ins for the terminal until start-up opens the first terminal (to be replaced) ----
namespace norvo {

void unwatch_terminal_signals();

} // namespace norvo
