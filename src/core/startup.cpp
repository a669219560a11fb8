// Start-up and shut-down. So far the program starts its loop, stops at once and exits 0.
#include "core/startup.h"

#include "core/errors.h"
#include "core/event_loop.h"
#include "core/os.h"

namespace norvo {

static void perform_start_up() {
    terminate_flag = 1;
}

int program_main(int argc, char **argv) {
    (void)argc;
    error_layer_start();
    detect_page_size();
    remember_program_path(argv[0]);
    run_event_loop(perform_start_up);
    run_deferred_calls();
    free_handler_table();
    error_layer_finish();
    return 0;
}

} // namespace norvo

// ---- Stand-ins for the terminal until start-up opens the first terminal (to be replaced) ----
namespace norvo {

void unwatch_terminal_signals() {}

} // namespace norvo
