// The start-up and shut-down sequences of the program.
#pragma once

namespace norvo {

int program_main(int argc, char **argv);

} // namespace norvo
