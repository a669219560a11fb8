// Stand-ins until the help dialogs exist: the URL history.
#include "view/help_dialogs.h"

#include "core/event_loop.h"

namespace norvo {

// The sentinel points at itself; clang takes the address inside the initialiser for a read.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wuninitialized"
#endif
input_history url_history = {
    .count = 0, .lines = {.next = &url_history.lines, .prev = &url_history.lines, .text = nullptr}};

void free_input_histories() {
    free_history_lines(&url_history);
}

void exit_request(terminal *, int, session *) {
    terminate_flag = 1;
}

} // namespace norvo
