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

// The program-wide list of sessions, most recently used first.
session *first_session();
bool is_session_list_end(const session *ses);
session *find_session(int id);
session *create_session(terminal *term, ui_window *window);
void move_session_to_front(session *ses);

location *alloc_location();
// Takes the node out of its list and frees it with its sublocations.
void free_location(location *loc);
location *copy_sublocations(session *ses, location *new_node, location *old_node, location *target);

void follow_url(session *ses, document_action action, const char *url, const char *target,
                document_view *base, int typed, int refresh);
void open_url(session *ses, const char *url);
void open_typed_url(session *ses, const char *text);
void open_url_top(session *ses, const char *url, document_view *base);
// Loads the document of a client-side image map (the URL after "MAP@"); its map's menu opens once
// it has arrived (usemap_step) and the document itself is not shown. The base URL resolves the
// areas' links, the target is their default target.
void open_usemap_url(session *ses, const char *url, document_view *base, const char *base_url,
                     const char *target);
// The action of an image-map menu row (a menu function: the item data is the row's map_area, the
// menu data the session): follows the area's URL into its target from the active frame.
void html_link_upcall(terminal *term, void *area, void *ses);
int session_request_upcall(load_request *request, void *ses);
void copy_location(session *ses, int document_kind, int refresh);
document_view *find_frame_target(session *ses, const char *name, document_view *base);
void go_history(session *ses, int steps);
void ses_go_backward(load_request *request, session *ses);
void reload_session(session *ses, int level);
int cancel_session_load(session *ses);
void show_load_error(session *ses, int state, const char *url);
void show_status_text(session *ses, const char *text);
// "999 B", "1.5 kB", "15 kB", "2.5 MB": a new string.
char *format_size_text(long long bytes);
void clear_session(session *ses);
void free_session(session *ses);
// The display form of the current location's URL into the buffer, or null without history.
char *copy_current_url(session *ses, char *buffer, int size);
// The title of the view's document into the buffer, or null when the view shows none.
char *copy_current_title(document_view *view, char *buffer, int size);
int active_frame_access(session *ses);
// The colour of empty view space and frame borders.
unsigned char session_default_attribute(const session *ses);
bool braille_terminal(const terminal *term);
// The attribute of the status and title lines.
unsigned char session_line_attribute(const session *ses);

void update_status_line(session *ses);
// Draws the status and title lines and sets the terminal's title.
void update_window_title(session *ses);

// The handler of every terminal's bottom window (window_request.cpp): creates the session on the
// start event and frees it on close.
void session_window_handler(ui_window *window, input_event *event, int forwarded);

} // namespace norvo
