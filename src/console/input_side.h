// The console end of the internal pipe: reads the console's bytes, decodes them into key events,
// takes the mouse layer's events, and writes a terminal_start_record and then input_events into the
// pipe. It also puts the console into and out of screen mode and steps aside for foreground programs.
#pragma once

#include <cstdint>

#include "console/input_event.h"
#include "core/event_loop.h"

namespace norvo {

constexpr int input_buffer_size = 64;
constexpr int escape_timeout_ms = 200;
// How long paste mode lasts without a byte arriving when the paste end marker does not come.
constexpr int paste_timeout_ms = 1000;
constexpr int input_flag_pasting = 2;

// Byte layout of the terminal_start_record (little-endian integers).
constexpr int start_record_term_offset = 16;
constexpr int start_record_term_size = 32;
constexpr int start_record_cwd_offset = 48;
constexpr int start_record_cwd_size = 4096;
constexpr int start_record_flags_offset = 4144;
constexpr int start_record_codepage_offset = 4148;
constexpr int start_record_payload_length_offset = 4152;
constexpr int start_record_payload_offset = 4156;

struct input_side {
    int keyboard_fd;
    int screen_fd;
    int control_fd;
    int pipe_fd;
    int mode_handle;
    int suspended; // 0 active, else suspension level + 1
    int flags;
    unsigned char bytes[input_buffer_size];
    int count;
    timer_handle escape_timer;
    void (*send)(input_side *side, const void *bytes, int length);
    unsigned char *queue; // pipe bytes not yet written
    int queue_length;
    int mouse_present;
    char *saved_title;
    void (*destroy)(input_side *side);
};

// The program's one input side, null when there is none.
extern input_side *current_input_side;
// The last pressed mouse button of the terminal's mouse reports, -1 when none.
extern int last_mouse_button;

void open_input_side(int keyboard_fd, int screen_fd, int control_fd, int pipe_fd, int mode_handle,
                     const void *payload, int payload_length);
void send_input_data(input_side *side, const void *bytes, int length);
void send_input_bytes(input_side *side, const void *bytes, int length);
void send_resize_event(int columns, int rows);
void report_console_resize();
void send_interrupt_key();
int suspend_input_side(int level);
int resume_input_side(int level);
bool input_side_suspended();
void free_input_side();
void restore_console_for_exit();
void enter_screen_mode(int fd);
void leave_screen_mode(int fd);
void abort_input_side(input_side *side);
bool term_is_xterm();
bool term_is_interix();
void apply_terminal_request(const unsigned char *request, int length);

// The read handler of the keyboard descriptor, the decoder of one event (the bytes consumed), and
// the escape time-out; reachable for tests.
void read_console_input(void *side);
int decode_input_bytes(input_side *side);
void escape_timeout(void *side);

} // namespace norvo
