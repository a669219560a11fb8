// The one loop the whole program runs in: read and write handlers per descriptor (0..255), one-shot
// millisecond timers, and deferred calls that run as soon as the current handler returns.
#pragma once

#include <cstdint>
#include <sys/time.h>

#include "core/descriptor_set.h"
#include "core/errors.h"

namespace norvo {

using event_function = void (*)(void *data);

struct handler_slot {
    event_function read;
    event_function write;
    void *data;
};

struct timer_entry {
    timer_entry *next;
    timer_entry *prev;
    std::uint64_t remaining_ms;
    event_function function;
    void *data;
};
using timer_handle = timer_entry *;

struct deferred_call {
    deferred_call *next;
    deferred_call *prev;
    event_function function;
    void *data;
};

extern int terminate_flag;
extern int master_terminal_closed;
extern const char *set_handlers_file;
extern int set_handlers_line;

// The caller's place is recorded for the two messages of a refused call.
void set_handlers(int fd, event_function read, event_function write, void *data,
                  source_place caller = source_place::here());
event_function get_handler(int fd, int type);
void *get_handler_data(int fd);
int watch_limit_value();

timer_handle start_timer(std::uint64_t ms, event_function function, void *data);
// The timer must be pending: a timer function may not cancel the timer that is running it.
void cancel_timer(timer_handle handle);

void schedule_deferred_call(event_function function, void *data);
void cancel_deferred_call(event_function function, void *data);
void run_deferred_calls();
bool deferred_calls_pending();

// Counts every pending timer down by the time since the previous run and fires those that are due.
void run_due_timers();
// The loop's wait time-out for the first pending timer; false when no timer is pending.
bool first_timer_timeout(timeval *timeout);

void run_event_loop(void (*start_up)());

// The wait of the loop, can_do_io and sleep_ms: the console's (its virtual pipes answer without the
// system), registered at start-up. Same arguments and answers as select, with the sets replaced by the
// ready descriptors; the last argument is 1 from the loop.
using descriptor_wait = int (*)(int count, descriptor_set *read_set, descriptor_set *write_set,
                                descriptor_set *except_set, const timeval *timeout, int from_loop);
void set_descriptor_wait(descriptor_wait wait);
// Runs in every pass after the due timers, before the wait: the console's redraw of the terminals.
void set_loop_redraw(void (*redraw)());

int can_do_io(int fd, int want_write, int seconds);
inline int check_writable(int fd) {
    return can_do_io(fd, 1, 0);
}
inline int check_readable(int fd) {
    return can_do_io(fd, 0, 0);
}
void sleep_ms(std::uint64_t ms);

void mask_signals(int a, int b);
void restore_signal_mask();
void install_signal_callback(int signal, void (*function)(void *), void *data, int flag);

unsigned long select_info_info(int type);
void append_event_loop_name(char **text, int *length, struct terminal *term);
void free_handler_table();

// Puts the loop's state back to its start (no handlers, timers, deferred calls), for tests only.
void reset_event_loop_for_tests();

} // namespace norvo
