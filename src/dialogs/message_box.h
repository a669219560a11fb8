// Message boxes and one-field input dialogs built at run time, the pointer lists that free what a
// dialog owns when it closes, input histories, and the standard field validators. The variadic
// entry points are templates that check every argument's kind before a dialog is built.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "dialogs/dialog.h"

namespace norvo {

// What a dialog owns: freed pointer by pointer, then the list, when the dialog closes.
struct pointer_list {
    int count;
    void **pointers;
};

constexpr int pointer_list_limit = 0x1ffffffd;

// Both stop at the first null pointer, as the lists of a null-terminated call would.
pointer_list *collect_pointer_array(void *const *pointers, int n);
void extend_pointer_array(pointer_list **list, void *const *pointers, int n);
template <typename... P>
pointer_list *collect_pointer_list(P... pointers) {
    void *const array[] = {static_cast<void *>(pointers)..., nullptr};
    return collect_pointer_array(array, static_cast<int>(sizeof...(P)));
}
template <typename... P>
void extend_pointer_list(pointer_list **list, P... pointers) {
    void *const array[] = {static_cast<void *>(pointers)..., nullptr};
    extend_pointer_array(list, array, static_cast<int>(sizeof...(P)));
}
void free_pointer_list(pointer_list *list);

// One argument of message_box after its fixed ones: a text piece, udata2 or caption (pointer), a
// count or flags (number), or a button function.
struct message_box_argument {
    enum class kind { pointer, number, function };
    kind what;
    const void *pointer = nullptr;
    int number = 0;
    message_button_function function = nullptr;

    message_box_argument(std::nullptr_t) : what(kind::pointer) {}
    template <typename T>
    requires(!std::is_function_v<T>) message_box_argument(T *p) : what(kind::pointer), pointer(p) {}
    message_box_argument(int n) : what(kind::number), number(n) {}
    message_box_argument(message_button_function f) : what(kind::function), function(f) {}
};

void message_box_from_arguments(terminal *term, pointer_list *pointers, const char *title, int align,
                                const message_box_argument *arguments, int n);

// message_box(terminal, pointer list or null, title, align, text piece, ..., nullptr, udata2, n,
// then n times (caption, function or nullptr, flags)). A null caption leaves its button out; flags
// 1: Enter presses it, 2: Escape does. Arguments that do not follow this shape are an internal
// error.
template <typename... A>
void message_box(terminal *term, pointer_list *pointers, const char *title, int align, A... arguments) {
    const message_box_argument array[] = {message_box_argument(arguments)..., message_box_argument(nullptr)};
    message_box_from_arguments(term, pointers, title, align, array, static_cast<int>(sizeof...(A)));
}
int run_button_function(dialog_state *dialog, dialog_item_state *item);

struct input_dialog_button {
    const char *caption;
    input_button_function function;
};

// A caption or a function of open_input_dialog's button pairs.
struct input_dialog_argument {
    const char *caption = nullptr;
    input_button_function function = nullptr;
    int what; // 0 null, 1 caption, 2 function

    input_dialog_argument(std::nullptr_t) : what(0) {}
    input_dialog_argument(const char *c) : caption(c), what(1) {}
    input_dialog_argument(input_button_function f) : function(f), what(2) {}
};

void open_input_dialog_from(terminal *term, pointer_list *pointers, const char *title, const char *label,
                            void *udata2, input_history *history, int capacity, const char *default_text,
                            int minimum, int maximum, dialog_item_function validator, int n,
                            const input_dialog_argument *buttons, int argument_count);

// open_input_dialog(terminal, pointer list or null, title, label, udata2, history or null, capacity,
// default text or null, minimum, maximum, validator or null, n, then n times (caption, function)).
template <typename... B>
void open_input_dialog(terminal *term, pointer_list *pointers, const char *title, const char *label,
                       void *udata2, input_history *history, int capacity, const char *default_text,
                       int minimum, int maximum, dialog_item_function validator, int n, B... buttons) {
    static_assert(sizeof...(B) % 2 == 0, "buttons come as (caption, function) pairs");
    const input_dialog_argument array[] = {input_dialog_argument(buttons)..., input_dialog_argument(nullptr)};
    open_input_dialog_from(term, pointers, title, label, udata2, history, capacity, default_text, minimum,
                           maximum, validator, n, array, static_cast<int>(sizeof...(B)));
}
int confirm_input_dialog(dialog_state *dialog, dialog_item_state *item);
int run_input_button(dialog_state *dialog, dialog_item_state *item);
void ignore_input(void *udata2, char *text);

// 1 when a message box with this title (the same pointer) is open on the terminal and, given a
// match function, match(argument, the box's udata2) is true.
int message_box_open(terminal *term, const char *title, bool (*match)(void *argument, void *udata2),
                     void *argument);

// Histories. A line typed at a terminal is stored in UTF-8 and replaces equal older lines; lines
// from the history file (no terminal) are kept as they are.
void remember_input(terminal *term, input_history *history, const char *text);
void free_history_lines(input_history *history);

// Validators: 0 accepts, 1 refuses after showing why.
int validate_number_field(dialog_state *dialog, dialog_item_state *item);
int validate_hex_field(dialog_state *dialog, dialog_item_state *item);
int validate_fraction_field(dialog_state *dialog, dialog_item_state *item);
int validate_nonblank_field(dialog_state *dialog, dialog_item_state *item);
int validate_ip_field(dialog_state *dialog, dialog_item_state *item);
// Registered at start-up by the network layer: the parser of an IPv4 text (0 when valid) and the
// opener of a socket bound to a local address (a descriptor, or -1 with errno) that validate_ip_field
// uses. Unset, every address is refused as bad syntax.
void set_ip_field_checks(int (*parse_ipv4)(const char *text, unsigned char out[4]),
                         int (*bind_local)(int family, const char *address));

void init_dialog_toolkit();
void done_dialog_toolkit();

} // namespace norvo
