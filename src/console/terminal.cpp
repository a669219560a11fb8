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

// ---- Stand-ins until terminals and their profiles exist. ----
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "core/event_loop.h"
#include "core/memory.h"
#include "core/strings.h"

namespace norvo {

terminal_profile terminal_profiles = {.next = &terminal_profiles, .prev = &terminal_profiles};

terminal_profile *find_or_add_terminal_profile(const char *name) {
    for (terminal_profile *p = terminal_profiles.next; p != &terminal_profiles; p = p->next)
        if (!compare_nocase(p->name, name)) return p;
    auto *p = static_cast<terminal_profile *>(mem_calloc(sizeof(terminal_profile)));
    copy_bounded(p->name, name, sizeof p->name);
    p->frame_mode = 2;
    p->use_11m = 1;
    p->restrict_frames = 1;
    p->colour = 1;
    p->codepage = -1;
    p->next = terminal_profiles.next;
    p->prev = &terminal_profiles;
    terminal_profiles.next->prev = p;
    terminal_profiles.next = p;
    return p;
}

void release_terminal_profiles() {
    while (terminal_profiles.next != &terminal_profiles) {
        terminal_profile *p = terminal_profiles.next;
        terminal_profiles.next = p->next;
        mem_free(p);
    }
    terminal_profiles.prev = &terminal_profiles;
}

// Answers a placeholder that is never dereferenced, and ends the loop as the last terminal closing would.
terminal *open_terminal(int, int, window_handler) {
    static char placeholder;
    terminate_flag = 1;
    return reinterpret_cast<terminal *>(&placeholder);
}

void close_all_terminals() {}

char *query_working_directory() {
    std::size_t size = 128;
    for (;;) {
        char *buffer = static_cast<char *>(mem_alloc(size));
        if (getcwd(buffer, size)) return buffer;
        int error = errno;
        mem_free(buffer);
        if (error == EINTR) continue;
        if (error != ERANGE || size > 1048576) return nullptr;
        size += 128;
    }
}

} // namespace norvo

// ---- Stand-ins until terminals exist: no terminal has an id. ----
namespace norvo {

std::uint64_t terminal_id(terminal *) {
    return 0;
}

terminal *terminal_by_id(std::uint64_t) {
    return nullptr;
}

} // namespace norvo
