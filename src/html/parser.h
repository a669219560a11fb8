// The parse loop: one part of an HTML document (the whole body, or one table cell) turned into calls
// of the renderer's three sinks, with the stack of open elements, the element table with its line-break
// kinds and pairing rules, the element handlers, and the hiding of SCRIPT, STYLE and "display:none".
#pragma once

#include <initializer_list>
#include <string_view>

#include "html/parse_state.h"

namespace norvo {

using element_handler = void (*)(const char *attributes);

// Break kinds: 0 inline, 1 the element starts a line, 2 it is preceded by an empty line.
// Pairing: 0 closed by its end tag; 1 empty (not pushed, end tag ignored); 2 an open element of the same
// name is closed first; 3 list item: an open one of the same name in the current list is closed first.
struct element_row {
    const char *name; // upper case
    int name_length;
    element_handler handler; // null: the element only takes its break and pairing effects
    int break_kind;
    int pairing;
};

extern const element_row element_table[element_count];

// The row for a name (compared ignoring case) in the current context's move-to-front order, or -1.
int find_element(const char *name, int length);

// A copy of the top entry (shared texts, cleared name, attribute area and protection) placed on top.
element_state *push_element();
// Removes the entry wherever it stands and drops its texts.
void pop_element(element_state *entry);
// The bottom entry of a document, all fields zero; the stack must be empty.
element_state *push_root_element();
// Sets an entry's protection; the open-element counts follow barriers that come and go.
void set_element_protection(element_state *entry, int protection);

// Formats [start, end). The head text (a response head, or the head the pre-scan built) may be null.
void html_parse_loop(const char *start, const char *end, text_sink text, line_break_sink line_break,
                     special_sink special, format_part *part, const char *head);

// The closing function of TD, TH, DT and DD: the names form two groups separated by an empty name;
// an entry of the first group is closed with everything above it, one of the second closes what is
// above it and stays open.
void close_open_elements(int skip_top, std::initializer_list<std::string_view> names);

// 1 when the open-element counts and barrier records agree with the stack (for tests and the fuzzer).
int open_counts_consistent();

} // namespace norvo
