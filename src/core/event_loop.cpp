// The event loop: descriptor handlers, timers and deferred calls, and the pass order that ties them
// together. Timers count down from the previous run of due timers, not from their start.
#include "core/event_loop.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>

#include "core/errors.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"

namespace norvo {

int terminate_flag = 0;
int master_terminal_closed = 0;
const char *set_handlers_file = "";
int set_handlers_line = 0;

namespace {

// The table starts as zero_size_block, which mem_free ignores and mem_realloc treats as nothing
// allocated, so neither the first growth nor a clean-up needs a null test.
handler_slot *handler_table = static_cast<handler_slot *>(zero_size_block);
int handler_rows = 0;

// The master sets hold what set_handlers asked for and last from pass to pass; the working sets
// are copies that a wait cuts down to the ready descriptors.
descriptor_set master_read, master_write, working_read, working_write;
// set_handlers keeps this one above the highest descriptor that has a handler, or 0 when none has;
// the loop passes it to the wait as the count.
int watch_limit = 0;

// Sentinel heads: the lists are circular and the heads point to themselves when empty.
struct timer_head {
    // The two links must stay first and in the order timer_entry has them, because the head is
    // used as an entry through a cast. It has no remaining_ms, so a walk must compare with
    // timer_end() before reading one.
    timer_entry *next;
    timer_entry *prev;
} timers = {reinterpret_cast<timer_entry *>(&timers), reinterpret_cast<timer_entry *>(&timers)};
struct deferred_head {
    deferred_call *next;
    deferred_call *prev;
} deferred = {reinterpret_cast<deferred_call *>(&deferred), reinterpret_cast<deferred_call *>(&deferred)};

timer_entry *timer_end() {
    return reinterpret_cast<timer_entry *>(&timers);
}
deferred_call *deferred_end() {
    return reinterpret_cast<deferred_call *>(&deferred);
}

// The clock reading up to which the pending timers have been counted down.
std::uint64_t last_timer_run = 0;

// The timer whose function is running now; cancelling it would free the entry the loop still holds.
timer_entry *running_timer = nullptr;

descriptor_wait registered_wait = nullptr;
void (*registered_redraw)() = nullptr;

// There is one saved mask, so mask_signals and restore_signal_mask must come in pairs that do not
// nest: a second mask_signals would store the blocked mask over the one to go back to. sleep_ms
// uses the pair too.
sigset_t saved_signal_mask;
bool signal_mask_saved = false;

bool row_watches(int fd) {
    return handler_table[fd].read || handler_table[fd].write;
}

int wait_descriptors(int count, descriptor_set *read_set, descriptor_set *write_set,
                     descriptor_set *except_set, const timeval *timeout, int from_loop) {
    if (!registered_wait) internal_error("no descriptor wait is registered");
    return registered_wait(count, read_set, write_set, except_set, timeout, from_loop);
}

} // namespace

// Null for both functions ends the watching of fd. Growth may move the table, so a pointer to a
// row must not be kept across a call.
void set_handlers(int fd, event_function read, event_function write, void *data, source_place caller) {
    set_handlers_file = source_file_name(caller.file);
    set_handlers_line = caller.line;
    if (fd < 0)
        internal_error("invalid set_handlers call at %s:%d: %d, %p, %p, %p", set_handlers_file,
                       set_handlers_line, fd, reinterpret_cast<void *>(read), reinterpret_cast<void *>(write),
                       data);
    if (fd >= descriptor_limit)
        report_fatal_error("too big handle %d at %s:%d", fd, set_handlers_file, set_handlers_line);
    if (fd >= handler_rows) {
        handler_table = mem_realloc_array(handler_table, static_cast<std::size_t>(fd) + 1);
        // The resize leaves the new rows unset, and stray pointers there would count as handlers.
        // With 3 rows and fd 5, rows 3, 4 and 5 are cleared and handler_rows becomes 6.
        std::memset(handler_table + handler_rows, 0,
                    sizeof(handler_slot) * static_cast<std::size_t>(fd + 1 - handler_rows));
        handler_rows = fd + 1;
    }
    handler_slot &row = handler_table[fd];
    if (row.read == read && row.write == write && row.data == data) return;
    row = {.read = read, .write = write, .data = data};
    if (read || write) {
        if (watch_limit < fd + 1) watch_limit = fd + 1;
        if (read) {
            descriptor_set_add(master_read, fd);
        } else {
            // The master bit governs later waits, the working bit the dispatch still under way;
            // dropping both makes the removal take effect at once.
            descriptor_set_remove(master_read, fd);
            descriptor_set_remove(working_read, fd);
        }
        if (write) {
            descriptor_set_add(master_write, fd);
        } else {
            descriptor_set_remove(master_write, fd);
            descriptor_set_remove(working_write, fd);
        }
        return;
    }
    // Only the loss of the highest watched descriptor can lower the limit. With 0, 3 and 7 watched
    // the limit is 8; clearing 7 starts at 7 and steps down past 6, 5 and 4 until row 3 is found,
    // which gives 4.
    if (fd == watch_limit - 1) {
        int limit = fd;
        while (limit > 0 && !row_watches(limit - 1)) --limit;
        watch_limit = limit;
    }
    descriptor_set_remove(master_read, fd);
    descriptor_set_remove(master_write, fd);
    descriptor_set_remove(working_read, fd);
    descriptor_set_remove(working_write, fd);
}

// Type 0 asks for the read handler and type 1 for the write handler. A descriptor beyond the table
// has none, which is not an error.
event_function get_handler(int fd, int type) {
    if (fd < 0) internal_error("get_handler: handle %d", fd);
    if (fd >= handler_rows) return nullptr;
    if (type == 0) return handler_table[fd].read;
    if (type == 1) return handler_table[fd].write;
    internal_error("get_handler: bad type %d", type);
}

void *get_handler_data(int fd) {
    if (fd < 0) internal_error("get_handler: handle %d", fd);
    if (fd >= handler_rows) return nullptr;
    return handler_table[fd].data;
}

int watch_limit_value() {
    return watch_limit;
}

timer_handle start_timer(std::uint64_t ms, event_function function, void *data) {
    auto *t = static_cast<timer_entry *>(mem_alloc(sizeof(timer_entry)));
    // The next run subtracts the whole time since last_timer_run, including what passed before
    // this call: 100 ms asked for 30 ms after the last run are used up 70 ms from now.
    t->remaining_ms = ms;
    t->function = function;
    t->data = data;
    // The list stays sorted by remaining time, since the loop looks at its head alone. A new timer
    // goes before those of equal time: 20 added to 10, 20 lands between them and fires ahead of
    // the older 20.
    timer_entry *at = timers.next;
    while (at != timer_end() && at->remaining_ms < ms) at = at->next;
    t->next = at;
    t->prev = at->prev;
    at->prev->next = t;
    at->prev = t;
    return t;
}

// A handle dies when its timer has fired, because run_due_timers frees the entry after the
// function returns; whoever keeps the handle must forget it by then.
void cancel_timer(timer_handle handle) {
    if (handle == running_timer) internal_error("cancel_timer: a timer function cancelled its own timer");
    handle->prev->next = handle->next;
    handle->next->prev = handle->prev;
    mem_free(handle);
}

bool deferred_calls_pending() {
    return deferred.next != deferred_end();
}

// A pair of function and data is queued at most once. New calls enter at the head and
// run_deferred_calls takes from the tail, so they run in the order they were scheduled.
void schedule_deferred_call(event_function function, void *data) {
    for (deferred_call *c = deferred.next; c != deferred_end(); c = c->next)
        if (c->function == function && c->data == data) return;
    auto *c = static_cast<deferred_call *>(mem_alloc(sizeof(deferred_call)));
    c->function = function;
    c->data = data;
    c->next = deferred.next;
    c->prev = deferred_end();
    deferred.next->prev = c;
    deferred.next = c;
}

// Does nothing when the pair is not queued. The first match is the sole one, because scheduling
// refuses duplicates.
void cancel_deferred_call(event_function function, void *data) {
    for (deferred_call *c = deferred.next; c != deferred_end(); c = c->next)
        if (c->function == function && c->data == data) {
            c->prev->next = c->next;
            c->next->prev = c->prev;
            mem_free(c);
            return;
        }
}

// Calls scheduled by a deferred function run in this same loop, so a function that schedules
// itself unconditionally would keep it from ending.
void run_deferred_calls() {
    while (deferred_calls_pending()) {
        deferred_call *c = deferred.prev; // the oldest
        c->prev->next = c->next;
        c->next->prev = c->prev;
        event_function function = c->function;
        void *data = c->data;
        // Freed before the call, so that the function may schedule the same pair anew.
        mem_free(c);
        function(data);
    }
}

void run_due_timers() {
    std::uint64_t now = interval_time_ms();
    // Taking the same amount from each entry, with a floor of 0, keeps the list sorted: after 30
    // ms, entries of 20 and 50 become 0 and 20.
    std::uint64_t elapsed = now - last_timer_run;
    for (timer_entry *t = timers.next; t != timer_end(); t = t->next)
        t->remaining_ms = t->remaining_ms < elapsed ? 0 : t->remaining_ms - elapsed;
    // The first entry is looked up again every time: a 0 ms timer started by a timer function sits at
    // the head and fires within this same run.
    while (timers.next != timer_end() && timers.next->remaining_ms == 0) {
        timer_entry *t = timers.next;
        // The entry stays linked while its function runs. The function may insert or cancel
        // neighbours, so the links are read afresh when the entry is taken out afterwards.
        running_timer = t;
        t->function(t->data);
        running_timer = nullptr;
        t->prev->next = t->next;
        t->next->prev = t->prev;
        mem_free(t);
        if (deferred_calls_pending()) run_deferred_calls();
    }
    // The reading from the start of the run is stored, not a new one, so the time the functions
    // took is counted at the next run.
    last_timer_run = now;
}

bool first_timer_timeout(timeval *timeout) {
    if (timers.next == timer_end()) return false;
    // Saturating: a timer of the largest remaining time would otherwise wrap to a 0 time-out and make
    // the loop spin.
    std::uint64_t remaining = timers.next->remaining_ms;
    // One millisecond is added so that the wait does not end just before the timer is due. 1500 ms
    // left becomes 1501, that is 1 s and 501000 us; a timer with 0 left still gives a wait of 1
    // ms.
    std::uint64_t t = remaining == UINT64_MAX ? remaining : remaining + 1;
    std::uint64_t seconds = t / 1000;
    // The cap keeps the value within a 32-bit time_t. Waking too early does no harm: the timers
    // are counted down and the loop waits again.
    if (seconds > 2147483647) seconds = 2147483647;
    timeout->tv_sec = static_cast<time_t>(seconds);
    timeout->tv_usec = static_cast<suseconds_t>(t % 1000 * 1000);
    return true;
}

static void lower_open_file_limit() {
    rlimit limit;
    int r;
    do r = getrlimit(RLIMIT_NOFILE, &limit);
    while (r == -1 && errno == EINTR);
    // With the soft limit lowered, the system refuses to open descriptors that set_handlers and
    // can_do_io would reject as too big. The hard limit stays, and a failure here is passed over.
    if (r == 0 && limit.rlim_cur > static_cast<rlim_t>(descriptor_limit)) {
        limit.rlim_cur = descriptor_limit;
        do r = setrlimit(RLIMIT_NOFILE, &limit);
        while (r == -1 && errno == EINTR);
    }
}

static void dispatch_ready(int count, int ready) {
    for (int fd = 0; fd < count && ready > 0; ++fd) {
        // Both bits are noted before a handler can clear them, so that the descriptor is still
        // taken off ready at the end.
        bool in_read = descriptor_set_has(working_read, fd);
        bool in_write = descriptor_set_has(working_write, fd);
        // The row is read from the table for each call: a handler may grow the table, or clear a
        // handler that is ready later in this pass (set_handlers clears its working bit then).
        if (in_read && fd < handler_rows && handler_table[fd].read) {
            handler_table[fd].read(handler_table[fd].data);
            if (deferred_calls_pending()) run_deferred_calls();
        }
        // The working set is asked again instead of using in_write, because the read handler just
        // called may have removed the write handler.
        if (descriptor_set_has(working_write, fd) && fd < handler_rows && handler_table[fd].write) {
            handler_table[fd].write(handler_table[fd].data);
            if (deferred_calls_pending()) run_deferred_calls();
        }
        if (in_read || in_write) --ready;
    }
}

void run_event_loop(void (*start_up)()) {
    lower_open_file_limit();
    // The sets are emptied before start_up runs, so handlers must be registered from start_up or
    // later to be waited for.
    descriptor_set_clear(master_read);
    descriptor_set_clear(master_write);
    watch_limit = 0;
    last_timer_run = interval_time_ms();
    ignore_broken_pipe();
    start_up();
    if (deferred_calls_pending()) run_deferred_calls();
    while (!terminate_flag) {
        run_due_timers();
        if (registered_redraw) registered_redraw();
        if (master_terminal_closed) {
            // Cleared before the call, so that a closing noted while it runs is kept for the next
            // pass.
            master_terminal_closed = 0;
            on_master_terminal_closed();
        }
        timeval timeout;
        bool has_timeout = first_timer_timeout(&timeout);
        working_read = master_read;
        working_write = master_write;
        // Timers and the redraw may have set the flag since the top of the pass; with no timer
        // pending, the wait below has no time-out and could block for good.
        if (terminate_flag) break;
        int count = watch_limit;
        int n = wait_descriptors(count, &working_read, &working_write, nullptr,
                                 has_timeout ? &timeout : nullptr, 1);
        if (n < 0) {
            // After an error the working sets say nothing about readiness, so the pass is dropped
            // and they are copied anew.
            if (errno == EINTR) continue;
            report_fatal_error("ERROR: select failed: %s", std::strerror(errno));
        }
        // Timers go before the handlers. If one removes a handler, its working bit goes too and
        // dispatch_ready passes it by; a descriptor added at or above count has to wait for the
        // next pass.
        run_due_timers();
        dispatch_ready(count, n);
    }
}

void set_descriptor_wait(descriptor_wait wait) {
    registered_wait = wait;
}

void set_loop_redraw(void (*redraw)()) {
    registered_redraw = redraw;
}

// Answers 0 when the time runs out and a positive number when fd is ready. 0 seconds just polls,
// and a negative value waits without limit.
int can_do_io(int fd, int want_write, int seconds) {
    if (fd < 0) internal_error("can_do_io: handle %d", fd);
    if (fd >= descriptor_limit) report_fatal_error("too big handle %d", fd);
    descriptor_set set;
    int r;
    do {
        // The set and the time-out are built again for each attempt, since an interrupted wait may
        // leave the set changed.
        descriptor_set_clear(set);
        descriptor_set_add(set, fd);
        timeval timeout = {.tv_sec = seconds, .tv_usec = 0};
        r = wait_descriptors(fd + 1, want_write ? nullptr : &set, want_write ? &set : nullptr, nullptr,
                             seconds < 0 ? nullptr : &timeout, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        report_fatal_error("ERROR: select for %s (%d) failed: %s", want_write ? "write" : "read", fd,
                           std::strerror(errno));
    return r;
}

void sleep_ms(std::uint64_t ms) {
    // Blocked signals cannot cut the sleep short, which matters most for the poll branch, as it
    // does not retry.
    mask_signals(0, 0);
    timeval timeout = {.tv_sec = static_cast<time_t>(ms / 1000),
                       .tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000)};
    int r;
    // Before the console has registered its wait (error messages can come that early) the system
    // sleeps on its own.
    if (registered_wait) {
        do r = wait_descriptors(0, nullptr, nullptr, nullptr, &timeout, 0);
        while (r < 0 && errno == EINTR);
    } else {
        poll(nullptr, 0, static_cast<int>(ms > 2147483647 ? 2147483647 : ms));
    }
    restore_signal_mask();
}

// Blocks all signals but a and b, where 0 names none. SIG_BLOCK adds to the current mask, so a
// signal that was blocked before stays blocked even when named here. The four fault signals are
// left out of the blocking.
void mask_signals(int a, int b) {
    sigset_t block;
    sigfillset(&block);
    if (a) sigdelset(&block, a);
    if (b) sigdelset(&block, b);
    for (int s : {SIGILL, SIGABRT, SIGFPE, SIGSEGV}) sigdelset(&block, s);
    int r;
    do r = sigprocmask(SIG_BLOCK, &block, &saved_signal_mask);
    while (r == -1 && errno == EINTR);
    if (r == 0) signal_mask_saved = true;
}

void restore_signal_mask() {
    // Without a mask saved by mask_signals there is nothing to go back to, so an extra call
    // changes nothing.
    if (!signal_mask_saved) return;
    int r;
    do r = sigprocmask(SIG_SETMASK, &saved_signal_mask, nullptr);
    while (r == -1 && errno == EINTR);
    signal_mask_saved = false;
}

void install_signal_callback(int, void (*)(void *), void *, int) {}

// Type 2 counts the descriptors that have a handler, type 5 the pending timers; other types are an
// internal error.
unsigned long select_info_info(int type) {
    if (type == 2) {
        unsigned long n = 0;
        for (int fd = 0; fd < handler_rows; ++fd) n += row_watches(fd);
        return n;
    }
    if (type == 5) {
        unsigned long n = 0;
        for (timer_entry *t = timers.next; t != timer_end(); t = t->next) ++n;
        return n;
    }
    internal_error("select_info_info: bad request");
}

void append_event_loop_name(char **text, int *length, terminal *term) {
    str_append(text, length, translate_text(text_select_syscall, term));
}

// The master sets and watch_limit are left as they are, so dispatch_ready must compare with
// handler_rows before it reads a row.
void free_handler_table() {
    mem_free(handler_table);
    handler_table = static_cast<handler_slot *>(zero_size_block);
    handler_rows = 0;
}

void reset_event_loop_for_tests() {
    while (timers.next != timer_end()) {
        timer_entry *t = timers.next;
        t->prev->next = t->next;
        t->next->prev = t->prev;
        mem_free(t);
    }
    while (deferred.next != deferred_end()) {
        deferred_call *c = deferred.next;
        c->prev->next = c->next;
        c->next->prev = c->prev;
        mem_free(c);
    }
    free_handler_table();
    descriptor_set_clear(master_read);
    descriptor_set_clear(master_write);
    descriptor_set_clear(working_read);
    descriptor_set_clear(working_write);
    watch_limit = 0;
    terminate_flag = 0;
    master_terminal_closed = 0;
    // Counting starts from now, or the first run would charge new timers with the time that passed
    // before the reset.
    last_timer_run = interval_time_ms();
}

} // namespace norvo
