// What to do with a loaded object (show it, ask, hand it to a program, save it), and downloads: a
// fetch that goes on into a file on disk, split into continuation files when the file system refuses
// a larger one, with a window that shows its progress.
#pragma once

#include <cstdint>

#include "net/scheduler.h"

namespace norvo {

struct load_request;
struct session;
struct terminal;
struct ui_window;
struct association_entry;

// On the program-wide download list, newest first. Counters are 64-bit: files pass 2 GiB.
struct file_download {
    file_download *next, *prev;
    std::uint64_t id;
    char *url; // owned; follows redirects
    load_status status;
    int decode_at_end; // content-encoded: nothing is written until the end, then the decoded whole
    char *directory;   // owned: relative names are taken from here
    char *file_name;   // owned: the first file
    char *part_name;   // owned: the file being written
    std::int64_t written;
    std::int64_t part_start;
    int descriptor; // -1 when closed
    int redirects;
    int data_written;
    // Owned command run on the finished file (a temporary file, deleted by the program runner), the
    // delete marker (the file and its parts go when the download is aborted), or null for a plain
    // download.
    char *program;
    int program_flags;
    std::int64_t modification_time;
    int session_id;
    ui_window *window; // the open download window, or null
    int restarts;      // times the object changed under a resume and was fetched whole again
    std::uint64_t start_ms;
    std::uint64_t object_stamp; // the object's rewrite stamp when bytes were last written
};

// The marker of "Abort and delete file": never freed.
extern char download_delete_marker[1];

void decide_document_action(load_request *request, session *ses);
// The what-to-do step of open_usemap_url: once the map's document has arrived, the menu of the map
// named by the session's fragment opens and the load is cancelled.
void usemap_step(load_request *request, session *ses);
// 0 HTML, 1 plain text, -1 other; the type is returned (new text) when asked for.
int document_kind(load_request *request, char **type);

// A new temporary file for a program in TMPDIR (or /tmp): "norvo", six random characters and the
// extension of the proposed name, mode 0600, opened exclusively. The descriptor and the name (new),
// or -1 after the "Download error" box.
int make_temporary_file(session *ses, const char *url, const char *head, char **out_name);
void open_with_program(session *ses, const char *name, int mode);
void begin_download(session *ses, const char *name, int mode);
// Modes 0 new file, 1 overwrite, 2 continue. 0, or -1 after telling the user why.
int prepare_download_file(session *ses, const char *name, int mode, int *descriptor, char **part_name,
                          std::int64_t *written, std::int64_t *part_start);
// Mode bits: 2 exclusive, 4 continue (no truncation), 8 temporary (an existing file gives -2 silently).
// A file that starts empty (neither 4 nor 8) and whose target is absent or a regular file is written
// under a temporary name beside the target and put in place by finish_download_target, so that a
// program killed while writing never leaves a part of it under the target's name.
int open_download_target(const char *directory, session *ses, const char *name, int mode);
// Closes a descriptor of open_download_target: a file written beside its target is put in place
// (keep) or dropped. 0, or -1 with errno (the file could not be put in place: it is dropped).
int finish_download_target(int fd, bool keep);
bool is_download_replacement(int fd);
void download_status_handler(load_status *status, void *download);
int write_download_data(file_download *download, const unsigned char *bytes, std::int64_t length);
// Truncates the file to what was written and closes it with finish_download_target.
int close_download_file(file_download *download, bool keep = true);
void cancel_download(file_download *download);
void cancel_all_downloads();
int check_active_download(const char *name, const char *directory, int abort);
char *next_part_name(const char *name);
char *expand_home_path(const char *name);
char *substitute_file_name(const char *command, const char *name, int is_file);
session *session_of_download(file_download *download);
// Whether a download without a program to run at its end is going on.
bool any_plain_download();
int program_accepts_url(const char *url, const association_entry *association);
// Aborts the session's downloads that run a program (the session is going).
void abort_session_program_downloads(session *ses);

void open_download_window(terminal *term, file_download *download, session *ses);
// The download window's text, owned by the caller: the URL, then the progress or the state.
char *download_window_text(terminal *term, file_download *download);
char *download_percent_text(file_download *download, int pad);
char *format_duration_text(std::int64_t seconds);
// The download list, for tests.
file_download *first_download();
bool is_download_list_end(const file_download *download);

} // namespace norvo
