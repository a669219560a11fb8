// What to do with a loaded object, and downloads to files.
#include "view/downloads.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "core/errors.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "data/text_ids.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"
#include "html/document.h"
#include "html/image_map.h"
#include "net/content_type.h"
#include "net/decompress.h"
#include "net/http_response.h"
#include "net/load_request.h"
#include "net/programs.h"
#include "net/scheduler.h"
#include "net/url.h"
#include "view/document_view.h"
#include "view/draw_view.h"
#include "view/help_dialogs.h"
#include "view/session.h"

namespace norvo {

// Only the address matters: a download whose program field points here has no command to run, and
// cancel_download deletes its files. Compare it by pointer. It is not heap memory, so it must not
// reach mem_free; cancel_download tests for it before freeing the program.
char download_delete_marker[1] = {0};

namespace {

// Sentinel of a circular doubly linked list. Its links are null until list_end has run once, which
// is why the functions that walk the list go through list_end first.
file_download download_head;
// Ids count up from 1 and are not handed out twice, so an id can still be looked up after its
// record was freed. A saved pointer could not, since its memory may already belong to another
// record.
std::uint64_t next_download_id = 1;

// The first call makes the empty list point at itself. After that the links stay non-null, because
// unlinking the last record joins the head to itself again.
file_download *list_end() {
    if (!download_head.next) download_head.next = download_head.prev = &download_head;
    return &download_head;
}

// Inserts directly behind the head, so walks meet the newest download first.
void link_download(file_download *d) {
    file_download *head = list_end();
    d->next = head->next;
    d->prev = head;
    head->next->prev = d;
    head->next = d;
}

std::uint64_t now_ms() {
    return interval_time_ms();
}

// Clearing the pointer makes a second call harmless and lets callers test the field for "not set".
void free_text(char **s) {
    if (*s) mem_free(*s);
    *s = nullptr;
}

// A name taken relative to the directory, with "~/" expanded: a new string.
char *path_in_directory(const char *directory, const char *name) {
    // expand_home_path already returns a new string, so an absolute name, or one without a
    // directory, goes back as it is. Otherwise "/home/u" and "a.txt" give "/home/u/a.txt", while
    // "/" gives "/a.txt" because the slash is added only when missing.
    char *expanded = expand_home_path(name);
    if (expanded[0] == '/' || !directory || !directory[0]) return expanded;
    char *text = str_new();
    int length = 0;
    str_append(&text, &length, directory);
    if (length && text[length - 1] != '/') str_append(&text, &length, "/");
    str_append(&text, &length, expanded);
    mem_free(expanded);
    return text;
}

// The box stays open after this call returns, so it gets its own copies of both strings, owned by
// its pointer list. Without a terminal there is nowhere to show anything and the error passes
// silently; callers may therefore hand in the result of download_terminal unchecked.
void show_download_error(terminal *term, text_id what, const char *name, const char *error_text) {
    if (!term) return;
    char *n = mem_strdup(name ? name : "");
    char *e = mem_strdup(error_text ? error_text : "");
    message_box(term, collect_pointer_list(n, e), text_download_error, 1, what, " ", n, ": ", e, nullptr,
                nullptr, 1, text_cancel, nullptr, 3);
}

// Null when no session is left to show messages in.
terminal *download_terminal(file_download *d) {
    session *ses = session_of_download(d);
    return ses ? ses->term : nullptr;
}

// Compares just the part of Content-Disposition before the first semicolon, without surrounding
// blanks and ignoring case: "Attachment ; filename=a.txt" is cut to "Attachment" and counts. A
// missing header or another word such as "inline" does not.
bool is_attachment(const char *head) {
    if (!head) return false;
    char *value = header_field_value(head, "Content-Disposition", nullptr);
    if (!value) return false;
    char *semicolon = std::strchr(value, ';');
    if (semicolon) *semicolon = 0;
    std::size_t n = std::strlen(value);
    while (n && (value[n - 1] == ' ' || value[n - 1] == '\t')) value[--n] = 0;
    const char *p = value;
    while (*p == ' ' || *p == '\t') ++p;
    bool result = !compare_nocase(p, "attachment");
    mem_free(value);
    return result;
}

// The question's record: found again through the session id, since the session may close while the
// box is open. Owned by the box's pointer list, with its strings.
constexpr int max_open_with_buttons = 8;
struct action_question {
    int session_id;
    // Set only when there are several programs to choose from. With one program the choice is kept
    // in the session by keep_association, and the count stays 0.
    int count;
    char *programs[max_open_with_buttons];
    int flags[max_open_with_buttons];
    // Worked out when the question is asked, while the association entries are still there: the
    // caller frees their array as soon as ask_what_to_do returns.
    int takes_url[max_open_with_buttons];
};

// The button handlers start here. Null means that the session has closed or its waiting request
// was already taken, and the press then does nothing.
session *question_session(void *data) {
    session *ses = find_session(static_cast<action_question *>(data)->session_id);
    return ses && ses->pending ? ses : nullptr;
}

// Takes the session so that it also fits as the cancel callback of ask_file_name in save_button.
void drop_pending(session *ses) {
    drop_load_request(&ses->pending);
}

void cancel_pending_button(void *data) {
    if (session *ses = question_session(data)) drop_pending(ses);
}

// For the box with a single program, which keep_association has already stored in the session.
// Name and mode go unused when a program is set.
void open_button(void *data) {
    if (session *ses = question_session(data)) open_with_program(ses, "", 0);
}

// A button function receives nothing but the shared data pointer, so the position of the chosen
// program is built into the function itself, with one instance for each possible button.
template <int I>
void open_with_button(void *data) {
    auto *q = static_cast<action_question *>(data);
    session *ses = question_session(data);
    if (!ses) return;
    // ask_what_to_do creates buttons for positions 0 to count - 1 only, so a larger index means
    // that the table and the record are out of step.
    if (I >= q->count) internal_error("This should not happen.\n");
    free_text(&ses->program);
    // Copied because the strings in the record are freed together with the box, while the session
    // needs the command longer.
    ses->program = mem_strdup(q->programs[I]);
    ses->program_flags = q->flags[I];
    ses->program_takes_url = q->takes_url[I];
    open_with_program(ses, "", 0);
}

// Indexed by the position of the association. Raising max_open_with_buttons needs further entries
// here, since the missing ones would be null.
constexpr message_button_function open_with_buttons[max_open_with_buttons] = {
    open_with_button<0>, open_with_button<1>, open_with_button<2>, open_with_button<3>,
    open_with_button<4>, open_with_button<5>, open_with_button<6>, open_with_button<7>};

void save_button(void *data) {
    session *ses = question_session(data);
    if (!ses) return;
    // With the program cleared, open_with_program takes its branch for saving when ask_file_name
    // calls it with the chosen name. A program left over from an earlier question would be started
    // instead.
    free_text(&ses->program);
    cached_object *o = ses->pending->data_object;
    ask_file_name(ses, ses->pending->current_url, o ? o->head : nullptr, open_with_program, drop_pending, 1);
}

// Reverses what decide_document_action did to the request: the reading limit is lifted, the
// request moves from pending back to loading, and the session's upcall, cleared there, is set
// again. The session's current load is cancelled first, because its slot is about to be
// overwritten.
void display_button(void *data) {
    session *ses = question_session(data);
    if (!ses) return;
    cancel_session_load(ses);
    release_status_reading(&ses->pending->status);
    ses->loading = ses->pending;
    ses->pending = nullptr;
    ses->loading->upcall = session_request_upcall;
    ses->loading->upcall_data = ses;
    // Kind 1 is what document_kind returns for plain text, so an object of another type is shown
    // as text.
    copy_location(ses, 1, 0);
}

// Stores the association where open_with_program looks for it. The request must already be in
// ses->pending, since its URL decides whether the program can be given the address instead of a
// file.
void keep_association(session *ses, const association_entry *a) {
    free_text(&ses->program);
    ses->program = mem_strdup(a->program ? a->program : "");
    ses->program_flags = a->block_terminal;
    ses->program_takes_url = program_accepts_url(ses->pending->current_url, a);
}

// Several programs get a button each, one program is started directly or after a question, and
// with none the choice is between saving and displaying. Saving is not offered in anonymous mode.
// Strings from the entries are copied, so the array stays with the caller.
void ask_what_to_do(session *ses, const char *type, association_entry *assocs, int n) {
    terminal *term = ses->term;
    auto *q = static_cast<action_question *>(mem_calloc(sizeof(action_question)));
    q->session_id = ses->id;
    // The record and the strings of the box are collected in one list, which is given to the box
    // and lives as long as it does.
    pointer_list *owned = collect_pointer_list(q);
    char *type_copy = mem_strdup(type);
    extend_pointer_list(&owned, type_copy);
    if (n > 1) {
        // Programs after the eighth are not offered: the record and the function table have room
        // for eight.
        if (n > max_open_with_buttons) n = max_open_with_buttons;
        q->count = n;
        // Text pieces, then udata2, the count and the buttons.
        // The arguments are filled in place: the record has no default.
        alignas(message_box_argument) unsigned char storage[64 * sizeof(message_box_argument)];
        auto *args = reinterpret_cast<message_box_argument *>(storage);
        // Eight programs need the most slots: 8 before the buttons, 8 * 3 for the programs and 9
        // for Save, Display and Cancel, 41 in all, so 64 are enough. Another fixed button takes
        // three more.
        for (int i = 0; i < 64; i++) new (&args[i]) message_box_argument(nullptr);
        int k = 0;
        args[k++] = text_content_type_is;
        args[k++] = " ";
        args[k++] = type_copy;
        args[k++] = ".\n";
        args[k++] = anonymous_mode ? text_do_you_want_to_open_or_display_this_file
                                   : text_do_you_want_to_open_save_or_display_this_file;
        args[k++] = nullptr;
        args[k++] = q;
        // The programs plus Save, Display and Cancel. Save is counted in anonymous mode as well,
        // where its caption is null but its three slots are still filled.
        args[k++] = n + 3;
        for (int i = 0; i < n; i++) {
            q->programs[i] = mem_strdup(assocs[i].program ? assocs[i].program : "");
            q->flags[i] = assocs[i].block_terminal;
            q->takes_url[i] = program_accepts_url(ses->pending->current_url, &assocs[i]);
            extend_pointer_list(&owned, q->programs[i]);
            // The translation is joined with the label into one new string, since a button takes a
            // single caption; the list frees it with the box.
            char *caption = str_new();
            int length = 0;
            str_append(&caption, &length, translate_text(text_open_with, term));
            str_append(&caption, &length, " ");
            str_append(&caption, &length, assocs[i].label ? assocs[i].label : "");
            extend_pointer_list(&owned, caption);
            args[k++] = caption;
            args[k++] = open_with_buttons[i];
            args[k++] = i == 0 ? 1 : 0;
        }
        args[k++] = anonymous_mode ? nullptr : text_save;
        args[k++] = save_button;
        args[k++] = 0;
        args[k++] = text_display;
        args[k++] = display_button;
        args[k++] = 0;
        args[k++] = text_cancel;
        args[k++] = cancel_pending_button;
        args[k++] = 2;
        message_box_from_arguments(term, owned, text_what_to_do, 1, args, k);
        return;
    }
    if (n == 1) {
        keep_association(ses, &assocs[0]);
        if (!assocs[0].ask_before_opening) {
            // No box is opened on this path, so nothing else would free the list with the record
            // and the copied type.
            free_pointer_list(owned);
            open_with_program(ses, "", 0);
            return;
        }
        char *label = mem_strdup(assocs[0].label ? assocs[0].label : "");
        extend_pointer_list(&owned, label);
        if (anonymous_mode)
            message_box(term, owned, text_what_to_do, 1, text_content_type_is, " ", type_copy, ".\n",
                        text_do_you_want_to_open_file_with, " ", label, ", ", text_save_it_or_display_it,
                        nullptr, q, 3, text_open, open_button, 1, text_display, display_button, 0,
                        text_cancel, cancel_pending_button, 2);
        else
            message_box(term, owned, text_what_to_do, 1, text_content_type_is, " ", type_copy, ".\n",
                        text_do_you_want_to_open_file_with, " ", label, ", ", text_save_it_or_display_it,
                        nullptr, q, 4, text_open, open_button, 1, text_save, save_button, 0, text_display,
                        display_button, 0, text_cancel, cancel_pending_button, 2);
        return;
    }
    if (anonymous_mode)
        message_box(term, owned, text_unknown_type, 1, text_content_type_is, " ", type_copy, ".\n",
                    text_do_you_want_to_save_or_display_this_file, nullptr, q, 2, text_display,
                    display_button, 1, text_cancel, cancel_pending_button, 2);
    else
        message_box(term, owned, text_unknown_type, 1, text_content_type_is, " ", type_copy, ".\n",
                    text_do_you_want_to_save_or_display_this_file, nullptr, q, 3, text_save, save_button, 1,
                    text_display, display_button, 0, text_cancel, cancel_pending_button, 2);
}

// A new record for a download of the session into the open descriptor.
file_download *new_download(session *ses, const char *url, const char *name, const char *part, int fd,
                            std::int64_t written, std::int64_t part_start) {
    // The record starts zeroed, and what is not set below relies on that: no window, no program,
    // no redirects or restarts counted, and nothing written by this fetch yet.
    auto *d = static_cast<file_download *>(mem_calloc(sizeof(file_download)));
    d->id = next_download_id++;
    d->url = mem_strdup(url);
    // Changes of the fetch reach download_status_handler with this record as data. The status is
    // linked to itself, meaning that it is in no connection's list yet.
    d->status.end_callback = download_status_handler;
    d->status.callback_data = d;
    d->status.next = d->status.prev = &d->status;
    // A copy of the terminal's directory at the start, so that later parts, deletion and file
    // times use the same place even if the terminal changes directory.
    d->directory = mem_strdup(ses->term->cwd);
    d->file_name = mem_strdup(name);
    // Without a part name the download is still in its first file. The walks over the parts end
    // where the two names are equal.
    d->part_name = mem_strdup(part ? part : name);
    d->descriptor = fd;
    // written counts bytes over all parts, and part_start is that count where the current part
    // begins. Their difference is the length of the current file.
    d->written = written;
    d->part_start = part_start;
    d->session_id = ses->id;
    d->start_ms = now_ms();
    link_download(d);
    return d;
}

// A temporary file for a program, with the extension of the proposed name: mode 0600 and a name
// nobody can guess (mkstemps), so that no other user can prepare or read it. -1 after telling why.
} // namespace

int make_temporary_file(session *ses, const char *url, const char *head, char **out_name) {
    char *proposed = download_name_of(url, head, 1);
    char extension[8] = {0};
    if (const char *dot = std::strrchr(proposed, '.')) {
        // At most the dot and three characters are kept: ".pdf" stays and ".html" becomes ".htm".
        // The buffer of 8 therefore has room for the closing zero.
        std::size_t n = strnlen(dot, 4);
        std::memcpy(extension, dot, n);
        extension[n] = 0;
        // The path is put into a command line later by substitute_file_name, and the extension
        // comes from the URL or the server's header. The dot is left out of the check.
        sanitize_for_shell(extension + 1);
    }
    mem_free(proposed);
    const char *directory = std::getenv("TMPDIR");
    if (!directory || !directory[0]) directory = "/tmp";
    char *path = str_new();
    int length = 0;
    str_append(&path, &length, directory);
    if (path[length - 1] != '/') str_append(&path, &length, "/");
    str_append(&path, &length, "norvoXXXXXX");
    str_append(&path, &length, extension);
    int fd;
    // The length of the extension tells mkstemps where the six X characters end. It replaces them
    // in path itself, so path holds the real name afterwards.
    do fd = mkstemps(path, static_cast<int>(std::strlen(extension)));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        mem_free(path);
        message_box(ses->term, nullptr, text_download_error, 1, text_could_not_create_temporary_file, nullptr,
                    nullptr, 1, text_cancel, nullptr, 3);
        return -1;
    }
    // mkstemps does not set this flag, and without it programs started later would inherit the
    // open file. The path then passes to the caller, who frees it.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    *out_name = path;
    return fd;
}

namespace {

// Deletes the file and every continuation part up to the current part.
void delete_download_files(file_download *d) {
    char *name = mem_strdup(d->file_name);
    // Steps through the names with next_part_name: from "a.iso" to "a.iso.part-3" it removes three
    // files. The name is compared after the deletion, so the current part goes too. The bound ends
    // the walk if counting on from the first name does not reach part_name.
    for (int i = 0; i < 100000; i++) {
        char *path = path_in_directory(d->directory, name);
        unlink(path);
        mem_free(path);
        if (!std::strcmp(name, d->part_name)) break;
        char *next = next_part_name(name);
        mem_free(name);
        name = next;
    }
    mem_free(name);
}

// Walks the parts as delete_download_files does and gives each the server's modification time, as
// both access and modification time. Failures are ignored, since the contents are complete without
// it.
void set_download_times(file_download *d) {
    char *name = mem_strdup(d->file_name);
    for (int i = 0; i < 100000; i++) {
        char *path = path_in_directory(d->directory, name);
        struct timeval times[2] = {};
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(d->modification_time);
        utimes(path, times);
        mem_free(path);
        if (!std::strcmp(name, d->part_name)) break;
        char *next = next_part_name(name);
        mem_free(name);
        name = next;
    }
    mem_free(name);
}

void redraw_download_window(file_download *d) {
    if (d->window) redraw_one_window(d->window);
}

// Compares numbers only, so it may be asked about a record that has been freed in the meantime, as
// open_with_program does.
file_download *find_download(std::uint64_t id) {
    for (file_download *d = list_end()->next; d != &download_head; d = d->next)
        if (d->id == id) return d;
    return nullptr;
}

// The file starts again at its first byte, keeping the fetch: the object's bytes were replaced
// (a resume that the server answered with the whole object) while nothing was taken from the
// connection yet. 0, or -1 after telling why.
int rewind_download_file(file_download *d) {
    if (std::strcmp(d->part_name, d->file_name)) {
        close_download_file(d);
        char *saved = d->file_name;
        // file_name is set to the second part for a moment, so that delete_download_files starts
        // there and spares the first file. The saved pointer must be put back before anything else
        // uses the record.
        d->file_name = next_part_name(saved);
        delete_download_files(d);
        mem_free(d->file_name);
        d->file_name = saved;
        free_text(&d->part_name);
        d->part_name = mem_strdup(d->file_name);
        char *path = path_in_directory(d->directory, d->file_name);
        do d->descriptor = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
        while (d->descriptor < 0 && errno == EINTR);
        // Saved before mem_free, which may change errno.
        int error = errno;
        mem_free(path);
        if (d->descriptor < 0) {
            show_download_error(download_terminal(d), text_could_not_create_file, d->file_name,
                                std::strerror(error));
            return -1;
        }
    }
    // Both steps are needed: truncating does not move the write position, and writing on from the
    // old one would leave a hole of zeros at the start.
    if (ftruncate(d->descriptor, 0) || lseek(d->descriptor, 0, SEEK_SET) < 0) {
        show_download_error(download_terminal(d), text_could_not_create_file, d->part_name,
                            std::strerror(errno));
        return -1;
    }
    // With data_written cleared, write_available does not rewind a second time before new bytes
    // have reached the file.
    d->written = d->part_start = 0;
    d->data_written = 0;
    return 0;
}

// Where a decoding download stands: decoded bytes before the download's written count are in the
// file already.
struct decoded_download_position {
    file_download *download;
    // Decoded bytes passed to the sink so far, counted from the start of the object.
    std::int64_t decoded;
};

// The sink of decode_content_to_sink: 0, or -1 after a write failure (shown already).
int write_decoded_bytes(void *data, const unsigned char *bytes, std::size_t length) {
    auto *position = static_cast<decoded_download_position *>(data);
    file_download *d = position->download;
    std::int64_t start = position->decoded;
    position->decoded += static_cast<std::int64_t>(length);
    if (position->decoded <= d->written) return 0;
    // Example: with 1000 bytes in the file and 800 decoded so far, a piece of 500 covers 800 to
    // 1300. The first 200 are skipped and 300 are written, after which written and decoded are
    // equal again.
    std::int64_t skip = d->written > start ? d->written - start : 0;
    return write_download_data(d, bytes + skip, static_cast<std::int64_t>(length) - skip) ? -1 : 0;
}

// Writes what the object holds from written onward without a gap. 0, or -1 (the caller cancels).
int write_available(file_download *d, cached_object *o) {
    // Bytes that the connection was allowed to drop are gone from the object's start, and new ones
    // after them do not count as appended: only bytes at offset 0 again mean a replaced object.
    if (d->data_written && o->rewrite_stamp != d->object_stamp && !d->decode_at_end) {
        cache_chunk *first = o->chunks.next;
        if (first != o->chunks.end() && first->offset == 0 && rewind_download_file(d)) return -1;
    }
    // Noted on each call, so that one replacement of the object is handled once.
    d->object_stamp = o->rewrite_stamp;
    bool progress = true;
    // Passes repeat until one writes nothing. With 40 bytes written and chunks covering 0 to 100
    // and 100 to 250, the first gives 60 bytes and the second 150. A chunk starting at 300 is left
    // alone until the gap before it is filled, because the file is written strictly in order.
    while (progress) {
        progress = false;
        for (cache_chunk *c = o->chunks.next; c != o->chunks.end(); c = c->next) {
            std::int64_t start = c->offset, end = start + c->used;
            if (start <= d->written && d->written < end) {
                auto skip = static_cast<std::size_t>(d->written - start);
                if (write_download_data(d, c->bytes() + skip, end - d->written)) return -1;
                progress = true;
            }
        }
    }
    return 0;
}

// The object changed under a resume: the file starts again and the whole object is fetched anew.
void restart_download(file_download *d) {
    // Without keeping: a file still being written beside its target is thrown away, and the target
    // stays as it was.
    close_download_file(d, false);
    char *first = mem_strdup(d->file_name);
    if (std::strcmp(d->part_name, d->file_name)) {
        // Parts after the first belong to the old object.
        char *saved = d->file_name;
        // The same exchange of names as in rewind_download_file: deletion begins at the second
        // part and leaves the first name alone.
        d->file_name = next_part_name(saved);
        delete_download_files(d);
        mem_free(d->file_name);
        d->file_name = saved;
    }
    free_text(&d->part_name);
    // The copy passes to the record here; the local pointer is used further down but must not be
    // freed.
    d->part_name = first;
    // Written beside the target again, as at the start.
    const int fd = open_download_target(d->directory, nullptr, first, 0);
    if (fd < 0) {
        show_download_error(download_terminal(d), text_could_not_create_file, first, std::strerror(errno));
        cancel_download(d);
        return;
    }
    d->descriptor = fd;
    d->written = d->part_start = 0;
    d->data_written = 0;
    // Counted so that download_status_handler gives up after three restarts if the object keeps
    // changing.
    d->restarts++;
    fetch_url(d->url, nullptr, &d->status, 0, 3, 1, 3, 0);
}

void abort_deferred(void *data) {
    cancel_download(static_cast<file_download *>(data));
}

void abort_and_delete_deferred(void *data) {
    auto *d = static_cast<file_download *>(data);
    // A program's command is left in place, since cancel_download deletes the files whenever the
    // field is set. The marker is needed only for a plain download, whose files would otherwise be
    // kept.
    if (!d->program) d->program = download_delete_marker;
    cancel_download(d);
}

int abort_download_button(dialog_state *dialog, dialog_item_state *) {
    // cancel_download removes the very window whose button is being handled and frees the record,
    // so it has to wait until the dialog code has returned.
    schedule_deferred_call(abort_deferred, dialog->spec->udata2);
    return 0;
}

int abort_and_delete_button(dialog_state *dialog, dialog_item_state *) {
    schedule_deferred_call(abort_and_delete_deferred, dialog->spec->udata2);
    return 0;
}

void download_window_closed(dialog_state *dialog) {
    // The window may be closed while the download goes on in the background. Clearing the pointer
    // keeps redraw_download_window and cancel_download away from a window that is gone.
    static_cast<file_download *>(dialog->spec->udata2)->window = nullptr;
}

char *size_text(std::int64_t n) {
    return format_size_text(n);
}

} // namespace

// Builds the URL line and then either the progress figures or, outside a transfer, the name of the
// state. The caller frees the string.
char *download_window_text(terminal *term, file_download *d) {
    char *text = str_new();
    int length = 0;
    char *shown = host_for_display(term, d->url, 0);
    str_append(&text, &length, shown ? shown : d->url);
    if (shown) mem_free(shown);
    str_append(&text, &length, "\n");
    // A negative state means that the fetch has ended; the progress record is not looked at then.
    transfer_progress *p = d->status.state >= 0 ? d->status.progress : nullptr;
    // Speeds count what the connection received since this download's fetch began, over the
    // progress record's own clock, as the status line does; the connection's start offset is no
    // base, since it moves on with every chunk stored.
    std::uint64_t elapsed = p ? p->elapsed_ms : 0;
    // Below 100 ms the count of 100 ms steps would be 0 and the rates would mean little, so the
    // state's text is shown instead.
    if (d->status.state == state_transferring && p && elapsed > 99) {
        str_append(&text, &length, translate_text(text_received, term));
        str_append(&text, &length, " ");
        char *s = size_text(d->written);
        str_append(&text, &length, s);
        mem_free(s);
        // -1 stands for an unknown size and leaves out both the "of" part and the estimate.
        std::int64_t size = p->size >= 0 ? p->size : -1;
        if (size >= 0) {
            str_append(&text, &length, " ");
            str_append(&text, &length, translate_text(text_size_of, term));
            str_append(&text, &length, " ");
            s = size_text(size);
            str_append(&text, &length, s);
            mem_free(s);
            str_append(&text, &length, " ");
        }
        str_append(&text, &length, "\n");
        std::int64_t received = p->position > 0 ? p->position : 0;
        std::int64_t hundredths = static_cast<std::int64_t>(elapsed / 100);
        // elapsed / 100 counts steps of 100 ms, hence the factor 10. With 50,000 bytes after 2500
        // ms that is 500,000 / 25, or 20,000 bytes per second.
        std::int64_t speed = hundredths ? received * 10 / hundredths : 0;
        // From 20 seconds on, the average is joined by the current speed, taken from the samples.
        bool long_transfer = elapsed > 19999;
        str_append(&text, &length, translate_text(long_transfer ? text_average_speed : text_speed, term));
        str_append(&text, &length, " ");
        s = size_text(speed);
        str_append(&text, &length, s);
        mem_free(s);
        str_append(&text, &length, "/s");
        if (long_transfer) {
            // The last ten seconds' samples.
            std::int64_t window = 0;
            for (auto sample : p->samples) window += sample;
            str_append(&text, &length, ", ");
            str_append(&text, &length, translate_text(text_current_speed, term));
            str_append(&text, &length, " ");
            s = size_text(window / 10);
            str_append(&text, &length, s);
            mem_free(s);
            str_append(&text, &length, "/s");
        }
        str_append(&text, &length, "\n");
        str_append(&text, &length, translate_text(text_elapsed_time, term));
        str_append(&text, &length, " ");
        s = format_duration_text(static_cast<std::int64_t>(elapsed / 1000));
        str_append(&text, &length, s);
        mem_free(s);
        if (size >= 0 && received > 0) {
            double rate = 1000.0 * static_cast<double>(received) / static_cast<double>(elapsed);
            // The rate uses what this fetch received, the rest uses what the file holds, and the
            // two differ for a resumed download. With 10,000,000 bytes in all, 4,000,000 in the
            // file and 1,000,000 received in 10 seconds, the rate is 100,000 and 60 seconds are
            // left.
            double left = static_cast<double>(size - d->written) / rate;
            // More bytes in the file than the announced size would give a negative time.
            if (left < 0) left = 0;
            str_append(&text, &length, ", ");
            str_append(&text, &length, translate_text(text_estimated_time, term));
            str_append(&text, &length, " ");
            s = format_duration_text(static_cast<std::int64_t>(left));
            str_append(&text, &length, s);
            mem_free(s);
        }
    } else {
        str_append(&text, &length, translate_text(state_text(d->status.state, term), term));
    }
    return text;
}

namespace {

// Lays the text out twice: first without a terminal, to find the width and the number of rows,
// then on the terminal once frame_dialog_content has placed the dialog. Rows added in the first
// pass must match those drawn in the second, or the frame does not fit its content.
void draw_download_window(dialog_state *dialog) {
    terminal *term = dialog->window->term;
    auto *d = static_cast<file_download *>(dialog->spec->udata2);
    bool braille = is_braille_terminal(term);
    char *text = download_window_text(term, d);
    transfer_progress *p = d->status.state >= 0 ? d->status.progress : nullptr;
    // Only a size above 0 gives a bar, so the division by size further down cannot meet a zero.
    std::int64_t size = p && d->status.state == state_transferring && p->size > 0 ? p->size : -1;
    dialog_item_state *buttons = dialog->items;
    int n = dialog->count;
    int line = 0, word = 0;
    measure_text_and_buttons(term, text, buttons, n, &line, &word);
    // Nine tenths of the terminal less the margins of 6 on both sides: 80 columns give 72 - 12 =
    // 60. The longest word may widen this, but except on a braille terminal not beyond 80 - 12 =
    // 68.
    int width = term->width * 9 / 10 - 12;
    if (width < word) width = word;
    if (!braille && width > term->width - 12) width = term->width - 12;
    if (size >= 0 && width < 20) width = 20;
    // Without a bar the dialog need not be wider than its longest line; with one it has at least
    // 20 columns.
    if (size < 0 && width > line) width = line;
    if (width < 1) width = 1;
    int row = 0, widest = 0;
    wrap_dialog_text(dialog, nullptr, text, 0, &row, width, &widest, 0, 0);
    if (size >= 0) {
        if (widest < width) widest = width;
        // Room for the blank row and the bar, which the drawing pass steps over in the same way.
        row += 2;
    }
    ++row;
    place_button_rows(dialog, nullptr, buttons, n, 0, &row, widest, &widest, 1);
    frame_dialog_content(dialog, term, widest, row);
    row = dialog->y + 3;
    unsigned char attribute = braille ? 7 : 56;
    wrap_dialog_text(dialog, term, text, dialog->x + 6, &row, widest, nullptr, attribute, 0);
    if (size >= 0) {
        ++row;
        // Leaves space for the brackets and the percentage. A width of 60 gives 54 cells, the
        // closing bracket at offset 55 and the percentage from offset 58.
        int cells = widest - 6;
        if (braille && cells > 33) cells = 33;
        if (cells < 1) cells = 1;
        // Multiplied before dividing, in 64 bits: 54 cells with 250 of 1000 bytes give 13. The
        // limits below catch a count outside the announced size, which would draw over the closing
        // bracket.
        std::int64_t filled = static_cast<std::int64_t>(cells) * d->written / size;
        if (filled < 0) filled = 0;
        if (filled > cells) filled = cells;
        int x = dialog->x + 6;
        put_text_cells(term, x, row, 1, "[", attribute);
        // The filled part is shown by characters on a braille terminal and by a different
        // attribute elsewhere.
        if (braille) {
            for (int i = 0; i < cells; i++) put_cell(term, x + 1 + i, row, i < filled ? '*' : ' ', attribute);
        } else {
            fill_cells(term, x + 1, row, cells, 1, ' ', attribute);
            if (filled) fill_cells(term, x + 1, row, static_cast<int>(filled), 1, ' ', 7);
        }
        put_text_cells(term, x + 1 + cells, row, 1, "]", attribute);
        char *percent = download_percent_text(d, 1);
        put_text_cells(term, x + cells + 4, row, static_cast<int>(std::strlen(percent)), percent,
                       braille ? 7 : 0x38);
        mem_free(percent);
        ++row;
    }
    ++row;
    place_button_rows(dialog, term, buttons, n, dialog->x + 6, &row, widest, nullptr, 1);
    mem_free(text);
}

} // namespace

// With no downloads this is the list's head and not null, so callers test it with
// is_download_list_end.
file_download *first_download() {
    return list_end()->next;
}

bool is_download_list_end(const file_download *d) {
    return d == &download_head;
}

// Returns 0 for HTML, 1 for plain text and -1 for other types. A missing or empty type counts as
// HTML, and a request without an object as plain text. When type is given, the caller owns the
// string and it may be null.
int document_kind(load_request *request, char **type) {
    if (type) *type = nullptr;
    cached_object *o = request ? request->data_object : nullptr;
    if (!o) return 1;
    char *t = content_type_of(o->head, request->current_url);
    int kind = -1;
    if (!t || !t[0] || mime_is_html(t))
        kind = 0;
    else if (!compare_nocase(t, "text/plain") || !compare_nocase(t, "file/txt"))
        kind = 1;
    if (type)
        *type = t;
    else
        mem_free(t);
    return kind;
}

// Displays what can be displayed at once and otherwise parks the request in ses->pending and asks.
// An attachment goes to the question even if its type could be shown.
void decide_document_action(load_request *request, session *ses) {
    char *type = nullptr;
    int kind = document_kind(request, &type);
    cached_object *o = request->data_object;
    const char *head = o ? o->head : nullptr;
    const bool attachment = is_attachment(head);
    if (!attachment && kind >= 0) {
        if (type) mem_free(type);
        copy_location(ses, kind, ses->refresh);
        return;
    }
    association_entry *assocs = nullptr;
    int n = associations_for_type(ses->term, type ? type : "", &assocs);
    // Text types without a program, such as "text/css", are shown as plain text. The length test
    // makes sure that there are four characters to compare.
    if (!n && !attachment && type && std::strlen(type) > 3 && !differs_nocase_n(type, "text", 4)) {
        mem_free(type);
        copy_location(ses, 1, ses->refresh);
        return;
    }
    // A question is already waiting for its answer, and a session has one slot for it. The new
    // load is cancelled and the older question stays.
    if (ses->pending) {
        if (assocs) mem_free(assocs);
        if (type) mem_free(type);
        cancel_session_load(ses);
        return;
    }
    // From here the request belongs to the question. Clearing its upcall keeps the session from
    // being told about it as its current load, and moving it out of ses->loading must come before
    // cancel_session_load, which would otherwise end it.
    ses->pending = ses->loading;
    ses->loading = nullptr;
    ses->pending->upcall = nullptr;
    // The fetch goes on while the question waits, but only up to a bound.
    hold_status_reading(&ses->pending->status);
    cancel_session_load(ses);
    // No program is known for the declared type, so the extension of the file name in the headers
    // gets a try. The text shown in the question still names the declared type.
    if (!n)
        if (char *name = filename_from_headers(head)) {
            if (char *guessed = type_from_extension(name)) {
                n = associations_for_type(ses->term, guessed, &assocs);
                mem_free(guessed);
            }
            mem_free(name);
        }
    // A command kept from an earlier question must not decide what open_with_program does for this
    // one.
    free_text(&ses->program);
    ask_what_to_do(ses, type && type[0] ? type : "unknown", assocs, n);
    if (assocs) mem_free(assocs);
    if (type) mem_free(type);
}

int program_accepts_url(const char *url, const association_entry *a) {
    if (only_proxies || !url) return 0;
    if (a->accepts_http && !differs_nocase_n(url, "http://", 7)) return 1;
    if (a->accepts_ftp && !differs_nocase_n(url, "ftp://", 6)) return 1;
    return 0;
}

// Carries out the answer to the question in one of three ways: the program gets the URL, the
// program gets a temporary file once it is complete, or the object is saved under the given name.
// Without a waiting request it does nothing.
void open_with_program(session *ses, const char *name, int mode) {
    load_request *r = ses->pending;
    if (!r) return;
    cached_object *o = r->data_object;
    int fd = -1;
    char *file = nullptr;
    char *part = nullptr;
    std::int64_t written = 0, part_start = 0;
    if (ses->program) {
        const char *url = r->current_url;
        // The address is handed over only while the request is not finished and the URL passes the
        // character checks. Otherwise the program gets a file from the data already being fetched.
        if (ses->program_takes_url && r->state != request_done && !std::strchr(url, 0x01) &&
            verify_url_chars(url)) {
            if (char *command = substitute_file_name(ses->program, url, 0)) {
                start_program_on_terminal(ses->term, command, nullptr, ses->program_flags ? 1 : 0);
                mem_free(command);
            }
            drop_pending(ses);
            stop_background_connections();
            return;
        }
        fd = make_temporary_file(ses, url, o ? o->head : nullptr, &file);
        if (fd < 0) {
            drop_pending(ses);
            return;
        }
    } else {
        if (prepare_download_file(ses, name, mode, &fd, &part, &written, &part_start) < 0) {
            drop_pending(ses);
            return;
        }
        file = mem_strdup(name);
    }
    file_download *d = new_download(ses, r->current_url, file, part, fd, written, part_start);
    if (ses->program) {
        // The command is completed now but started by download_status_handler once the file is
        // whole. If it cannot be built, the marker takes its place, so nothing is started and the
        // temporary file is removed at the end.
        d->program = substitute_file_name(ses->program, file, 1);
        if (!d->program) d->program = download_delete_marker;
        d->program_flags = ses->program_flags;
    }
    d->status.state = state_waiting;
    mem_free(file);
    if (part) mem_free(part);
    open_download_window(ses->term, d, ses);
    // The fetch already running goes on into the file. When it has ended, the handler runs at once
    // and may free the record; otherwise the bytes that arrived so far are written now, so that the
    // connection may drop them and a resume after a cut continues from the file.
    const std::uint64_t id = d->id;
    unref_load_request(&ses->pending, &d->status, 0);
    if (file_download *still = find_download(id))
        if (still->status.state >= 0) download_status_handler(&still->status, still);
}

// Downloads the URL stored in the session with a fetch of its own, while open_with_program goes on
// with one that is already running.
void begin_download(session *ses, const char *name, int mode) {
    if (!ses->url_to_save) return;
    char *url = mem_strdup(ses->url_to_save);
    // The fragment names a place inside the document and is no part of what is requested.
    if (char *hash = std::strchr(url, '#')) *hash = 0;
    int fd = -1;
    char *part = nullptr;
    std::int64_t written = 0, part_start = 0;
    if (prepare_download_file(ses, name, mode, &fd, &part, &written, &part_start) < 0) {
        mem_free(url);
        return;
    }
    file_download *d = new_download(ses, url, name, part, fd, written, part_start);
    mem_free(part);
    mem_free(url);
    d->status.state = state_waiting;
    std::uint64_t id = d->id;
    open_download_window(ses->term, d, ses);
    // written is above 0 when existing files are continued; the fetch is then asked to go on from
    // there.
    fetch_url(d->url, nullptr, &d->status, 0, 1, 1, ses->url_to_save_access, written);
    (void)id;
}

int prepare_download_file(session *ses, const char *name, int mode, int *descriptor, char **part_name,
                          std::int64_t *written, std::int64_t *part_start) {
    const char *directory = ses->term->cwd;
    // Another download writing to the same name is cancelled first, so that two records do not
    // write one file.
    check_active_download(name, directory, 1);
    // Mode 0 demands a new name, mode 2 continues an existing file, and other values replace what
    // is there. The results are the mode bits of open_download_target.
    int bits = mode == 0 ? 2 : mode == 2 ? 4 : 0;
    int fd = open_download_target(directory, ses, name, bits);
    if (fd < 0) return -1;
    *written = *part_start = 0;
    *part_name = mem_strdup(name);
    *descriptor = fd;
    if (mode != 2) return 0;
    // Finds the end of a sequence of parts by adding up their sizes. With "a" of 1000 bytes,
    // "a.part-2" of 300 and no third part, written is 1300, part_start is 1000 and the descriptor
    // stands at the end of the second file.
    for (;;) {
        struct stat st;
        // A device or a FIFO has no length to continue from, so the counts stay as they are.
        if (fstat(fd, &st) || !S_ISREG(st.st_mode)) return 0;
        // Gives the size and at the same time leaves the position where the next byte belongs.
        off_t end = lseek(fd, 0, SEEK_END);
        if (end < 0) {
            show_download_error(ses->term, text_error_calling_lseek_on_file, *part_name,
                                std::strerror(errno));
            close(fd);
            free_text(part_name);
            return -1;
        }
        // Tested before the addition, since overflow of a signed number is undefined.
        if (*written > INT64_MAX - end) {
            char *n = mem_strdup(name);
            char *p = mem_strdup(*part_name);
            message_box(ses->term, collect_pointer_list(n, p), text_download_error, 1,
                        text_too_large_file_sequence, " ", n, " - ", p, nullptr, nullptr, 1, text_cancel,
                        nullptr, 3);
            close(fd);
            free_text(part_name);
            return -1;
        }
        *written += end;
        char *next = next_part_name(*part_name);
        char *path = path_in_directory(directory, next);
        struct stat next_st;
        bool exists = !stat(path, &next_st) && S_ISREG(next_st.st_mode);
        mem_free(path);
        if (!exists) {
            mem_free(next);
            *descriptor = fd;
            return 0;
        }
        close(fd);
        *part_start = *written;
        fd = open_download_target(directory, ses, next, 4);
        mem_free(*part_name);
        *part_name = next;
        if (fd < 0) {
            // The name is freed and set to null, so that callers have nothing to release after a
            // failure.
            free_text(part_name);
            return -1;
        }
        *descriptor = fd;
    }
}

namespace {

// A file written whole under a temporary name beside its target and put in place only once it is
// complete, so that a program killed while writing leaves the old file (or none) and never part of
// the new one. Keyed by the descriptor the writer holds; the paths are owned.
struct replacement {
    replacement *next;
    int descriptor;
    char *target, *temporary;
    bool exclusive; // the target must not exist (a name answered as new)
};
// Files being written beside their targets. open_replacement adds an entry and
// finish_download_target removes it, so a descriptor found here must not be closed any other way.
replacement *replacements = nullptr;

// The temporary name: ".NAME.norvo" and a number, beside the target.
char *replacement_name(const char *target, int n) {
    // "/d/a.zip" with 0 gives "/d/.a.zip.norvo0". The same directory keeps both names on one file
    // system, which rename needs.
    const char *slash = std::strrchr(target, '/');
    const std::size_t directory = slash ? static_cast<std::size_t>(slash + 1 - target) : 0;
    char *name = str_new();
    int length = 0;
    str_append_bytes(&name, &length, target, static_cast<int>(directory));
    str_append(&name, &length, ".");
    str_append(&name, &length, target + directory);
    str_append(&name, &length, ".norvo");
    str_append_number(&name, &length, n);
    return name;
}

// A temporary file that a killed writer left: a regular file of ours that no writer holds locked.
bool is_stale_replacement(const char *name) {
    int fd;
    // O_NONBLOCK keeps a FIFO of that name from blocking the open, and O_NOFOLLOW refuses a
    // symbolic link.
    do fd = open(name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    // The lock attempt comes last and fails at once if a running writer holds the file. A lock
    // obtained here goes away with the close below; it only serves as the test.
    const bool stale = !fstat(fd, &st) && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
                       !flock(fd, LOCK_EX | LOCK_NB);
    close(fd);
    return stale;
}

// A descriptor on a new temporary file for the target, registered, or -1 with errno; a target that
// exists and is not a regular file (a device, a FIFO, a symbolic link) gets -2: it is written in place.
int open_replacement(const char *target, bool exclusive) {
    struct stat st;
    // lstat looks at a symbolic link itself, so a link is reported as not regular and is written
    // through in place rather than replaced by a file.
    const bool exists = !lstat(target, &st);
    if (exists && !S_ISREG(st.st_mode)) return -2;
    if (!exists && errno != ENOENT) return -2;
    if (exists && exclusive) {
        errno = EEXIST;
        return -1;
    }
    // Tries the numbers in turn, passing over names that are in use. Errors other than an existing
    // name end the search, since another number would not help.
    for (int n = 0; n < 1000; ++n) {
        char *temporary = replacement_name(target, n);
        int fd;
        do fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        // One left by a writer that was killed is taken over: every writer holds its file locked.
        if (fd < 0 && errno == EEXIST && is_stale_replacement(temporary) && !unlink(temporary)) do
                fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
            while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            int r;
            // Marks the file as in use for is_stale_replacement in other processes. The system
            // drops the lock when the writer ends, however it ends.
            do r = flock(fd, LOCK_EX);
            while (r && errno == EINTR);
        }
        if (fd < 0) {
            const int error = errno;
            mem_free(temporary);
            if (error == EEXIST) continue;
            errno = error;
            return -1;
        }
        // The replaced file keeps its permission bits.
        if (exists) (void)fchmod(fd, st.st_mode & 07777);
        // The record takes over the temporary name, which is therefore not freed here.
        auto *r = static_cast<replacement *>(mem_alloc(sizeof(replacement)));
        *r = {.next = replacements,
              .descriptor = fd,
              .target = mem_strdup(target),
              .temporary = temporary,
              .exclusive = exclusive};
        replacements = r;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

// Bit 2 demands a name that does not exist, bit 4 keeps the contents of an existing file, and bit
// 8 writes in place and answers an existing name with -2 and no message. Without a session the
// caller has to report the failure itself.
int open_download_target(const char *directory, session *ses, const char *name, int mode) {
    char *path = path_in_directory(directory, name);
    int fd = -2;
    // A file that starts empty is written beside its target and put in place when complete; a file
    // that is continued grows where it is, and temporary files for programs are made exclusively.
    if (!(mode & 4) && !(mode & 8)) fd = open_replacement(path, mode & 2);
    // Reached when the file is to be written in place: it is continued, made for bit 8, or its
    // target is not a regular file.
    if (fd == -2) {
        int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
        if (!(mode & 4)) flags |= O_TRUNC;
        if (mode & 2) flags |= O_EXCL;
        do fd = open(path, flags, 0666);
        while (fd < 0 && errno == EINTR);
    }
    int error = errno;
    mem_free(path);
    if (fd >= 0) return fd;
    if (error == EEXIST && (mode & 8)) return -2;
    if (ses) show_download_error(ses->term, text_could_not_create_file, name, std::strerror(error));
    return -1;
}

// Tells a file written beside its target from one written in place. The answer holds only until
// finish_download_target closes the descriptor.
bool is_download_replacement(int fd) {
    for (const replacement *r = replacements; r; r = r->next)
        if (r->descriptor == fd) return true;
    return false;
}

// Closes the descriptor and settles the file: put under its target name if it is to be kept and
// the close succeeded, removed otherwise. A descriptor without an entry was written in place and
// is just closed.
int finish_download_target(int fd, bool keep) {
    replacement **entry = &replacements;
    while (*entry && (*entry)->descriptor != fd) entry = &(*entry)->next;
    int result = 0;
    // A write error may show up only at the close, and such a file must not replace the old one.
    // An interrupted close is not counted as a failure.
    if (close(fd) && errno != EINTR) result = -1;
    replacement *r = *entry;
    if (!r) return result;
    *entry = r->next;
    int error = errno;
    if (keep && !result) {
        int renamed;
        // A name answered as new is not put over a file that appeared meanwhile.
        do
            renamed = r->exclusive ? renameat2(AT_FDCWD, r->temporary, AT_FDCWD, r->target, RENAME_NOREPLACE)
                                   : rename(r->temporary, r->target);
        while (renamed && errno == EINTR);
        if (renamed && r->exclusive && errno == EINVAL) {
            // A file system without the no-replace rename: a link fails just as well on an existing name.
            renamed = ::link(r->temporary, r->target);
            if (!renamed) unlink(r->temporary);
        }
        if (renamed) {
            error = errno;
            result = -1;
            // The target was not touched, so the finished but unplaced file is removed.
            unlink(r->temporary);
        }
    } else {
        unlink(r->temporary);
    }
    mem_free(r->target);
    mem_free(r->temporary);
    mem_free(r);
    // The clean-up calls may have changed errno, which callers use for their message.
    errno = error;
    return result;
}

int write_download_data(file_download *d, const unsigned char *bytes, std::int64_t n) {
    if (n < 0) n = INT_MAX;
    std::int64_t done = 0;
    // Upper limit for a single write. It starts at the full length and shrinks only when the file
    // system refuses the size.
    std::int64_t piece = n;
    const char *error_text = nullptr;
    while (done < n) {
        std::int64_t want = n - done < piece ? n - done : piece;
        ssize_t w = write(d->descriptor, bytes + done, static_cast<std::size_t>(want));
        if (w > 0) {
            // Counted after each write, so written matches what reached the disk even if a later
            // write fails.
            done += w;
            d->written += w;
            d->data_written = 1;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) {
            error_text = nullptr;
            break;
        }
        // The file system's size limit is met by splitting, but not for a program, which is given
        // a single file name.
        if (errno == EFBIG && !d->program) {
            // Halving finds how much still fits: 4096 refused leads to 2048, then 1024, and so on.
            // When a single byte is refused, the part is full.
            if (want >= 2) {
                piece = want / 2;
                continue;
            }
            // An empty part that refuses its first byte would be followed by another just like it,
            // without end.
            if (d->written > d->part_start) {
                // The file system refuses a larger file: the rest goes into the next part. A
                // part of that name that exists is not the download's: it is never overwritten.
                close_download_file(d);
                char *next = next_part_name(d->part_name);
                int fd = open_download_target(d->directory, nullptr, next, 2);
                if (fd < 0) {
                    int e = errno;
                    show_download_error(download_terminal(d), text_could_not_create_file, next,
                                        std::strerror(e));
                    mem_free(next);
                    return -1;
                }
                mem_free(d->part_name);
                d->part_name = next;
                d->descriptor = fd;
                // Set only after the old part was closed, because close_download_file cuts the
                // file to written - part_start and needs the old value for that.
                d->part_start = d->written;
                // The new part starts empty, so the full remainder is tried again.
                piece = n - done;
                continue;
            }
        }
        error_text = std::strerror(errno);
        break;
    }
    if (done >= n) return 0;
    terminal *term = download_terminal(d);
    // A write that returned 0 sets no errno, so it has its own message.
    if (error_text)
        show_download_error(term, text_could_not_create_file, d->part_name, error_text);
    else if (term) {
        char *p = mem_strdup(d->part_name);
        message_box(term, collect_pointer_list(p), text_download_error, 1, text_could_not_create_file, " ", p,
                    ": ", text_zero_returned, nullptr, nullptr, 1, text_cancel, nullptr, 3);
    }
    return -1;
}

int close_download_file(file_download *d, bool keep) {
    // A descriptor of -1 means already closed. cancel_download relies on this after a successful
    // end, when the handler has closed the file before.
    if (d->descriptor < 0) return 0;
    int result = 0;
    // Cuts off what lies behind the bytes of this part: 1300 written with the part starting at
    // 1000 leaves 300. EINVAL comes from targets that cannot be truncated, such as a FIFO, and is
    // no failure.
    if (ftruncate(d->descriptor, static_cast<off_t>(d->written - d->part_start)) && errno != EINVAL)
        result = -1;
    const int error = errno;
    // A file that could not be cut to length is not put in place. The errno of the first failure
    // is kept for the caller's message.
    if (finish_download_target(d->descriptor, keep && !result))
        result = -1;
    else if (result)
        errno = error;
    d->descriptor = -1;
    return result;
}

// Drives the download: called on changes of the fetch, it follows redirects, writes what has
// arrived and, after the end, decodes, closes the file and starts the program. States below 0 are
// final. Several paths free the record through cancel_download, so d must not be used after them
// or after this call.
void download_status_handler(load_status *status, void *data) {
    auto *d = static_cast<file_download *>(data);
    cached_object *o = status->cache_entry;
    if (o && (status->state == state_transferring || status->state < 0)) {
        // The first usable date is kept; later calls do not parse it again.
        if (!d->modification_time && o->last_modified) {
            std::int64_t t = parse_http_time(o->last_modified);
            if (t > 0) d->modification_time = t;
        }
        // A redirect is followed only while nothing was written, since bytes of two objects must
        // not be mixed in one file.
        if (!d->data_written && o->redirect_url) {
            d->redirects++;
            // Fourteen redirects are followed; the fifteenth sets state_cyclic_redirect.
            if (d->redirects <= 14) {
                char *target = resolve_url(d->url, o->redirect_url);
                if (!target) {
                    status->state = state_bad_url;
                } else {
                    if (char *hash = std::strchr(target, '#')) *hash = 0;
                    // The status is about to watch a new fetch, so it must leave the old
                    // connection first.
                    if (status->state >= 0) move_status_watch(status, nullptr, priority_background);
                    int mode = !std::strcmp(target, d->url) || d->redirects > 10 ? 3 : 1;
                    // Taken from the redirecting URL, and so before that string is freed below.
                    int access = url_access_class(d->url);
                    mem_free(d->url);
                    d->url = target;
                    d->status.state = state_waiting_redirect_confirmation;
                    redraw_download_window(d);
                    fetch_url(d->url, nullptr, &d->status, 0, mode, 1, access, d->written);
                    return;
                }
            } else {
                status->state = state_cyclic_redirect;
            }
        } else {
            char *encoding = content_encoding_of(o->head, d->url, d->program ? 0 : 1);
            // Encoded data is not written as it arrives: the steps below wait for the complete
            // object and decode it then.
            d->decode_at_end = encoding != nullptr;
            if (encoding) mem_free(encoding);
            if (o->head && head_has_field(o->head, "Content-Encoding"))
                detach_connection(status, d->written, 1, 0);
        }
    }
    // Final states are included because the last bytes can arrive together with the end of the
    // fetch.
    if (o && !d->decode_at_end && (status->state == state_transferring || status->state < 0)) {
        if (write_available(d, o)) {
            cancel_download(d);
            return;
        }
    }
    if (status->state >= 0) {
        // The file now holds what lies before written, and this count tells the connection so.
        detach_connection(status, d->written, 0, 0);
        redraw_download_window(d);
        return;
    }
    terminal *term = download_terminal(d);
    if (d->decode_at_end && o && status->state == state_ok) {
        // Decoded straight into the file, as far as the disk takes it: the bound on what is
        // decoded into memory for display does not apply to a download.
        int failed = 0;
        decoded_download_position position{d, 0};
        int r = decode_content_to_sink(term, o, write_decoded_bytes, &position, &failed);
        // A result of 1 means that the sink was not used for this object, and its bytes are
        // written as they are.
        if (r == 1 && write_available(d, o)) r = -1;
        if (r == 0 && failed) {
            // Reported already: a half-decoded file is no result, and no program gets it.
            if (!d->program) d->program = download_delete_marker;
            cancel_download(d);
            return;
        }
        if (r != 0 && r != 1) {
            // The write failure was shown; a plain download keeps what reached the disk.
            cancel_download(d);
            return;
        }
    }
    // After three restarts the state is treated like other errors and reported below.
    if (status->state == state_data_modified && d->restarts < 3) {
        restart_download(d);
        return;
    }
    if (status->state != state_ok) {
        if (term) {
            char *shown = host_for_display(term, d->url, 0);
            if (!shown) shown = mem_strdup(d->url);
            message_box(term, collect_pointer_list(shown), text_download_error, 1, text_error_downloading,
                        " ", shown, ":\n\n", state_text(status->state, term), nullptr, nullptr, 1,
                        text_cancel, nullptr, 3);
        }
        cancel_download(d);
        return;
    }
    // Must come before the program starts and before the times are set: only now is the file cut
    // to length and under its own name.
    if (close_download_file(d)) {
        show_download_error(term, text_could_not_create_file, d->part_name, std::strerror(errno));
        cancel_download(d);
        return;
    }
    if (d->program && d->program != download_delete_marker) {
        if (term) {
            start_program_on_terminal(term, d->program, d->file_name, d->program_flags ? 1 : 0);
            mem_free(d->program);
            // Cleared so that cancel_download leaves the file for the program just started.
            // Without a terminal the field stays set, and the unused file is deleted.
            d->program = nullptr;
        }
    } else if (!d->program && d->modification_time && download_utime) {
        // Done after the close, because cutting the file to length would change its time again.
        set_download_times(d);
    }
    cancel_download(d);
}

// The common end of a download, whether finished, failed or aborted: it detaches the record from
// everything that points to it and frees it. A plain download keeps its file; one with a program
// or the delete marker loses it, apart from the case below.
void cancel_download(file_download *d) {
    // A button press may still be queued with this record as its data and would run after the
    // record is freed.
    cancel_deferred_call(abort_deferred, d);
    cancel_deferred_call(abort_and_delete_deferred, d);
    // Before the record is freed, since the window's close hook writes to it.
    if (d->window) remove_window(d->window);
    d->window = nullptr;
    if (d->status.state >= 0 && d->status.connection)
        move_status_watch(&d->status, nullptr, priority_background);
    // "Abort and delete file" drops a file still being written beside its target: the old file, if
    // any, stays as it was.
    const bool deleting = d->program == download_delete_marker;
    // Asked before the close, which takes the descriptor off the list. With later parts the first
    // file has already been put in place, so the files are deleted by name then.
    const bool only_beside = d->descriptor >= 0 && is_download_replacement(d->descriptor) &&
                             !std::strcmp(d->part_name, d->file_name);
    close_download_file(d, !deleting);
    if (d->program && !(deleting && only_beside)) delete_download_files(d);
    // The marker is a static array and must not be freed.
    if (d->program && d->program != download_delete_marker) mem_free(d->program);
    free_text(&d->url);
    free_text(&d->directory);
    free_text(&d->file_name);
    free_text(&d->part_name);
    d->prev->next = d->next;
    d->next->prev = d->prev;
    mem_free(d);
}

void cancel_all_downloads() {
    // Makes sure that the links are set before the loop reads them. cancel_download unlinks the
    // record, so the head's next moves on by itself.
    list_end();
    while (!is_download_list_end(download_head.next)) cancel_download(download_head.next);
}

void abort_session_program_downloads(session *ses) {
    list_end();
    for (file_download *d = download_head.next; !is_download_list_end(d);) {
        // Read before the record may be freed. Plain downloads of the session go on without it.
        file_download *next = d->next;
        if (d->session_id == ses->id && d->program) cancel_download(d);
        d = next;
    }
}

// Reports whether a download is writing to this name, as its first file or its current part, and
// cancels it if abort is set.
int check_active_download(const char *name, const char *directory, int abort) {
    list_end();
    int found = 0;
    // An absolute name, including one such as "C:/a", says where the file is without the
    // directory, so the directories are not compared.
    const bool absolute =
        name[0] == '/' || (name[0] && name[1] == ':' && (name[2] == '/' || name[2] == '\\'));
    for (file_download *d = download_head.next; !is_download_list_end(d);) {
        file_download *next = d->next;
        bool same_place = absolute || (directory && d->directory && !std::strcmp(directory, d->directory));
        if (same_place && (!std::strcmp(d->file_name, name) || !std::strcmp(d->part_name, name))) {
            found = 1;
            if (abort) cancel_download(d);
        }
        d = next;
    }
    return found;
}

// "a.iso" gives "a.iso.part-2" and "a.iso.part-9" gives "a.iso.part-10". Only digits after the
// last marker count as a number, so "a.part-b" becomes "a.part-b.part-2". The loops over parts
// depend on the same name giving the same successor.
char *next_part_name(const char *name) {
    const char *marker = nullptr;
    for (const char *p = std::strstr(name, ".part-"); p; p = std::strstr(p + 1, ".part-")) marker = p;
    char *text = str_new();
    int length = 0;
    if (marker) {
        const char *digits = marker + 6;
        std::size_t n = std::strlen(digits);
        bool all_digits = n > 0;
        for (std::size_t i = 0; i < n; i++)
            if (digits[i] < '0' || digits[i] > '9') all_digits = false;
        if (all_digits) {
            str_append_bytes(&text, &length, name, static_cast<int>(digits - name));
            char *number = mem_strdup(digits);
            // Add one with carry, growing by a digit when every digit was 9.
            std::size_t i = n;
            while (i > 0) {
                if (number[i - 1] == '9') {
                    number[i - 1] = '0';
                    --i;
                } else {
                    number[i - 1]++;
                    break;
                }
            }
            // The loop ran past the first digit, so they were all 9 and are now 0: "99" has become
            // "00", and the 1 in front makes it "100".
            if (i == 0) str_append(&text, &length, "1");
            str_append(&text, &length, number);
            mem_free(number);
            return text;
        }
    }
    str_append(&text, &length, name);
    str_append(&text, &length, ".part-2");
    return text;
}

char *expand_home_path(const char *name) {
    const char *home = std::getenv("HOME");
    // Only a tilde directly followed by a slash is replaced: with HOME as "/home/u", "~/x" becomes
    // "/home/u/x", while "~name" stays. The result is a new string either way.
    if (home && name[0] == '~' && (name[1] == '/' || name[1] == '\\')) {
        char *text = str_new();
        int length = 0;
        str_append(&text, &length, home);
        str_append(&text, &length, name + 1);
        return text;
    }
    return mem_strdup(name);
}

// A command without '%' has no place for a name and is only converted. File paths are converted to
// the native form, URLs are not. Null when the values cannot be put in; callers must check for it.
char *substitute_file_name(const char *command, const char *name, int is_file) {
    if (!std::strchr(command, '%')) return to_native_command(command);
    char *value = is_file ? to_native_path(name) : mem_strdup(name);
    const char *values[1] = {value};
    char *result = substitute_program_values(command, values, 1);
    mem_free(value);
    if (!result) return nullptr;
    char *native = to_native_command(result);
    mem_free(result);
    return native;
}

session *session_of_download(file_download *d) {
    if (session *ses = find_session(d->session_id)) return ses;
    // The session that started the download may have closed. Another open one then takes its
    // place, so that messages and programs still get a terminal.
    session *first = first_session();
    return is_session_list_end(first) ? nullptr : first;
}

// Downloads for a program, and those marked for deletion, do not count.
bool any_plain_download() {
    list_end();
    for (file_download *d = download_head.next; !is_download_list_end(d); d = d->next)
        if (!d->program) return true;
    return false;
}

void open_download_window(terminal *term, file_download *d, session *) {
    if (!term) return;
    // The third button, which also deletes the file, is left out for a program's download, since
    // aborting removes its temporary file anyway.
    const int buttons = d->program ? 2 : 3;
    dialog_spec *spec = new_dialog_spec(buttons);
    spec->title = text_download;
    spec->layout = draw_download_window;
    spec->close_hook = download_window_closed;
    // The button handlers, the layout and the close hook all find the record through this pointer,
    // so the window must be gone before the record is freed.
    spec->udata2 = d;
    spec->align = 1;
    spec->items[0] = {.kind = item_button,
                      .group = button_on_enter | button_on_escape,
                      .function = dismiss_dialog,
                      .label = text_background};
    spec->items[1] = {.kind = item_button, .function = abort_download_button, .label = text_abort};
    if (!d->program)
        spec->items[2] = {
            .kind = item_button, .function = abort_and_delete_button, .label = text_abort_and_delete_file};
    d->window = open_dialog(term, spec, collect_pointer_list(spec));
}

// Empty when there is no running transfer or the size is unknown. 250 of 1000 bytes give "25%", or
// " 25%" with padding, which keeps the width steady while the number grows. The caller frees the
// string.
char *download_percent_text(file_download *d, int pad) {
    transfer_progress *p = d->status.state >= 0 ? d->status.progress : nullptr;
    if (d->status.state != state_transferring || !p || p->size <= 0) return mem_strdup("");
    std::int64_t percent = d->written * 100 / p->size;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, pad ? "%3d%%" : "%d%%", static_cast<int>(percent));
    return mem_strdup(buffer);
}

// 75 seconds give "1:15", 3661 give "1:01:01" and 90000 give "1d 1:00:00". Hours appear from 3600
// seconds on, and a negative value counts as 0.
char *format_duration_text(std::int64_t s) {
    char buffer[64];
    if (s < 0) s = 0;
    int length = 0;
    if (s >= 86400) {
        length = std::snprintf(buffer, sizeof buffer, "%lud ", static_cast<unsigned long>(s / 86400));
        s %= 86400;
        std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length), "%d:%02d:%02d",
                      static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    } else if (s < 3600) {
        std::snprintf(buffer, sizeof buffer, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
    } else {
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", static_cast<int>(s / 3600),
                      static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    }
    return mem_strdup(buffer);
}

// --- Image maps --------------------------------------------------------------------------------

namespace {

// Gives free_pointer_list the signature that the menu's clean-up callback needs.
void free_map_menu(void *pointers) {
    free_pointer_list(static_cast<pointer_list *>(pointers));
}

} // namespace

void usemap_step(load_request *request, session *ses) {
    // Other states leave the request untouched, so the step can be called again as the load moves
    // on.
    if (request->state != request_done && request->state != request_error_with_data) return;
    const unsigned char *bytes = nullptr;
    std::size_t length = 0;
    if (!get_decoded_bytes(request, &bytes, &length)) {
        // The map's text is read with the session's code page settings unless a document is shown;
        // then the settings that document was formatted with are used, so both are read alike.
        document_view *frame = active_frame(ses);
        map_codepage_settings pages{.assumed_page = ses->html.html_assume_codepage,
                                    .hard_assume = ses->html.html_hard_assume,
                                    .output_page = terminal_code_page(ses->term)};
        if (frame && frame->document) {
            const format_options &o = frame->document->options;
            pages = {.assumed_page = o.assumed_codepage,
                     .hard_assume = o.hard_assume,
                     .output_page = o.output_codepage};
        }
        const char *start = reinterpret_cast<const char *>(bytes);
        menu_entry *rows = nullptr;
        pointer_list *pointers = nullptr;
        const char *head = request->data_object ? request->data_object->head : nullptr;
        // Relative links in the map are resolved against the map's own URL if the session knows
        // it, otherwise against the loaded one.
        const char *base = ses->image_map_url ? ses->image_map_url : request->current_url;
        // The rows copy what they need: the bytes go with the request below.
        if (!image_map_menu(head, start, start + length, ses->fragment, &rows, &pointers, base,
                            ses->image_map_target, pages))
            open_menu_at(ses->term, rows, ses, 0, free_map_menu, pointers);
    }
    // Reached with or without a menu, since the request has served its purpose once the rows are
    // built.
    cancel_session_load(ses);
}

} // namespace norvo
