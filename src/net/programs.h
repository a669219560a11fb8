// Associations (content types opened with a program), extension rules (file extensions that mean a
// content type) and the programs for mailto, telnet, tn3270, mms and magnet URLs: the records and
// lists the configuration files fill, the built-in extension rules, the list editor's callbacks and
// edit dialogs, the query for a content type, and the building of a program's shell command.
#pragma once

#include "dialogs/list_editor.h"

namespace norvo {

struct session;
struct terminal;

struct association_entry {
    association_entry *next{};
    association_entry *prev{};
    unsigned char item_flags{};
    int depth{}; // -1 for the list head
    void *parent{};
    char *label{};
    char *content_types{};
    char *program{};
    int run_on_terminal{};
    int run_in_xwindow{};
    int block_terminal{};
    int ask_before_opening{};
    int accepts_http{};
    int accepts_ftp{};
    int system_id{};
};

struct extension_entry {
    extension_entry *next{};
    extension_entry *prev{};
    unsigned char item_flags{};
    int depth{};
    void *parent{};
    char *extensions{};
    char *content_type{};
};

struct program_entry {
    program_entry *next{};
    program_entry *prev{};
    char program[1024]{};
    int system_id{};
};

// The system id of this platform.
constexpr int this_system_id = 10;

extern association_entry association_list;
extern extension_entry extension_list;
extern program_entry mailto_programs, telnet_programs, tn3270_programs, mms_programs, magnet_programs;

// The record is copied; the caller keeps its own texts.
void store_association(const association_entry *record);
void store_extension(const extension_entry *record);
// Between the two calls the stores find existing records through an index instead of searching the
// lists (the configuration reader brackets each file with them); no other change to the lists may
// happen in between.
void start_type_list_index();
void drop_type_list_index();
void store_protocol_program(program_entry *list, const char *program, int system_id);
void add_builtin_extensions();
void free_type_lists();

// The program buffer of this system's entry (added with an empty text when there is none); the
// caller may edit it in place.
char *get_prog(program_entry *list);

// Copies of the association records for the content type (sharing the list's texts; the caller
// frees only the array, which is null when the count is 0), in list order.
int associations_for_type(terminal *term, const char *content_type, association_entry **matches);

// The shell command of a program text: every '%' replaced by the values, given as they are. Each
// value reaches the program as one argument whatever bytes it holds: outside quotes in quote_for_shell's
// form (plain when all URL-safe, else in single quotes), inside the program text's own single or
// double quotes escaped for them, and several values with blanks between (outside quotes: one word
// each). A program text without '%' is the command alone. Null when a value begins with '-', which the
// program would take as an option.
char *substitute_program_values(const char *program, const char *const *values, int count);

extern list_editor_spec assoc_list_spec, ext_list_spec;
void open_assoc_manager(terminal *term, session *ses);
void open_ext_manager(terminal *term, session *ses);

list_item *assoc_list_new(void *default_data);
void assoc_edit_dialog(dialog_state *list_dialog, list_item *item, list_edit_completion completion,
                       void *completion_data, int is_new);
void assoc_list_delete(list_item *item);
void assoc_list_copy(list_item *source, list_item *destination);
char *assoc_list_text(terminal *term, list_item *item, int short_form);
list_item *assoc_list_find(list_item *start, const char *text, int direction);

list_item *ext_list_new(void *default_data);
void ext_edit_dialog(dialog_state *list_dialog, list_item *item, list_edit_completion completion,
                     void *completion_data, int is_new);
void ext_list_delete(list_item *item);
void ext_list_copy(list_item *source, list_item *destination);
char *ext_list_text(terminal *term, list_item *item, int short_form);
list_item *ext_list_find(list_item *start, const char *text, int direction);

} // namespace norvo
