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

// The current directory, for the start record of the terminal pipe.
#include <cerrno>
#include <unistd.h>

#include "core/memory.h"

namespace norvo {

char *query_working_directory() {
    std::size_t size = 128;
    for (;;) {
        char *buffer = static_cast<char *>(mem_alloc(size));
        char *r;
        do r = getcwd(buffer, size);
        while (!r && errno == EINTR);
        if (r) return buffer;
        mem_free(buffer);
        if (errno != ERANGE) return nullptr;
        size = checked_sum_size(size, 128);
    }
}

} // namespace norvo
