// Stand-ins until the help dialogs exist: the URL history.
#include "view/help_dialogs.h"

#include "core/event_loop.h"

namespace norvo {

// The sentinel points to itself; clang takes the address of a member of the object being initialised
// for a read of it, which it is not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
input_history url_history = {
    .count = 0, .lines = {.next = &url_history.lines, .prev = &url_history.lines, .text = nullptr}};
#pragma GCC diagnostic pop

void free_input_histories() {
    free_history_lines(&url_history);
}

void exit_request(terminal *, int, session *) {
    terminate_flag = 1;
}

} // namespace norvo
