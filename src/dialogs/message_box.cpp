// Message boxes and input dialogs built at run time, pointer lists, input histories (newest first,
// at most 4096 lines) and the field validators with their messages.
#include "dialogs/message_box.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "core/texts.h"
#include "dialogs/dialog_layout.h"

namespace norvo {

namespace {

// Builds dialog descriptions in memory from loosely typed argument lists, opens them, and supplies
// the functions their buttons and fields call. A confirming button runs the validators, stores the
// text in the history, calls the user's function, copies the data back and then removes the
// window; a failing validator opens a message box and keeps the dialog. Blocks that must live as
// long as a dialog travel with it in a pointer list. The only state shared across dialogs here is
// the pair of registered address checks.
constexpr int input_button_limit = 53687090;

[[noreturn]] void bad_arguments(const char *function) {
    internal_error("%s: arguments out of order", function);
}

bool is_text_field(const dialog_item_state &item) {
    return item.spec->kind == item_field || item.spec->kind == item_password;
}

// Buttons are passed over; the result is null for a dialog without a text or password field, and
// callers handle that.
dialog_item_state *first_field(dialog_state *dialog) {
    for (int i = 0; i < dialog->count; ++i)
        if (is_text_field(dialog->items[i])) return &dialog->items[i];
    return nullptr;
}

// Closes a confirmed dialog that has already been validated.
void finish_confirmed(dialog_state *dialog) {
    // The order matters: after_ok may rely on the copied values, and the dialog and its spec are
    // still read until the window is removed.
    copy_back_dialog_data(dialog);
    if (dialog->spec->after_ok) dialog->spec->after_ok(dialog->spec->after_ok_argument);
    remove_window(dialog->window);
}

// Returns 1 so that validators can pass it straight on as their failure result. The arguments
// after the alignment are the text, the null that ends the pieces, a null udata2, and one button
// given as caption, function and flags.
int refuse(dialog_state *dialog, const char *title, const char *text) {
    message_box(dialog->window->term, nullptr, title, 1, text, nullptr, nullptr, 1, text_cancel, nullptr, 3);
    return 1;
}

int check_integer(dialog_state *dialog, dialog_item_state *item, int base) {
    const char *text = item->buffer;
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, base);
    // strtol leaves end at the terminator for an empty text as well, so that case is tested on its
    // own. "12a" stops at the a and is refused.
    if (!*text || *end) return refuse(dialog, text_bad_number, text_number_expected_in_field);
    // The row's minimum and maximum are its group and value words.
    if (value < item->spec->group || value > item->spec->value)
        return refuse(dialog, text_bad_number, text_number_out_of_range);
    return 0;
}

// Needs no special case at either end, because the list is a ring through the head. The head
// itself must never be passed in, as the line is freed.
void unlink_line(input_history *history, input_history_line *line) {
    line->prev->next = line->next;
    line->next->prev = line->prev;
    mem_free(line->text);
    mem_free(line);
    --history->count;
}

} // namespace

// Pointer lists.

pointer_list *collect_pointer_array(void *const *pointers, int n) {
    // The result is never null: even without any pointers, the call below creates an empty list.
    pointer_list *list = nullptr;
    extend_pointer_array(&list, pointers, n);
    return list;
}

void extend_pointer_array(pointer_list **list, void *const *pointers, int n) {
    if (!*list) {
        *list = static_cast<pointer_list *>(mem_calloc(sizeof(pointer_list)));
        (*list)->pointers = nullptr;
    }
    int added = 0;
    while (added < n && pointers[added]) ++added;
    if (!added) return;
    pointer_list *l = *list;
    // Added in a wider type so that the sum cannot overflow before it is compared with the limit.
    if (static_cast<long long>(l->count) + added > pointer_list_limit) fatal_block_too_large();
    void **grown = l->pointers
                       ? mem_realloc_array<void *>(l->pointers, static_cast<std::size_t>(l->count + added))
                       : mem_alloc_array<void *>(static_cast<std::size_t>(added));
    std::memcpy(grown + l->count, pointers, static_cast<std::size_t>(added) * sizeof(void *));
    l->pointers = grown;
    l->count += added;
}

// The list owns what was added to it, so each pointer must be a separate heap block and appear
// only once.
void free_pointer_list(pointer_list *list) {
    if (!list) return;
    for (int i = 0; i < list->count; ++i) mem_free(list->pointers[i]);
    if (list->pointers) mem_free(list->pointers);
    mem_free(list);
}

// Message boxes.

void message_box_from_arguments(terminal *term, pointer_list *pointers, const char *title, int align,
                                const message_box_argument *arguments, int n) {
    using kind = message_box_argument::kind;
    int at = 0;
    int pieces = 0;
    // The pieces end at the first null. With two pieces and two buttons the layout is 2 pieces,
    // null, udata2, count and 2 x 3 button values, 11 arguments in all, with the first button at
    // index 5.
    while (at < n && arguments[at].what == kind::pointer && arguments[at].pointer) {
        ++pieces;
        ++at;
    }
    // The null after the pieces, udata2 and the button count.
    if (at + 3 > n || arguments[at].what != kind::pointer || arguments[at + 1].what != kind::pointer ||
        arguments[at + 2].what != kind::number)
        bad_arguments("message_box");
    void *udata2 = const_cast<void *>(arguments[at + 1].pointer);
    int buttons = arguments[at + 2].number;
    int first_button = at + 3;
    // The division bounds the count first, so 3 * buttons cannot overflow in the exact comparison
    // after it.
    if (buttons < 0 || buttons > (n - first_button) / 3 || first_button + 3 * buttons != n)
        bad_arguments("message_box");
    int shown = 0;
    for (int i = 0; i < buttons; ++i) {
        const message_box_argument *b = &arguments[first_button + 3 * i];
        // A null function arrives as a plain null pointer, so both forms are accepted.
        bool function_ok = b[1].what == kind::function || (b[1].what == kind::pointer && !b[1].pointer);
        if (b[0].what != kind::pointer || !function_ok || b[2].what != kind::number)
            bad_arguments("message_box");
        // A button with a null caption is left out, which lets callers make buttons optional; its
        // three arguments must still be there.
        if (b[0].pointer) ++shown;
    }
    void *extra = nullptr;
    // One block holds the spec, its button rows and the array of text pointers with its closing
    // null. Only the pointers are stored, so the texts have to last as long as the box.
    dialog_spec *spec = new_dialog_spec(
        shown, checked_array_size(static_cast<std::size_t>(pieces) + 1, sizeof(char *)), &extra);
    auto **texts = static_cast<const char **>(extra);
    for (int i = 0; i < pieces; ++i) texts[i] = static_cast<const char *>(arguments[i].pointer);
    texts[pieces] = nullptr;
    spec->title = title;
    spec->layout = lay_out_message_box;
    spec->udata = texts;
    spec->udata2 = udata2;
    spec->align = align;
    int row = 0;
    for (int i = 0; i < buttons; ++i) {
        const message_box_argument *b = &arguments[first_button + 3 * i];
        if (!b[0].pointer) continue;
        dialog_item_spec &item = spec->items[row++];
        item.kind = item_button;
        item.group = b[2].number;
        item.function = run_button_function;
        item.user.on_press = b[1].what == kind::function ? b[1].function : nullptr;
        item.label = static_cast<const char *>(b[0].pointer);
    }
    // The spec joins the caller's blocks, so a single list covers everything the dialog needs to
    // live.
    extend_pointer_list(&pointers, spec);
    open_dialog(term, spec, pointers);
}

int run_button_function(dialog_state *dialog, dialog_item_state *item) {
    // Fetched before the callback, so nothing is read through the dialog afterwards.
    ui_window *window = dialog->window;
    if (item->spec->user.on_press) item->spec->user.on_press(dialog->spec->udata2);
    remove_window(window);
    return 0;
}

// Input dialogs.

void open_input_dialog_from(terminal *term, pointer_list *pointers, const char *title, const char *label,
                            void *udata2, input_history *history, int capacity, const char *default_text,
                            int minimum, int maximum, dialog_item_function validator, int n,
                            const input_dialog_argument *buttons, int argument_count) {
    // Checked first, so that n * 2 and n + 1 below stay within an int.
    if (n < 0 || n >= input_button_limit) fatal_block_too_large();
    if (capacity < 0 || static_cast<std::size_t>(capacity) > largest_block) fatal_block_too_large();
    if (n * 2 != argument_count) bad_arguments("open_input_dialog");
    // Buttons come as pairs of caption and function; a pair with its halves swapped is stopped
    // here, before either is used.
    for (int i = 0; i < n; ++i)
        if (buttons[2 * i].what == 2 || buttons[2 * i + 1].what == 1) bad_arguments("open_input_dialog");
    // A field always has room for its terminating zero.
    if (capacity < 1) capacity = 1;
    void *extra = nullptr;
    dialog_spec *spec = new_dialog_spec(n + 1, static_cast<std::size_t>(capacity), &extra);
    char *buffer = static_cast<char *>(extra);
    // The field's buffer is the extra space of the spec's own block, and a default text longer
    // than the capacity is cut to fit.
    if (default_text) copy_bounded(buffer, default_text, static_cast<std::size_t>(capacity));
    spec->title = title;
    spec->layout = lay_out_input_dialog;
    spec->udata = const_cast<char *>(label);
    spec->udata2 = udata2;
    dialog_item_spec &field = spec->items[0];
    field.kind = item_field;
    // The limits travel in the group and value words, which the number validators read back.
    field.group = minimum;
    field.value = maximum;
    field.function = validator;
    field.history = history;
    field.data_length = capacity;
    field.data = buffer;
    for (int i = 0; i < n; ++i) {
        dialog_item_spec &item = spec->items[1 + i];
        // The last of several buttons is the cancelling one: it reacts to Escape and skips
        // validation. With three buttons the first also reacts to Enter, and the middle one
        // confirms without a key of its own. A single button always confirms.
        bool cancel = n > 1 && i == n - 1;
        item.kind = item_button;
        item.group = (i == 0 ? button_on_enter : 0) | (cancel ? button_on_escape : 0);
        item.function = cancel ? run_input_button : confirm_input_dialog;
        item.user.on_text = buttons[2 * i + 1].function;
        item.label = buttons[2 * i].caption;
    }
    extend_pointer_list(&pointers, spec);
    open_dialog(term, spec, pointers);
}

int confirm_input_dialog(dialog_state *dialog, dialog_item_state *item) {
    // Returning 1 leaves the dialog open so that the input can be corrected.
    if (validate_dialog_items(dialog)) return 1;
    dialog_item_state *field = first_field(dialog);
    if (field) remember_input(dialog->window->term, field->spec->history, field->buffer);
    // The function gets the field's live buffer, which is valid only during the call: the window
    // is removed right after.
    if (item->spec->user.on_text)
        item->spec->user.on_text(dialog->spec->udata2, field ? field->buffer : nullptr);
    finish_confirmed(dialog);
    return 0;
}

// Used for cancelling: the function still receives the current text, but nothing is validated,
// remembered or copied back.
int run_input_button(dialog_state *dialog, dialog_item_state *item) {
    ui_window *window = dialog->window;
    dialog_item_state *field = first_field(dialog);
    if (item->spec->user.on_text)
        item->spec->user.on_text(dialog->spec->udata2, field ? field->buffer : nullptr);
    remove_window(window);
    return 0;
}

void ignore_input(void *, char *) {}

int message_box_open(terminal *term, const char *title, bool (*match)(void *argument, void *udata2),
                     void *argument) {
    for (ui_window *w = top_window(term); !is_window_stack_end(term, w); w = w->next) {
        if (w->handler != dialog_window_handler || !w->data) continue;
        auto *dialog = static_cast<dialog_state *>(w->data);
        // The title is compared by address, so callers must pass the same pointer the box was
        // opened with. A null match accepts any box with that title.
        if (dialog->spec->layout != lay_out_message_box || dialog->spec->title != title) continue;
        if (!match || match(argument, dialog->spec->udata2)) return 1;
    }
    return 0;
}

// Histories.

void remember_input(terminal *term, input_history *history, const char *text) {
    if (!history || !text || !*text) return;
    input_history_line *head = &history->lines;
    // The head closes the ring and holds no text. A zeroed history has null links, so it is set up
    // on first use.
    if (!head->next) head->next = head->prev = head;
    char *stored;
    if (term) {
        // Lines are kept in UTF-8, so the same input from terminals with different code pages is
        // recognised as a duplicate.
        stored = convert_between_codepages(terminal_code_page(term), utf8_codepage, text, nullptr);
        for (input_history_line *line = head->next; line != head;) {
            // Saved first, because unlink_line frees the line.
            input_history_line *next = line->next;
            if (!std::strcmp(line->text, stored)) unlink_line(history, line);
            line = next;
        }
    } else {
        // Without a terminal the text is stored as given, with neither conversion nor the search
        // for duplicates.
        stored = mem_strdup(text);
    }
    auto *line = static_cast<input_history_line *>(mem_alloc(sizeof(input_history_line)));
    line->text = stored;
    line->next = head->next;
    line->prev = head;
    head->next->prev = line;
    head->next = line;
    ++history->count;
    // The oldest line sits just before the head. The new line was inserted after the head, so it
    // is the last to be dropped.
    while (history->count > input_history_limit) {
        if (head->prev == head) internal_error("history is empty");
        unlink_line(history, head->prev);
    }
}

void free_history_lines(input_history *history) {
    input_history_line *head = &history->lines;
    // A null link means the history was never used, so there is no ring to walk.
    if (!head->next) return;
    while (head->next != head) {
        input_history_line *line = head->next;
        head->next = line->next;
        mem_free(line->text);
        mem_free(line);
    }
    // The loop updates only head->next, so the back link still points at a freed line until this
    // restores an empty ring that can be used again.
    head->prev = head;
    history->count = 0;
}

// Validators.

int validate_number_field(dialog_state *dialog, dialog_item_state *item) {
    return check_integer(dialog, item, 10);
}

// strtol with base 16 also accepts a leading 0x. The limits are ordinary integers, so an entry of
// 1F is compared as 31.
int validate_hex_field(dialog_state *dialog, dialog_item_state *item) {
    return check_integer(dialog, item, 16);
}

int validate_fraction_field(dialog_state *dialog, dialog_item_state *item) {
    const char *text = item->buffer;
    char *end = nullptr;
    double value = std::strtod(text, &end);
    // strtod would also take signs, exponents, hex and names such as inf; the character set limits
    // input to digits and points. A second point, as in 1.2.3, is caught because strtod stops
    // there.
    if (!*text || *end || text[std::strspn(text, "0123456789.")] || *text == '.')
        return refuse(dialog, text_bad_number, text_number_expected_in_field);
    // The limits are in hundredths: with 50 and 1000, an entry of 2.5 counts as 250 and passes,
    // while 0.4 counts as 40 and is refused.
    int minimum = item->spec->group, maximum = item->spec->value;
    if (value < 0 || value > maximum || value * 100 < minimum || value * 100 > maximum)
        return refuse(dialog, text_bad_number, text_number_out_of_range);
    return 0;
}

int validate_nonblank_field(dialog_state *dialog, dialog_item_state *item) {
    for (const char *p = item->buffer; *p; ++p)
        if (static_cast<unsigned char>(*p) > 32) return 0;
    return refuse(dialog, text_bad_string, text_empty_string_not_allowed);
}

namespace {
int (*registered_ipv4_parser)(const char *, unsigned char[4]) = nullptr;
int (*registered_local_binder)(int, const char *) = nullptr;
} // namespace

void set_ip_field_checks(int (*parse_ipv4)(const char *text, unsigned char out[4]),
                         int (*bind_local)(int family, const char *address)) {
    // The parser returns 0 for a valid address. The binder returns a descriptor, which the
    // validator closes, or a negative value with errno set. A later call replaces both functions.
    registered_ipv4_parser = parse_ipv4;
    registered_local_binder = bind_local;
}

int validate_ip_field(dialog_state *dialog, dialog_item_state *item) {
    const char *text = item->buffer;
    // An empty field is accepted and means no address was given.
    if (!*text) return 0;
    unsigned char address[4];
    if (!registered_ipv4_parser || registered_ipv4_parser(text, address) != 0)
        return refuse(dialog, text_bad_ip_address, text_invalid_ip_address_syntax);
    int fd = registered_local_binder(AF_INET, text);
    if (fd >= 0) {
        // Closed once: on Linux the descriptor is gone even when close reports EINTR.
        close(fd);
        return 0;
    }
    // Saved at once, since the calls below may change errno.
    int error = errno;
    // A shortage of descriptors or memory says nothing about the address, so the input is
    // accepted.
    if (error == ENOBUFS || error == ENFILE || error == EMFILE || error == ENOMEM) return 0;
    char *shown = mem_strdup(text);
    char *reason = system_error_text(error);
    // The box keeps pointers to its pieces, so both strings go along in its list instead of being
    // freed here.
    pointer_list *list = collect_pointer_list(shown, reason);
    message_box(dialog->window->term, list, text_bad_ip_address, 1, text_unable_to_use_local_ip_address, " ",
                shown, ": ", reason, nullptr, nullptr, 1, text_cancel, nullptr, 3);
    return 1;
}

void init_dialog_toolkit() {}
void done_dialog_toolkit() {}

} // namespace norvo
