// The start and end that every mode of consoletest shares: the console layer around one run of the
// event loop, and the release of what the run left, in the program's own shut-down order.
#pragma once

#include "console/dos_console.h"
#include "console/input_side.h"
#include "console/terminal.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/os.h"

namespace console_program {

// Runs the loop with the mode's start-up function; release (may be null) frees the mode's own state
// after the terminals and the input side are gone. The exit code.
inline int run(char **argv, void (*start_up)(), void (*release)() = nullptr) {
    using namespace norvo;
    error_layer_start();
    detect_page_size();
    platform_startup();
    remember_program_path(argv[0]);
    run_event_loop(start_up);
    run_deferred_calls();
    close_all_terminals();
    run_deferred_calls();
    free_input_side();
    if (release) release();
    release_terminal_profiles();
    free_handler_table();
    platform_shutdown();
    error_layer_finish();
    return 0;
}

// Opens the console's input side and one terminal on it, joined by the internal pipe, with the mode's
// root window handler; for a start-up function, inside the loop.
inline void open_console_terminal(norvo::window_handler root_handler) {
    using namespace norvo;
    static int internal_pipe[2];
    if (open_pipe_pair(internal_pipe))
        report_fatal_error("ERROR: can't create pipe for internal communication");
    set_nonblocking(internal_pipe[0]);
    set_nonblocking(internal_pipe[1]);
    open_input_side(console_input_fd(), console_output_fd(), console_output_fd(), internal_pipe[1], 0, "", 0);
    open_terminal(internal_pipe[0], console_output_fd(), root_handler);
}

} // namespace console_program
