// Document views: what one frame of a session shows, nested to any depth for framesets. A view holds
// its own load request and the formatted document of the request's object, which is locked while
// shown and otherwise kept in the session's cache.
#pragma once

#include <cstdint>

#include "core/event_loop.h"

namespace norvo {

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
};

// The sub-view at an index, or null.
document_view *child_view_at(document_view *view, int index);

} // namespace norvo
