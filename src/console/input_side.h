// The console input side. So far only the restore step that fatal and internal errors run.
#pragma once

namespace norvo {

void restore_console_for_exit();

} // namespace norvo

// ---- Stand-ins until the console input side exists. ----
namespace norvo {

// Starts reading the console into the pipe's write end, the packet as the start record's payload.
// 0 on success, -1 on failure.
int open_input_side(int input_fd, int output_fd, int control_fd, int pipe_write_fd, const void *packet,
                    int length);
void free_input_side();
int input_side_suspended();
void send_interrupt_key();
// 0 on success, -1 when the console cannot be taken back yet.
int resume_input_side(int redraw);

} // namespace norvo
