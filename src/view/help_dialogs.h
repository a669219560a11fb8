// Help, about, resources, exit and file-name questions, and the input histories they keep.
// Stand-ins until they exist.
#pragma once

#include "dialogs/message_box.h"

namespace norvo {

// The URL history of Go to URL and Save URL; the history file loads and saves it.
extern input_history url_history;

void free_input_histories();

struct session;
struct terminal;
// Asks whether to exit (or exits at once with the flag set). The stand-in ends the program.
void exit_request(terminal *term, int at_once, session *ses);

} // namespace norvo
