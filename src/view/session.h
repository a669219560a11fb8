// Sessions: one per browser window, the bottom window of its terminal, with the history of visited
// locations and the tree of document views that shows the current one.
#pragma once

#include "console/terminal.h"
#include "core/options.h"

namespace norvo {

struct document_view;
struct formatted_document;
struct load_request;
struct view_state;

// One node of a history entry; an entry is a tree with one node per frame.
struct location {
    location *next, *prev; // in a history list, or among the parent's sublocations
    location *parent;
    char *frame_name; // owned
    char *url;        // owned
    char *referer;    // owned
    location *first_child, *last_child;
    view_state *vs; // one reference
    int id;
};

struct session;
using document_action = void (*)(load_request *request, session *ses);

struct session {
    session *next, *prev;
    location *history_first, *history_last; // newest first: the first is the current location
    location *forward_first, *forward_last; // nearest first
    terminal *term;
    ui_window *window;
    int id;
    char *status_text; // owned
    document_view *root;
    load_request *loading;
    document_action action;
    char *target_name; // owned
    document_view *base_view;
    char *window_target; // owned
    int refresh;
    int history_steps;
    char *fragment;          // owned
    html_option_values html; // the session's copy of the HTML options
    int count_typed;
    int typed_count;
    int cache_mode;
    load_request *pending;
    char *program; // owned
    int program_flags;
    int program_takes_url;
    char *url_to_save; // owned
    int url_to_save_access;
    char *search_text;      // owned
    char *last_search_text; // owned
    int search_direction;
    int exit_confirmed;
    formatted_document *cache_first, *cache_last; // newest first
    char *image_map_url;                          // owned
    char *image_map_target;                       // owned
    int braille_request;
};

// The colour of empty view space and frame borders.
unsigned char session_default_attribute(const session *ses);
bool braille_terminal(const terminal *term);
// The attribute of the status and title lines.
unsigned char session_line_attribute(const session *ses);

void update_status_line(session *ses);
// Draws the status and title lines and sets the terminal's title.
void update_window_title(session *ses);

void session_window_handler(ui_window *window, input_event *event, int forwarded);

} // namespace norvo
