// The state of one HTML parse: the element stack with the whole formatting state of every open
// element, the tokenizer's white-space and line-break bookkeeping, and the sinks the renderer gave.
// All of it lives in one html_context per document; current_html points at the one being formatted
// and is null outside a formatting run, so nothing of an earlier document can be reached later.
#pragma once

#include <cstdint>

namespace norvo {

struct charset_map;
struct form_context;
struct format_options;
struct format_part;
struct form_item;
struct frameset_layout;
struct shared_text;

// Callbacks of the renderer: a run of converted text, the end of a line, and special requests
// (anchors, form controls, the document's charset map, refresh, ...). The special sink's result is an
// int for most codes and the charset map for code 2.
using text_sink = void (*)(format_part *part, const char *bytes, int length);
using line_break_sink = void (*)(format_part *part);
using special_sink = std::intptr_t (*)(format_part *part, int code, void *data);

// Special codes sent by the parser.
enum special_code : int {
    special_anchor = 0,       // data: the name (NUL-terminated)
    special_form_item = 1,    // data: the form_item
    special_charset_map = 2,  // result: the document's charset map
    special_writing = 3,      // result: 1 when a document is written, 0 when measuring
    special_frameset = 4,     // data: a FRAMESET description
    special_frame = 5,        // data: a FRAME description
    special_script = 6,       // data: the script's URL or null; ignored
    special_clip = 8,         // data: an int, 1 clipping on, 0 off
    special_refresh = 9,      // data: a refresh_request
    special_base = 10,        // data: the base URL; ignored
    special_forced_break = 11 // no data
};

// Data of special code 9.
struct refresh_request {
    const char *url; // null: refresh the document itself
    int seconds;
};

// Text flags of an element.
constexpr int text_bold = 1;
constexpr int text_italic = 2;
constexpr int text_underline = 4;
constexpr int text_fixed = 8;
constexpr int text_frame_chars = 0x10; // runs go to the text sink unconverted
constexpr int text_inverted = 0x20;

// Alignments.
constexpr int align_left = 0;
constexpr int align_centre = 1;
constexpr int align_right = 2;
constexpr int align_justify = 3;
constexpr int align_pre = 4;
constexpr int align_pre_wrap = 5;

// Hidden states.
constexpr int shown = 0;
constexpr int hidden_content = 1;
constexpr int hidden_script = 2;
constexpr int hidden_style = 3;

// Protection of an entry.
constexpr int unprotected = 0;
constexpr int barrier = 1;    // implicit closing and end tags of elements below stop here
constexpr int unkillable = 2; // the base entry of a part

constexpr int element_count = 73;

// One entry of the element stack. The owned texts are shared with the entries copied from this one
// (push_element): never write into them; replace them with set_element_text.
struct element_state {
    element_state *next; // the enclosing (older) entry
    element_state *prev; // the inner entry
    int text_flags;
    int foreground; // 0xRRGGBB
    int background;
    int font_size;      // 1 to 7
    int baseline_shift; // 1 raised, -1 lowered
    shared_text *link_url;
    shared_text *link_target;
    shared_text *link_title;
    void *script_hook; // copied and released through no-op functions
    form_item *form;   // not owned
    int link_colour;
    shared_text *base_url;
    shared_text *base_target;
    shared_text *select_name;
    int select_flags;
    int alignment;
    int left_margin;
    int right_margin;
    int width;
    int list_depth;
    int item_counter;
    int definition_indent;
    int list_style;
    int page_background;
    int wrap;
    int hidden;
    const char *name; // into the document, not NUL-terminated
    int name_length;
    const char *attributes; // into the document
    int break_kind;
    // Write it through set_element_protection: the open-element counts depend on it.
    int protection;
    frameset_layout *frameset; // not owned

    // Bookkeeping of the parse loop: the row of element_table the entry was opened for (-1 for none),
    // and for a barrier the open-element counts of the entries below it, given back when it goes.
    int element_id;
    unsigned *counts_below;
};

struct html_context {
    const format_options *options;
    const charset_map *map; // from the document page to the output page; may be null

    // Tokenizer state.
    int pending_space; // -1 a leading space is dropped, 0 normal, 1 a space is owed
    int line_breaks_given;
    int line_column;
    int after_break_flag;

    // The part being parsed.
    text_sink text;
    line_break_sink line_break;
    special_sink special;
    format_part *part;
    const char *end;

    int table_depth;
    // Set when the document reached its bound of cells: every parse loop ends where it stands.
    int stopped;

    // The whole document the outermost loop was given: form controls and frames count offsets from
    // its start. The form context (FORM positions, the current form) is built on first use and freed
    // with the context.
    const char *document_start;
    const char *document_end;
    form_context *forms;

    // The element stack: a circular list whose sentinel is this entry; stack.next is the top.
    element_state stack;

    // Move-to-front order of the element table, most recently found first.
    unsigned char row_order[element_count];
    // Open entries per element row from the top down to the nearest barrier (that one included): a
    // walk for an element counted 0 here cannot find it.
    unsigned open_counts[element_count];

    // What the last start-tag lookahead found: tags starting in [from, stop) of a buffer ending at end
    // all look ahead to stop, with this result.
    const char *lookahead_from;
    const char *lookahead_stop;
    const char *lookahead_end;
    int lookahead_space;
};

// The context being formatted; null outside a formatting run.
extern html_context *current_html;

// Makes ctx the current context with an empty stack. The options must outlive the context.
void begin_html_context(html_context *ctx, const format_options *options, const charset_map *map);
// Frees every entry left on the stack and clears current_html when it is ctx.
void end_html_context(html_context *ctx);

// The innermost open entry; the sentinel when the stack is empty.
element_state *top_element();
element_state *stack_sentinel();

// The options of the current formatting, or an all-zero record outside one.
const format_options *current_format_options();

// Replaces an owned text of an entry, taking the reference given.
void set_element_text(shared_text **field, shared_text *text);

} // namespace norvo
