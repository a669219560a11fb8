// The DOS console layer: the painter that turns the terminal's escape sequences into video memory,
// the BIOS keyboard read, the INT 33h mouse polled into mouse events, the Ctrl+Break flag, the DOS
// screen save and restore, the start-up and shut-down hooks and the DOS queries. On Linux its DOS
// services are those of the emulated PC console (src/platform/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "console/input_event.h"

namespace norvo {

extern volatile int break_pressed;
extern int exit_under_way;
// The second byte of an extended key that did not fit a one-byte read; -1 when empty.
extern std::int16_t pending_key_byte;

// The string that starts the painter (the input side's screen mode writes it).
inline constexpr char painter_init_string[] = "\033)0\0337";

// A write to descriptor 1 that is not a virtual pipe; always reports the whole length written.
ssize_t paint_console_write(const void *bytes, std::size_t length);
// A read of descriptor 0 that is not a virtual pipe: 0, 1 or 2 bytes; 0 also at end of input; -1
// with EAGAIN when no key is waiting.
ssize_t read_console_keys(void *buffer, std::size_t length);
// Whether the keyboard read would give something now (a pending byte, a key, or end of input).
bool console_key_ready();

void read_screen_size(int *columns, int *rows);
void query_console_size(void *ignored, int *columns, int *rows);
void save_dos_screen();
void restore_dos_screen();

// Mouse. The callback gets (data, events, bytes) with the events to hand on; the events belong to
// the mouse layer and are freed after the call. The resize callback is run with data when the
// console changes size.
using mouse_callback = void (*)(void *data, const input_event *events, int bytes);
int mouse_attach(void (*resize_callback)(void *data), mouse_callback callback, void *data);
void mouse_detach();
void reset_mouse_queue();
void poll_mouse();
int deliver_mouse_events();
void hide_mouse_pointer();
void show_mouse_pointer();
void mouse_off_for_output();
void mouse_on_after_output();

// Break and hooks.
void note_ctrl_break(int signal);
// Ends the program with "Exiting on Ctrl+Break" when Ctrl+Break was pressed; a cheap flag read.
void poll_break_flag();
int take_ctrl_c_key();
void console_mode_noop();
void console_restore_noop();
void platform_startup();
void platform_shutdown();

// Queries.
int language_from_country();
int charset_from_code_page();
int has_mono_adapter();
// A new buffer of random bytes for the TLS seed and its length.
void gather_memory_entropy(unsigned char **buffer, int *length);

// Puts the painter, mouse layer and saved screen back to their start, for tests only.
void reset_dos_console_for_tests();

} // namespace norvo
