// Option tables: every setting of the program is one row that ties a variable (core/options.h) to its
// configuration name and command-line name, with the functions that parse and write its value. The
// command line (command_line.cpp) and the configuration files (config.cpp) share these rows.
#pragma once

#include "core/options.h"

namespace norvo {

struct option_entry;

// Command-line handler: the row, the cursor into the remaining arguments and their count; may consume
// arguments. Answers null to go on, or a message (an empty one stops without printing).
using option_command_handler = const char *(*)(const option_entry *row, char ***cursor, int *left);
// Configuration reader: the rest of the line after the name. Answers null or a message.
using option_reader = const char *(*)(const option_entry *row, const char *text);
// Configuration writer: appends the row's lines to a growable string.
using option_writer = void (*)(const option_entry *row, char **text, int *length);

struct option_entry {
    int present; // 0 ends a table
    option_command_handler command;
    option_reader reader;
    option_writer writer;
    int min; // lower bound; the mode of a dump row; 1 in a code-page row that refuses UTF-8
    int max; // upper bound; the buffer size of a text row
    void *variable;
    const char *config_name;
    const char *command_name; // without the leading '-'
};

// The two tables, each ended by a row with present 0, and the list that holds them in search order.
extern const option_entry main_options[];
extern const option_entry html_options_table[];
extern const option_entry *const option_tables[];

// Every variable of both tables back to its value at program start, for tests only.
void reset_options_for_tests();

} // namespace norvo
