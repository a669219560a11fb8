// The real terminal under the emulated PC console: raw mode and the screen-mode sequences, their
// restore on every exit path (normal exit, fatal signals, the error printers), and the self-pipe
// through which signal handlers wake the descriptor wait.
#pragma once

namespace norvo {

// Signal codes written into the self-pipe.
constexpr char signal_code_interrupt = 'I';
constexpr char signal_code_resize = 'W';

// Opens closed descriptors 0-2 on /dev/null (so that no pipe is ever given descriptor 0 by accident),
// creates the self-pipe, catches SIGWINCH, and restores the tty before SIGTERM, SIGHUP, SIGSEGV,
// SIGABRT, SIGQUIT and (when not ignored or handled at start) SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF and SIGXCPU end the program, and at exit(). Repeated calls do nothing.
void tty_layer_start();
// Whether descriptor 0, 1 or 2 was closed when the program started (it has been reopened on /dev/null
// since): output meant for it goes nowhere, which a writer must report instead of succeeding.
bool closed_at_start(int fd);

// Saves the tty's settings (the first time only: a program run in between may have changed them, and
// what is put back is what the terminal had at start-up), sets it raw (no ICANON, ECHO, ISIG, IEXTEN, IXON,
// ICRNL, OPOST; VMIN 0 and VTIME 0) and writes the sequences of the alternate screen, no autowrap, mouse
// reports (SGR) and bracketed paste. 0, or -1 when descriptor 0 is not a tty (then nothing is changed).
int tty_enter_screen_mode();
// Undoes tty_enter_screen_mode. Idempotent and async-signal-safe.
void tty_restore();
bool tty_in_screen_mode();

// The read end of the self-pipe, -1 before tty_layer_start.
int signal_pipe_fd();
// Async-signal-safe: queues a code for the wait.
void wake_from_signal(char code);
// Reads everything queued; the result has bit 1 for an interrupt and bit 2 for a resize.
int drain_signal_pipe();

// The tty's size; false when descriptor 1 (and 0) is not a terminal.
bool tty_window_size(int *columns, int *rows);

// Writes all bytes to the descriptor, repeating on EINTR and short writes (the tty is blocking).
void tty_write_all(int fd, const char *bytes, long length);

} // namespace norvo
