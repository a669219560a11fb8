// Terminals: the reader of the terminal pipe (start record and input events, also when they arrive a
// byte at a time), the window stack and the routing of events through it, terminal profiles, window
// titles and external programs run on a terminal. Drawing and output live in screen.cpp.
#include "console/terminal.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "console/dos_console.h"
#include "console/vpipe.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/hash_index.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/strings.h"
#include "platform/pc_console.h"

namespace norvo {

// Decodes the byte stream of each terminal's pipe into 16-byte events and hands them to a stack of
// windows through their handler callbacks. read_terminal_events gathers bytes until a record is
// complete, takes it out of the buffer and then delivers it: size events repaint the stack from
// the bottom up, while keys and mouse go to a single window. Terminals, windows and profiles are
// circular doubly linked lists whose head doubles as the end marker. The delivery field of a
// terminal records which repaint pass is running, so that a handler that paints during a pass does
// not start another. A terminal begins with a default profile and is matched by name once its
// start record arrives.
terminal_profile terminal_profiles = {.next = &terminal_profiles,
                                      .prev = &terminal_profiles,
                                      .name = {},
                                      .frame_mode = 0,
                                      .use_11m = false,
                                      .restrict_frames = false,
                                      .block_cursor = false,
                                      .colour = false,
                                      .braille = false,
                                      .codepage = -1,
                                      .left_margin = 0,
                                      .right_margin = 0,
                                      .top_margin = 0,
                                      .bottom_margin = 0};

namespace {

// Layout of the start record on the pipe.
constexpr int start_term_offset = 16;
// Each offset is the previous one plus a field: 16 bytes of event header, 32 of name (48), 4096 of
// directory (4144), then three 32-bit integers, which end the fixed part at 4156.
constexpr int start_cwd_offset = 48;
constexpr int start_environment_offset = 4144;
constexpr int start_codepage_offset = 4148;
constexpr int start_payload_length_offset = 4152;
constexpr int start_record_size = 4156;
// Four 32-bit integers: kind, x, y and b.
constexpr int wire_event_size = 16;
// A start record is far larger than one chunk, so at least 65 reads pass before 4156 bytes are
// there.
constexpr int read_chunk = 64;
// Counted in bytes, not characters.
constexpr int title_limit = 10000;
constexpr int key_stop_background = -271;

// Both hooks stay null until registered, and the callers test them before the call.
int (*registered_background_stopper)() = nullptr;
void (*registered_signal_unwatcher)(terminal *) = nullptr;

// The head holds just the two links and its address is cast to a terminal pointer. That works as
// long as next and prev are the first two fields of terminal, in this order. No other field may be
// read through the end marker.
struct terminal_list_head {
    terminal *next;
    terminal *prev;
} terminals = {reinterpret_cast<terminal *>(&terminals), reinterpret_cast<terminal *>(&terminals)};

terminal *terminal_end() {
    return reinterpret_cast<terminal *>(&terminals);
}
// The profile list uses a whole profile as its head, so no cast is needed; its own settings are
// not a real profile.
terminal_profile *profile_end() {
    return &terminal_profiles;
}
// The same device as for terminals: the links embedded in the terminal stand in for a window. From
// here next is the top window and prev the bottom one.
ui_window *window_end(terminal *term) {
    return reinterpret_cast<ui_window *>(&term->windows);
}

std::uint64_t terminal_counter = 0;

// The copy stops at 31 characters, and the zeroed array supplies the terminator. The links stay
// null because built-in profiles are not put in the list.
constexpr terminal_profile builtin_profile(const char *name) {
    terminal_profile p{};
    for (int i = 0; name[i] && i < 31; ++i) p.name[i] = name[i];
    p.frame_mode = frames_linux;
    p.use_11m = true;
    p.restrict_frames = true;
    p.block_cursor = false;
    p.colour = true;
    p.braille = false;
    p.codepage = -1;
    return p;
}

// These two live outside the profile list, so releasing the list leaves them valid as a fallback
// for every terminal.
terminal_profile cygwin_profile = builtin_profile("cygwin");
terminal_profile other_profile = builtin_profile("");
bool mono_checked = false;

bool is_cygwin(const char *name) {
    return compare_nocase(name, "cygwin") == 0;
}

void send_event(ui_window *window, int kind, int x, int y, int forwarded) {
    input_event ev{kind, x, y, 0};
    window->handler(window, &ev, forwarded);
}

// Compares addresses without reading through the given pointer, so it may be asked about a window
// that has already been freed.
bool window_on_stack(terminal *term, const ui_window *window) {
    for (ui_window *w = term->windows.next; w != window_end(term); w = w->next)
        if (w == window) return true;
    return false;
}

// Sends an event to every window from the bottom up to (not including) stop. A handler may push or
// remove windows; the walk ends when the window it would visit next is no longer on the stack.
void deliver_bottom_up(terminal *term, ui_window *stop, const input_event &event) {
    // prev leads from the bottom towards the top, so upper windows paint over lower ones.
    ui_window *w = term->windows.prev;
    while (w != window_end(term) && w != stop) {
        // Read before the handler runs, because the handler may remove and free w.
        ui_window *above = w->prev;
        // Each window gets its own copy; a handler that changes its event does not affect the
        // windows above.
        input_event copy = event;
        w->handler(w, &copy, 0);
        if (above != window_end(term) && !window_on_stack(term, above)) return;
        w = above;
    }
}

// memcpy lets the integer sit at any address in the buffer. The bytes are taken in the machine's
// own order.
std::int32_t read_int32(const unsigned char *p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Start, redraw and resize: size the screen for the new area and let every window paint afresh.
void handle_size_event(terminal *term, input_event event, bool keep_real_size) {
    // With keep_real_size the stored size stands and the event's x and y are only passed on to the
    // windows; otherwise they become the new physical size, and a negative one changes nothing.
    if (!keep_real_size) {
        if (event.x < 0 || event.y < 0) {
            report_error("ERROR: bad terminal size: %d, %d", event.x, event.y);
            return;
        }
        term->real_width = event.x;
        term->real_height = event.y;
    }
    // Margins come first because they set width and height, the area the buffers and windows then
    // work with.
    apply_screen_margins(term);
    allocate_screen_buffers(term);
    blank_screen(term);
    clear_physical_screen(term);
    // While this is set, paint_in_window paints without repainting the windows above, which this
    // pass reaches anyway.
    term->delivery = delivery_upper_redraw;
    if (!is_window_stack_end(term, term->windows.next)) deliver_bottom_up(term, nullptr, event);
    term->delivery = delivery_idle;
}

void route_key(terminal *term, input_event event) {
    // The mask demands Ctrl and rules out pasted input, so a Ctrl+L inside pasted text goes to the
    // window as an ordinary key. Other modifier bits are ignored.
    if ((event.x == 'L' || event.x == 'l') &&
        (event.y & (modifier_ctrl | modifier_pasted)) == modifier_ctrl) {
        handle_size_event(term, {event_redraw, term->width, term->height, 0}, true);
        return;
    }
    // The key is not swallowed here; it still travels on to the top window.
    if (event.x == key_stop_background && registered_background_stopper) registered_background_stopper();
    if (is_window_stack_end(term, term->windows.next)) return;
    // A typed Ctrl+C goes to the bottom window, past whatever is stacked above it; a pasted one is
    // treated like other keys.
    ui_window *target =
        event.x == key_ctrl_c && !(event.y & modifier_pasted) ? bottom_window(term) : top_window(term);
    target->handler(target, &event, 0);
}

// A coordinate moved by a margin (never negative); the pipe's events are data, so saturate rather than
// overflow.
int shifted_by_margin(int value, int margin) {
    // With margin 4, 10 becomes 6 and 2 becomes -2, a position inside the margin. INT_MIN + 3 is
    // below INT_MIN + 4, so it becomes INT_MIN. The test adds to INT_MIN and so cannot overflow
    // itself.
    return value < INT_MIN + margin ? INT_MIN : value - margin;
}

// The pipe reports positions on the physical screen; subtracting the offsets makes them relative
// to the area inside the margins. The top window gets the event wherever the pointer is.
void route_mouse(terminal *term, input_event event) {
    event.x = shifted_by_margin(event.x, term->left_offset);
    event.y = shifted_by_margin(event.y, term->top_offset);
    if (is_window_stack_end(term, term->windows.next)) return;
    ui_window *target = top_window(term);
    target->handler(target, &event, 0);
}

// Moves the unread rest to the front, so the next record starts at offset 0 again. n must not
// exceed input_length.
void consume_input(terminal *term, int n) {
    std::memmove(term->input_buffer, term->input_buffer + n,
                 static_cast<std::size_t>(term->input_length - n));
    term->input_length -= n;
}

// Gives close_terminal the signature of a deferred call. Scheduling and cancelling must both name
// this function with the same terminal.
void close_terminal_event(void *term) {
    close_terminal(static_cast<terminal *>(term));
}

// Retries when a signal interrupts the call; other failures, such as a file already gone, are
// ignored.
void delete_file(const char *path) {
    int r;
    do r = unlink(path);
    while (r == -1 && errno == EINTR);
}

// Control bytes (C0, C1, DEL) are removed, so that a title taken from a document cannot end the title
// sequence early and smuggle its own sequences to the terminal. In UTF-8
// the C1 controls are two-byte sequences; the bytes 0x80-0x9F of other pages are removed outright.
void strip_control_characters(char *title, bool utf8) {
    unsigned char *in = reinterpret_cast<unsigned char *>(title);
    // The text is rewritten in place, which works because out never gets ahead of in.
    unsigned char *out = in;
    while (*in) {
        unsigned char c = *in;
        if (c < 32 || c == 127) {
            ++in;
            continue;
        }
        if (c >= 128 && utf8) {
            // Keep well-formed sequences (except the C1 code points); drop stray bytes one at a time.
            int extra = c >= 0xC2 && c <= 0xDF   ? 1
                        : c >= 0xE0 && c <= 0xEF ? 2
                        : c >= 0xF0 && c <= 0xF4 ? 3
                                                 : -1;
            // Stray continuation bytes and impossible lead bytes have extra -1 and fail at once.
            bool ok = extra > 0;
            // The terminating zero is not a continuation byte, so a sequence cut off at the end of
            // the text stops the loop before it reads past the end.
            for (int i = 1; ok && i <= extra; ++i) ok = in[i] >= 0x80 && in[i] <= 0xBF;
            if (!ok) {
                ++in;
                continue;
            }
            // In UTF-8, C2 9B is U+009B and both bytes go; C2 A9 is U+00A9 and is kept.
            if (c == 0xC2 && in[1] <= 0x9F) {
                in += 2;
                continue;
            }
            for (int i = 0; i <= extra; ++i) *out++ = *in++;
            continue;
        }
        if (c >= 128 && c <= 159 && !utf8) {
            ++in;
            continue;
        }
        *out++ = *in++;
    }
    *out = 0;
}

} // namespace

// The most recently opened terminal, or the end marker when there is none; test with
// is_terminal_list_end before use.
terminal *first_terminal() {
    return terminals.next;
}
bool is_terminal_list_end(const terminal *term) {
    return term == terminal_end();
}

// A code page set in the profile wins over the one from the start record; -1 in the profile means
// not set. Without a terminal the answer is 0.
int terminal_code_page(terminal *term) {
    if (!term) return 0;
    if (term->profile && term->profile->codepage != -1) return term->profile->codepage;
    return term->default_codepage;
}

terminal *open_terminal(int input_fd, int output_fd, window_handler root_handler) {
    terminal *term = static_cast<terminal *>(mem_calloc(sizeof(terminal)));
    // Ids start at 1: owners that outlive a terminal keep 0 for "no terminal".
    term->id = ++terminal_counter;
    term->console = output_fd == console_output_fd();
    term->input_fd = input_fd;
    term->output_fd = output_fd;
    // The buffers start as the zero-size block rather than null; the first read hands input_buffer
    // to mem_realloc, and close_terminal hands all three to mem_free.
    term->cells = static_cast<screen_cell *>(zero_size_block);
    term->sent_cells = static_cast<screen_cell *>(zero_size_block);
    term->input_buffer = static_cast<unsigned char *>(zero_size_block);
    term->sent_cursor_x = -1;
    term->sent_cursor_y = -1;
    term->dirty = true;
    term->foreground_fd = -1;
    // Gives the terminal a usable profile before its name is known, since the margin code reads
    // the profile without a null test.
    term->profile = default_terminal_profile("");
    term->windows.next = term->windows.prev = window_end(term);

    // The root window is linked by hand instead of through push_window, so it gets no start event
    // yet. Its start event comes with the start record, when the size is known.
    ui_window *root = static_cast<ui_window *>(mem_calloc(sizeof(ui_window)));
    root->handler = root_handler;
    root->term = term;
    root->next = root->prev = window_end(term);
    term->windows.next = term->windows.prev = root;

    term->next = terminals.next;
    term->prev = terminal_end();
    terminals.next->prev = term;
    terminals.next = term;
    // From here on the event loop calls the reader with this terminal, so the terminal must be
    // fully linked first.
    set_handlers(input_fd, read_terminal_events, nullptr, term);
    return term;
}

// Handlers called from read_terminal_events need this instead of close_terminal, because that loop
// looks at the terminal again after the handler returns.
void schedule_terminal_close(terminal *term) {
    schedule_deferred_call(close_terminal_event, term);
}

void close_terminal(terminal *term) {
    // A close may still be queued from schedule_terminal_close; left there, it would run later on
    // freed memory.
    cancel_deferred_call(close_terminal_event, term);
    while (!is_window_stack_end(term, term->windows.next)) remove_window(term->windows.next);
    // With the windows gone this sends a blank screen, which has to happen while the output
    // descriptor is still open.
    if (is_cygwin(term->name)) {
        blank_screen(term);
        emit_screen_changes(term);
    }
    term->prev->next = term->next;
    term->next->prev = term->prev;
    if (term->foreground_fd != -1) {
        vpipe_close(term->foreground_fd);
        term->foreground_fd = -1;
    }
    if (term->last_title) mem_free(term->last_title);
    mem_free(term->cells);
    mem_free(term->sent_cells);
    mem_free(term->input_buffer);
    // Taken off the event loop before the descriptor is closed, so the loop does not keep watching
    // a dead or reused number.
    set_handlers(term->input_fd, nullptr, nullptr, nullptr);
    int r;
    do r = vpipe_close(term->input_fd);
    while (r == -1 && errno == EINTR);
    // The console's output descriptor is not closed here. For other terminals one descriptor may
    // serve both directions, and the comparison below keeps it from being closed twice.
    if (term->console) {
        if (registered_signal_unwatcher) registered_signal_unwatcher(term);
        free_input_side();
        if (terminals.next != terminal_end()) master_terminal_closed = 1;
    } else if (term->output_fd != term->input_fd) {
        do r = vpipe_close(term->output_fd);
        while (r == -1 && errno == EINTR);
    }
    mem_free(term);
    // Closing the last terminal asks the whole program to end.
    if (terminals.next == terminal_end()) terminate_flag = 1;
}

// Ends because close_terminal unlinks the terminal it is given, so the head moves on each time.
void close_all_terminals() {
    while (terminals.next != terminal_end()) close_terminal(terminals.next);
}

std::uint64_t terminal_id(terminal *term) {
    return term ? term->id : 0;
}

// Lets an owner hold a number instead of a pointer: once the terminal has closed, the search
// yields null. Id 0 matches nothing.
terminal *terminal_by_id(std::uint64_t id) {
    if (!id) return nullptr;
    for (terminal *t = terminals.next; t != terminal_end(); t = t->next)
        if (t->id == id) return t;
    return nullptr;
}

void flush_terminal(terminal *term) {
    emit_screen_changes(term);
    // The console's cells reach the tty only when the wait next blocks; a flush is asked for
    // before a long step, so the emulated screen is shown now.
    if (term->console) flush_console_screen();
}

void flush_all_terminals() {
    for (terminal *t = terminals.next; t != terminal_end(); t = t->next) emit_screen_changes(t);
}

// Derives the drawing area from the physical size and the profile. Negative margins count as 0,
// and the two directions are decided separately.
void apply_screen_margins(terminal *term) {
    const terminal_profile *p = term->profile;
    int left = p->left_margin > 0 ? p->left_margin : 0, right = p->right_margin > 0 ? p->right_margin : 0;
    int top = p->top_margin > 0 ? p->top_margin : 0, bottom = p->bottom_margin > 0 ? p->bottom_margin : 0;
    // Width 80 with margins 3 and 2 gives offset 3 and width 75. Margins 50 and 30 would leave
    // nothing, so both are dropped and the full 80 columns are used. The sum is made in long long
    // because two large margins could overflow int.
    if (static_cast<long long>(left) + right < term->real_width) {
        term->left_offset = left;
        term->width = term->real_width - left - right;
    } else {
        term->left_offset = 0;
        term->width = term->real_width;
    }
    if (static_cast<long long>(top) + bottom < term->real_height) {
        term->top_offset = top;
        term->height = term->real_height - top - bottom;
    } else {
        term->top_offset = 0;
        term->height = term->real_height;
    }
}

// Applies changed margins to an unchanged physical size, then repaints everything.
void refit_terminal(terminal *term) {
    handle_size_event(term, {event_resize, term->real_width, term->real_height, 0}, true);
}

void refit_all_terminals() {
    for (terminal *t = terminals.next; t != terminal_end(); t = t->next) refit_terminal(t);
}

// Makes one read per call and then handles each complete record in the buffer. A partial record
// stays there for the next call.
void read_terminal_events(void *data) {
    terminal *term = static_cast<terminal *>(data);
    if (term->input_length > INT_MAX - read_chunk) fatal_block_too_large();
    // The buffer is resized on every call to hold the pending bytes plus one full chunk.
    term->input_buffer = static_cast<unsigned char *>(
        mem_realloc(term->input_buffer, static_cast<std::size_t>(term->input_length) + read_chunk));
    ssize_t r;
    do r = vpipe_read(term->input_fd, term->input_buffer + term->input_length, read_chunk);
    while (r == -1 && errno == EINTR);
    if (r == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) return; // not ready after all
    // End of file and a reset connection both count as the terminal going away, so they close it
    // without a message; other errors are reported first.
    if (r <= 0) {
        if (r == -1 && errno != ECONNRESET)
            report_error("ERROR: error %d on terminal: could not read event", errno);
        // The terminal is freed by this call, so nothing may touch it afterwards.
        close_terminal(term);
        return;
    }
    term->input_length += static_cast<int>(r);

    while (term->input_length >= wire_event_size) {
        const unsigned char *front = term->input_buffer;
        input_event event{read_int32(front), read_int32(front + 4), read_int32(front + 8),
                          read_int32(front + 12)};
        switch (event.kind) {
        case event_start: {
            // Returning here consumes nothing; the same record is decoded again from its beginning
            // when more bytes arrive.
            if (term->input_length < start_record_size) return;
            std::int32_t payload = read_int32(front + start_payload_length_offset);
            // A negative length is treated as an empty payload, and the next test keeps the total
            // within int. A payload of 10 gives a total of 4166 bytes.
            if (payload < 0) payload = 0;
            if (payload > INT_MAX - start_record_size) fatal_block_too_large();
            int total = start_record_size + payload;
            if (term->input_length < total) return;
            // Both text fields are copied one byte short and then terminated, so a field filled to
            // the brim still ends in a zero.
            std::memcpy(term->name, front + start_term_offset, 31);
            term->name[31] = 0;
            std::memcpy(term->cwd, front + start_cwd_offset, 4095);
            term->cwd[4095] = 0;
            term->environment = read_int32(front + start_environment_offset);
            term->default_codepage = read_int32(front + start_codepage_offset);
            // The handlers find the payload as {length, bytes} in start_payload while the start event
            // is delivered (an event's b is 32 bits and cannot hold a pointer). It is copied out so
            // that the input buffer can be consumed before anything is delivered.
            auto *copy = static_cast<unsigned char *>(mem_alloc(4 + static_cast<std::size_t>(payload)));
            std::memcpy(copy, &payload, 4);
            std::memcpy(copy + 4, front + start_record_size, static_cast<std::size_t>(payload));
            event.b = 0;
            // Must follow the copy of the name, which it searches by, and come before the size
            // event, which takes the margins from the profile found.
            relink_terminal_profiles();
            consume_input(term, total);
            term->start_payload = copy;
            handle_size_event(term, event, false);
            // Cleared before the block is freed, so no window finds a stale payload after the
            // start event.
            term->start_payload = nullptr;
            mem_free(copy);
            break;
        }
        case event_key:
            consume_input(term, wire_event_size);
            route_key(term, event);
            break;
        case event_mouse:
            consume_input(term, wire_event_size);
            route_mouse(term, event);
            break;
        case event_redraw:
        case event_resize:
            consume_input(term, wire_event_size);
            handle_size_event(term, event, false);
            break;
        case event_close:
            consume_input(term, wire_event_size);
            close_terminal(term);
            // Any bytes still buffered went with the terminal, so the loop must not test its
            // condition again.
            return;
        default:
            // An unknown kind is taken to be one ordinary 16-byte record, and reading resumes
            // right after it.
            report_error("ERROR: error on terminal: bad event %d", event.kind);
            consume_input(term, wire_event_size);
            break;
        }
    }
}

// The caller owns the returned block and releases it with mem_free; null means the directory could
// not be determined.
char *query_working_directory() {
    std::size_t size = 128;
    char *buffer = static_cast<char *>(mem_alloc(size));
    for (;;) {
        if (getcwd(buffer, size)) return buffer;
        if (errno == EINTR) continue;
        // ERANGE means the path did not fit, so the buffer grows by 128 bytes, from 128 to 256 and
        // so on; any other error gives up.
        if (errno != ERANGE) break;
        size = checked_sum_size(size, 128);
        buffer = static_cast<char *>(mem_realloc(buffer, size));
    }
    mem_free(buffer);
    return nullptr;
}

// Returns 1 on success and 0 on failure, the reverse of chdir's convention; a null path counts as
// failure.
int change_working_directory(const char *path) {
    if (!path) return 0;
    int r;
    do r = chdir(path);
    while (r == -1 && errno == EINTR);
    return r == 0;
}

// A result below n means the input ended early. An error gives -1 even if some bytes had already
// been stored.
int read_fully(int fd, void *buffer, int n) {
    char *p = static_cast<char *>(buffer);
    int done = 0;
    while (done < n) {
        ssize_t r = vpipe_read(fd, p + done, static_cast<std::size_t>(n - done));
        if (r == -1) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<int>(r);
    }
    return done;
}

// Windows.

ui_window *push_window(terminal *term, window_handler handler, void *data) {
    // The window takes over data: remove_window passes it to mem_free, so it must be null or a
    // block from the same allocator.
    ui_window *w = static_cast<ui_window *>(mem_calloc(sizeof(ui_window)));
    w->handler = handler;
    w->data = data;
    w->term = term;
    w->next = term->windows.next;
    w->prev = window_end(term);
    term->windows.next->prev = w;
    term->windows.next = w;
    // Sent after linking, so that the handler can already look up the window below it, as
    // dismiss_window_handler does.
    send_event(w, event_start, term->width, term->height, 0);
    return w;
}

void remove_window(ui_window *window) {
    terminal *term = window->term;
    // The handler sees the close event while the window is still linked and its data still alive.
    send_event(window, event_close, 0, 0, 1);
    // Unlinking comes before the broadcast, so the dying window is not asked to paint and vanishes
    // from the blanked screen. Its memory goes last; the caller's pointer is invalid on return.
    window->prev->next = window->next;
    window->next->prev = window->prev;
    if (window->data) mem_free(window->data);
    broadcast_screen_event(term, event_redraw);
    mem_free(window);
}

void remove_window_pass_event(ui_window *window, input_event *event) {
    terminal *term = window->term;
    // Both neighbours are fetched first because remove_window frees the window. The event then
    // reaches the one below with forwarded set to 1; a null event just removes the window.
    ui_window *below = window->next;
    remove_window(window);
    if (event && below != window_end(term)) below->handler(below, event, 1);
}

void place_window(ui_window *window, int x, int y) {
    window->x = x;
    window->y = y;
}

// For the bottom window the origin is the corner of the screen, 0, 0.
void origin_of_window_below(ui_window *window, int *x, int *y) {
    ui_window *below = window->next;
    if (below == window_end(window->term)) {
        *x = 0;
        *y = 0;
    } else {
        *x = below->x;
        *y = below->y;
    }
}

// Lets a covered window paint at any time: what it draws may overwrite windows above, so these are
// then repainted from the nearest one upwards. Nothing more is needed for the top window or during
// a pass already under way.
void paint_in_window(ui_window *window, void (*paint)(terminal *term, void *data), void *data) {
    terminal *term = window->term;
    paint(term, data);
    if (window == top_window(term) || term->delivery != delivery_idle) return;
    // Stops the recursion: a handler below that calls paint_in_window itself just paints and
    // returns.
    term->delivery = delivery_upper_redraw;
    for (ui_window *w = window->prev; w != window_end(term);) {
        ui_window *above = w->prev;
        send_event(w, event_redraw, term->width, term->height, 0);
        if (above != window_end(term) && !window_on_stack(term, above)) break;
        w = above;
    }
    term->delivery = delivery_idle;
}

void redraw_windows_below(ui_window *window) {
    terminal *term = window->term;
    // In a full redraw the lower windows are painted by that pass already.
    if (term->delivery > delivery_upper_redraw) return;
    // The call may come from inside an upper redraw, so the earlier state is put back rather than
    // idle.
    int previous = term->delivery;
    term->delivery = delivery_full_redraw;
    deliver_bottom_up(term, window, {event_redraw, term->width, term->height, 0});
    term->delivery = previous;
}

void redraw_one_window(ui_window *window) {
    send_event(window, event_redraw, window->term->width, window->term->height, 0);
}

// Blanks the cells and repaints the whole stack. The full redraw state turns nested calls of
// redraw_windows_below into no-ops and keeps paint_in_window from repainting upper windows.
void broadcast_screen_event(terminal *term, int kind) {
    blank_screen(term);
    term->delivery = delivery_full_redraw;
    deliver_bottom_up(term, nullptr, {kind, term->width, term->height, 0});
    term->delivery = delivery_idle;
}

namespace {

// Owned by the window through its data pointer and freed with it; done marks that the callback is
// already taken care of.
struct dismiss_data {
    void (*function)(void *data);
    void *data;
    bool done;
};

void dismiss_window_handler(ui_window *window, input_event *event, int forwarded) {
    dismiss_data *d = static_cast<dismiss_data *>(window->data);
    if (d->done) return;
    switch (event->kind) {
    case event_start:
    case event_redraw:
    case event_resize: {
        // The window paints nothing; it adopts the position of the one below, so a window stacked
        // on it and asking for its origin gets the same answer.
        int x, y;
        origin_of_window_below(window, &x, &y);
        place_window(window, x, y);
        break;
    }
    // Reached when something else removes the window, for example when the terminal closes; the
    // callback still runs.
    case event_close:
        d->function(d->data);
        break;
    default: {
        // Removing the window frees d: take what is needed first.
        d->done = true;
        void (*function)(void *) = d->function;
        void *data = d->data;
        terminal *term = window->term;
        ui_window *below = window->next;
        // This sends a close event back into this same handler, where done makes it return at
        // once, so the callback runs once, after the window is gone.
        remove_window(window);
        // The callback may change the stack, which is why the window below is looked up again
        // before the event is passed to it.
        function(data);
        if (below != window_end(term) && window_on_stack(term, below))
            below->handler(below, event, forwarded);
        break;
    }
    }
}

} // namespace

// Waits for the first event that is not a start, redraw or resize, then calls the function and
// lets the window below have the event too.
void push_dismiss_window(terminal *term, void (*function)(void *data), void *data) {
    dismiss_data *d = static_cast<dismiss_data *>(mem_alloc(sizeof(dismiss_data)));
    *d = {function, data, false};
    push_window(term, dismiss_window_handler, d);
}

// Profiles.

terminal_profile *default_terminal_profile(const char *name) {
    if (is_cygwin(name)) return &cygwin_profile;
    // The adapter is asked about once, at the first name other than cygwin, and the answer is kept
    // in the shared profile.
    if (!mono_checked) {
        mono_checked = true;
        if (has_mono_adapter()) other_profile.colour = false;
    }
    return &other_profile;
}

namespace {

// While the configuration files are read, every profile is in an index by name, so that a file of
// many terminal lines is read in linear time.
bool profiles_indexed = false;
hash_index profile_index;

bool same_profile_name(const void *profile, const void *name) {
    return compare_nocase(static_cast<const terminal_profile *>(profile)->name,
                          static_cast<const char *>(name)) == 0;
}

} // namespace

// Starts from an empty index, so that calling it twice does not enter profiles twice.
void start_profile_index() {
    drop_profile_index();
    profiles_indexed = true;
    for (terminal_profile *p = terminal_profiles.next; p != profile_end(); p = p->next)
        add_to_hash_index(&profile_index, hash_text(p->name, true), p);
}

void drop_profile_index() {
    profiles_indexed = false;
    clear_hash_index(&profile_index);
}

terminal_profile *find_or_add_terminal_profile(const char *name) {
    // The lookup uses the shortened name because that is what profiles store: a name of 40
    // characters is saved and found by its first 31.
    char cut[32];
    copy_bounded(cut, name, sizeof cut);
    if (profiles_indexed) {
        if (void *found = find_in_hash_index(&profile_index, hash_text(cut, true), same_profile_name, cut))
            return static_cast<terminal_profile *>(found);
    } else {
        for (terminal_profile *p = terminal_profiles.next; p != profile_end(); p = p->next)
            if (compare_nocase(p->name, cut) == 0) return p;
    }
    terminal_profile *p = static_cast<terminal_profile *>(mem_alloc(sizeof(terminal_profile)));
    *p = *default_terminal_profile(cut);
    // The structure copy above also brought the default's name and links, so all three are
    // overwritten here.
    std::memcpy(p->name, cut, sizeof cut);
    p->next = terminal_profiles.next;
    p->prev = profile_end();
    terminal_profiles.next->prev = p;
    terminal_profiles.next = p;
    if (profiles_indexed) add_to_hash_index(&profile_index, hash_text(p->name, true), p);
    // Terminals already open under this name switch to the new profile at once. They keep a
    // pointer, so settings the caller fills in later are seen too.
    relink_terminal_profiles();
    return p;
}

// Points each terminal at the listed profile with its name, ignoring case, or else at a built-in
// one. Old profile pointers are overwritten without being read, so it may run after profiles were
// freed.
void relink_terminal_profiles() {
    for (terminal *t = terminals.next; t != terminal_end(); t = t->next) {
        terminal_profile *found = nullptr;
        for (terminal_profile *p = terminal_profiles.next; p != profile_end() && !found; p = p->next)
            if (compare_nocase(p->name, t->name) == 0) found = p;
        t->profile = found ? found : default_terminal_profile(t->name);
    }
}

void release_terminal_profiles() {
    // The index holds pointers to the profiles, so it goes before they are freed.
    drop_profile_index();
    while (terminal_profiles.next != profile_end()) {
        terminal_profile *p = terminal_profiles.next;
        terminal_profiles.next = p->next;
        mem_free(p);
    }
    // The loop keeps just the next link up to date, so prev is repaired once the list is empty.
    terminal_profiles.prev = profile_end();
    relink_terminal_profiles();
}

// Programs and requests.

void close_program_pipe(void *data) {
    // The descriptor number itself travels in the data pointer; there is no block to free. The
    // handler reads nothing: the first readiness, data or end of file, closes the pipe.
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
    set_handlers(fd, nullptr, nullptr, nullptr);
    vpipe_close(fd);
}

// The request is a mode byte, the command and a file name, each text ending in a zero. For "ls"
// the command starts at 1 and the file name at 1 + 2 + 1 = 4.
void run_program_thread(void *data, int) {
    const char *request = static_cast<const char *>(data);
    int mode = static_cast<unsigned char>(request[0]);
    const char *command = request + 1;
    const char *file = command + std::strlen(command) + 1;
    // Mode 2 puts the program into a process group of its own, apart from signals sent to this
    // one's group.
    if (mode == 2) {
        int r;
        do r = setpgid(0, 0);
        while (r == -1 && errno == EINTR);
    }
    run_shell_command(command);
    // Runs after the command has returned; an empty name means there is nothing to delete.
    if (*file) delete_file(file);
}

int start_program_on_terminal(terminal *term, const char *command, const char *file_to_delete, int mode) {
    if (command && !*command) return -1;
    // Without a command, file_to_delete is not a file at all but the text of a terminal request,
    // which is applied directly.
    if (!command) {
        const char *request = file_to_delete ? file_to_delete : "";
        apply_terminal_request(reinterpret_cast<const unsigned char *>(request),
                               static_cast<int>(std::strlen(request)));
        return 0;
    }
    if (!file_to_delete) file_to_delete = "";
    // The console is already lent out, so the start fails; the file is still removed because no
    // program will run to do it.
    if (mode == 1 && input_side_suspended()) {
        if (*file_to_delete) delete_file(file_to_delete);
        return -1;
    }
    char *request = str_new();
    int length = 0;
    str_append_char(&request, &length, static_cast<unsigned char>(mode));
    str_append(&request, &length, command);
    str_append_char(&request, &length, 0);
    str_append(&request, &length, file_to_delete);
    str_append_char(&request, &length, 0);

    if (mode == 1) {
        // The console belongs to the program until it ends: it runs here, to its end, with the input
        // side stepped aside; resuming sends a resize, which repaints every window.
        suspend_input_side(term->input_fd);
        release_heap_hook();
        run_program_thread(request, -1);
        mem_free(request);
        // The reader is registered before resuming, so it is in place for the resize that follows.
        set_handlers(term->input_fd, read_terminal_events, nullptr, term);
        resume_input_side(term->input_fd);
        term->dirty = false;
        return 0;
    }
    release_heap_hook();
    int fd = run_into_pipe(run_program_thread, request);
    mem_free(request);
    if (fd < 0) return -1;
    // Watches the pipe so that its descriptor is released by close_program_pipe.
    set_handlers(fd, close_program_pipe, nullptr, reinterpret_cast<void *>(static_cast<std::intptr_t>(fd)));
    return 0;
}

// Packs the code as the first byte with the text behind it. The length is found with strlen
// further on, so a code of 0 would make the request empty.
void send_terminal_request(terminal *term, int code, const char *text) {
    char *request = str_new();
    int length = 0;
    str_append_char(&request, &length, static_cast<unsigned char>(code));
    str_append(&request, &length, text);
    start_program_on_terminal(term, nullptr, request, 0);
    mem_free(request);
}

// Takes ownership of title and frees it on each path, so it must be a writable block from the
// allocator.
void update_terminal_title(terminal *term, char *title) {
    // Cutting comes before stripping: if the cut splits a UTF-8 character, the leftover lead byte
    // is then dropped as malformed.
    if (std::strlen(title) > title_limit) title[title_limit] = 0;
    strip_control_characters(title, terminal_code_page(term) == utf8_codepage);
    // Compared after cleaning, so a title that differs just in removed bytes sends nothing.
    if (term->last_title && std::strcmp(term->last_title, title) == 0) {
        mem_free(title);
        return;
    }
    if (term->last_title) mem_free(term->last_title);
    // A separate copy is kept because title itself is freed below.
    term->last_title = mem_strdup(title);
    send_terminal_request(term, 1, title);
    mem_free(title);
}

// Passing null switches the hook off again.
void set_background_stopper(int (*stop)()) {
    registered_background_stopper = stop;
}

void set_terminal_signal_unwatcher(void (*unwatch)(terminal *term)) {
    registered_signal_unwatcher = unwatch;
}

void reset_terminals_for_tests() {
    drop_profile_index();
    // This only empties the list; the terminals in it are neither closed nor freed.
    terminals.next = terminals.prev = terminal_end();
    while (terminal_profiles.next != profile_end()) {
        terminal_profile *p = terminal_profiles.next;
        terminal_profiles.next = p->next;
        mem_free(p);
    }
    terminal_profiles.prev = profile_end();
    terminal_counter = 0;
    // Rebuilt because the adapter check may have cleared colour; resetting mono_checked makes the
    // next lookup ask again.
    cygwin_profile = builtin_profile("cygwin");
    other_profile = builtin_profile("");
    mono_checked = false;
}

} // namespace norvo
