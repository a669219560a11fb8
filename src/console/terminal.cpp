// Stand-ins until terminals exist.
#include "console/terminal.h"

#include "core/os.h"

namespace norvo {

void flush_all_terminals() {}

void start_program_on_terminal(terminal *, const char *command, const char *, int) {
    run_shell_command(command);
}

int terminal_code_page(terminal *) {
    return 0;
}

} // namespace norvo
