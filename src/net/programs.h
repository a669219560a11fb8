// Associations (content types opened with a program), extension rules (file extensions that mean a
// content type) and the programs for mailto, telnet, tn3270, mms and magnet URLs.
#pragma once

namespace norvo {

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

} // namespace norvo
