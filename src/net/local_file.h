// file:// URLs: a regular file's bytes, an HTML page listing a directory, or the redirect that adds
// the "/" a directory URL lacks. All of it happens inside the connect handler, without descriptor
// handlers or timers; content types are found later from the file name.
#pragma once

#include <sys/stat.h>

namespace norvo {

struct net_connection;

void file_protocol_handler(net_connection *connection);

// One entry of a directory page: the type, size and date columns, and the entry's name; both owned.
struct dir_entry_pair {
    char *line_prefix;
    char *name;
};
// For qsort over dir_entry_pair: ".." first, then directories, then the rest, by name byte by byte.
int compare_dir_entries(const void *a, const void *b);

// The path a file URL names: after "file://", up to the POST part, with the "/" of "/X:" dropped
// (a DOS drive), percent-decoded (decoded NUL bytes dropped). Owned by the caller.
char *local_file_path(const char *url);

// The type, size and date columns of one directory entry, as the directory page writes them; the
// stat result is null when the entry could not be examined. Owned by the caller.
char *dir_entry_line_prefix(const struct stat *info, long long now);

} // namespace norvo
