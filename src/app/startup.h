// The start-up and shut-down sequences of the program, the dump's output and the terminal-signal
// hooks.
#pragma once

#include "core/event_loop.h"

namespace norvo {

struct load_request;
struct terminal;

extern int saved_argc;
extern char **saved_argv;
// 0; 3 after a command-line error or a refused graphics request; 1 when a dump failed.
extern int exit_code;
extern int full_start_done;
extern load_request *dump_request;
extern long long dump_position;
extern timer_handle resume_retry_timer;

int program_main(int argc, char **argv);

// The upcall of the dump's load request, called on every change of the request.
int write_dump_output(load_request *request, void *data);
// Starts the console input side and the first terminal on the internal pipe. Takes the packet.
// Answers the pipe's write end, or -1.
int open_first_terminal(int input_fd, int output_fd, int control_fd, unsigned char *packet, int length);

void watch_terminal_signals(terminal *term);
void unwatch_terminal_signals(terminal *term);
void interrupt_signal_action(void *data);
void hangup_signal_action(void *data);
void retry_terminal_resume(void *data);

} // namespace norvo
