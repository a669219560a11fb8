// Document views: what one frame of a session shows, nested to any depth for framesets. A view holds
// its own load request and the formatted document of the request's object, which is locked while
// shown and otherwise kept in the session's cache.
#pragma once

#include <cstdint>

#include "core/event_loop.h"

namespace norvo {

struct format_options;
struct formatted_document;
struct load_request;
struct location;
struct session;
struct view_state;

// The attribute a cell of the highlighted entry had before the highlight; x and y -1 for a cell that
// was outside the view.
struct link_background_cell {
    int x, y;
    unsigned char attribute;
};

struct document_view {
    document_view *next, *prev; // among the parent's sub-views
    document_view *parent;      // null for the root view
    session *owner;             // null for the dump's view
    location *loc;
    view_state *vs;
    formatted_document *document;
    int width, height;
    int x, y; // position on the screen
    int last_drawn_column, last_drawn_line;
    link_background_cell *link_background; // owned
    int link_background_count;
    int depth;
    load_request *request;
    char *fragment;         // owned
    char *pending_fragment; // owned
    document_view *first_child, *last_child;
    int child_count;
    std::uint64_t last_update_time;
    std::uint64_t update_interval;
    int complete;
    int final_format;
    int active;
    int margin_width, margin_height;
    timer_handle refresh_timer;
    unsigned char scrolling;
    unsigned char field_edited;
    int frames_x, frames_y, frames_width, frames_height; // rectangle the sub-views were built for
};

// The sub-view at an index, or null.
document_view *child_view_at(document_view *view, int index);

document_view *create_document_view(session *ses, document_view *parent);
// Empties the view: sub-views freed, document back to the cache, request dropped, timers stopped.
// The view state stays until the view shows another location.
void release_document_view(document_view *view);
// Releases and frees a view with its view-state reference.
void free_document_view(document_view *view);
// The view shows the location and holds a reference of its view state.
void show_location(document_view *view, location *loc);

void format_view(document_view *view, int force);
formatted_document *request_formatting(document_view *view, load_request *request, const char *url,
                                       format_options *options, int *reused, int force);
void return_to_format_cache(document_view *view);
int format_cache_entry_valid(const formatted_document *document);
int view_request_upcall(load_request *request, void *view);
void reformat_view_tree(document_view *view);
void reload_view(document_view *view, int cache_mode);
void refresh_timer_fired(void *view);
int document_finished(const formatted_document *document);
int document_loading(const formatted_document *document);
// The document kind a view state gets from its request's object: 0 HTML, 1 plain text.
int request_document_kind(const load_request *request);

// The sessions' formatted-document caches: their shrinker and statistics.
int format_cache_shrink(int request);
unsigned long format_cache_statistics(int type);

} // namespace norvo
