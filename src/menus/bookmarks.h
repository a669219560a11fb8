// The user's bookmarks: one tree of folders and bookmarks, edited in the list editor's "Bookmark
// manager" window and kept in an HTML file of nested definition lists ("bookmark.htm"), written a
// moment after every change. A change made to the file by another program is merged, never lost.
#pragma once

#include "dialogs/list_editor.h"

namespace norvo {

struct session;
struct terminal;

// A folder or a bookmark; it begins with the list editor's item head. Both texts are owned, UTF-8 and
// never null; a folder's URL is empty.
struct bookmark_node {
    list_item head;
    char *title;
    char *url;
};

// The sentinel head of the tree, kept in display order (a folder is followed by everything in it).
extern list_item bookmark_list;
extern list_editor_spec bookmark_list_spec;

// What the bookmarks need of the configuration files (registered by the program at start-up).
struct bookmark_file_services {
    char **directory; // the configuration directory ending in '/', or null
    char *(*read_whole_file)(const char *path, int *error);
    int (*write_file_safely)(const char *path, const char *text, int sync);
};
void set_bookmark_file_services(const bookmark_file_services *services);

void bookmarks_startup();
void bookmarks_shutdown();
// The File menu's "Bookmarks" row and the document's 's' key.
void open_bookmark_manager(terminal *term, void *data, session *ses);
// The Miscellaneous options dialog, when its file name or code page differs from the options.
void change_bookmark_file(session *ses, const char *name, int codepage);

// Reading appends to the tree (callers free the old one first). The session only shows errors; without
// one they are silent. A file that exists but cannot be read is never replaced: writes are refused
// until it can be read or is gone.
void read_bookmarks(session *ses);
void write_bookmarks(session *ses);
void free_bookmark_tree();
// Links a new node at the end of the tree at that depth (its parent is the last node above it of
// smaller depth); the node takes over title and url, both heap texts.
bookmark_node *append_bookmark_node(char *title, char *url, int depth, bool folder);
// Whether a deferred save is waiting for its timer.
bool bookmark_save_pending();

// The file format, for the reader and writer and for tests. The text of the whole file for the tree
// in the code page given: titles escaped as HTML text, URLs as double-quoted attribute values (blanks
// at either end as "%20"), characters the page lacks as "&#N;".
char *bookmark_file_text(int page);
// Parses a UTF-8 file text and appends its entries to the tree, its top level at base_depth.
void parse_bookmark_text(const char *text, int base_depth);

} // namespace norvo
