// The bookmark tree and its file: the list-editor callbacks and edit dialog of the "Bookmark manager",
// the reader and writer of "bookmark.htm" (nested DL lists, folder names in headings, bookmarks in A
// tags), the built-in default tree, the deferred save after each change, and the check for changes
// made to the file by another program. Nodes hold UTF-8; the file holds bookmarks_codepage.
#include "menus/bookmarks.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/texts.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"
#include "html/document.h"
#include "html/parse_state.h"
#include "html/tokenizer.h"
#include "net/states.h"
#include "net/url.h"
#include "view/document_view.h"
#include "view/session.h"

namespace norvo {

list_item bookmark_list = {&bookmark_list, &bookmark_list, 0, -1, nullptr};

namespace {

constexpr int field_size = 1024;
// A save waits this long after a change, so that a burst of changes (a move, an edit) is one write.
constexpr int save_delay_ms = 300;
// Folders nested deeper than this in a file are read as siblings at this depth: the list editor's
// drawing walks every level above an item.
constexpr int deepest_folder = 256;

// The program's own web site; the default bookmarks point into it.
constexpr const char *site = "https://norvo.invalid/";

const bookmark_file_services *files = nullptr;
input_history search_history{};
timer_handle save_timer = nullptr;

// The file's identity right after the last read or write; all 0xff bytes when it could not be taken,
// so that any existing file later counts as changed.
struct file_identity {
    unsigned long long device, inode;
    long long size, mtime_seconds, mtime_nanoseconds, ctime_seconds, ctime_nanoseconds;
};
file_identity file_status;
// Nonzero while the file named by bookmarks_file exists but could not be read: the error number. Such a
// file is never replaced.
int unread_error = 0;

void bookmark_list_delete(list_item *item);

bookmark_node *node_of(list_item *item) {
    return reinterpret_cast<bookmark_node *>(item);
}

bool is_folder(const list_item *item) {
    return item->flags & list_item_folder;
}

void forget_status(file_identity *id) {
    std::memset(id, 0xff, sizeof *id);
}

// 0, or the error number of stat (the record is then all 0xff bytes).
int take_status(const char *path, file_identity *id) {
    struct stat st;
    int r;
    do r = stat(path, &st);
    while (r == -1 && errno == EINTR);
    if (r == -1) {
        int error = errno;
        forget_status(id);
        return error;
    }
    std::memset(id, 0, sizeof *id);
    id->device = st.st_dev;
    id->inode = st.st_ino;
    id->size = st.st_size;
    id->mtime_seconds = st.st_mtim.tv_sec;
    id->mtime_nanoseconds = st.st_mtim.tv_nsec;
    id->ctime_seconds = st.st_ctim.tv_sec;
    id->ctime_nanoseconds = st.st_ctim.tv_nsec;
    return 0;
}

bool same_status(const file_identity &a, const file_identity &b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtime_seconds == b.mtime_seconds && a.mtime_nanoseconds == b.mtime_nanoseconds &&
           a.ctime_seconds == b.ctime_seconds && a.ctime_nanoseconds == b.ctime_nanoseconds;
}

terminal *session_terminal(session *ses) {
    return ses ? ses->term : nullptr;
}

// Converts into a new UTF-8 text and blanks the control characters.
char *to_list_text(int from, const char *text, const format_options *options = nullptr) {
    char *converted = convert_between_codepages(from, utf8_codepage, text, options);
    blank_control_chars(converted);
    return converted;
}

char *from_list_text(int to, const char *text) {
    char *converted = convert_between_codepages(utf8_codepage, to, text, nullptr);
    blank_control_chars(converted);
    return converted;
}

// A node from the raw title bytes of the file (character references decoded) and the HREF value.
void append_bookmark(const char *title, int title_length, const char *url, int depth) {
    char *raw = static_cast<char *>(mem_alloc(static_cast<std::size_t>(title_length) + 1));
    std::memcpy(raw, title, static_cast<std::size_t>(title_length));
    raw[title_length] = 0;
    format_options decode{};
    decode.output_codepage = utf8_codepage;
    decode.document_kind = document_kind_html;
    char *text = to_list_text(utf8_codepage, raw, &decode);
    mem_free(raw);
    char *link = nullptr;
    if (url) {
        // Blanked controls at the ends go as the attribute reader's own blanks do, so that a URL read
        // from a file is written back the same.
        const char *start = url;
        while (*start == ' ' || *start == '\f') ++start;
        link = mem_strdup(start);
        blank_control_chars(link);
        std::size_t n = std::strlen(link);
        while (n && link[n - 1] == ' ') link[--n] = 0;
    }
    append_bookmark_node(text, link ? link : mem_strdup(""), depth, !url);
}

bool tag_is(const char *name, int length, const char *wanted) {
    int n = static_cast<int>(std::strlen(wanted));
    return length == n && !differs_nocase_n(name, wanted, static_cast<std::size_t>(n));
}

// "Unable to read bookmark file NAME: ERROR. The file is left as it is; ..."
void report_unread_file(session *ses) {
    terminal *term = session_terminal(ses);
    if (!term) return;
    char *name = mem_strdup(bookmarks_file);
    message_box(term, collect_pointer_list(name), text_bookmark_error, 1, text_unable_to_read_bookmark_file,
                " ", name, ": ", state_text(state_from_errno(unread_error), term), ". ",
                text_bookmark_file_left_as_it_is, nullptr, nullptr, 1, text_cancel, nullptr, 3);
}

void report_write_failure(session *ses, int state) {
    terminal *term = session_terminal(ses);
    if (!term) return;
    char *name = mem_strdup(bookmarks_file);
    message_box(term, collect_pointer_list(name), text_bookmark_error, 1,
                text_unable_to_write_to_bookmark_file, " ", name, ": ", state_text(state, term), nullptr,
                nullptr, 1, text_cancel, nullptr, 3);
}

// Reads the file; 0 and the UTF-8 text, or the error number.
int read_file_text(const char *path, char **text) {
    *text = nullptr;
    int error = 0;
    char *raw = files && files->read_whole_file ? files->read_whole_file(path, &error) : nullptr;
    if (!raw) return error ? error : EIO;
    *text = convert_between_codepages(bookmarks_codepage, utf8_codepage, raw, nullptr);
    mem_free(raw);
    return 0;
}

void install_default_tree() {
    struct default_entry {
        int depth;
        const char *title;
        const char *page; // after the site's address; null for a folder
    };
    static constexpr default_entry entries[] = {
        {0, "Norvo", nullptr},
        {1, "English", nullptr},
        {2, "Calibration Procedure", "calibration.html"},
        {2, "Norvo Homepage", ""},
        {2, "Norvo Manual", "manual/"},
        {1, "Cesky", nullptr},
        {2, "Kalibracni procedura", "cs/calibration.html"},
        {2, "Norvo: domaci stranka", "cs/"},
        {2, "Manual k Norvu", "cs/manual/"},
    };
    for (const default_entry &e : entries) {
        char *url = nullptr;
        if (e.page) {
            url = str_new();
            int length = 0;
            str_append(&url, &length, site);
            str_append(&url, &length, e.page);
        }
        append_bookmark_node(mem_strdup(e.title), url ? url : mem_strdup(""), e.depth, !e.page);
    }
}

// Keeps both sides of an outside change: the file's tree goes into a new closed folder at the end of
// the tree in memory. False when the file cannot be read (it must then not be replaced).
bool merge_changed_file(session *ses) {
    char *text;
    int error = read_file_text(bookmarks_file, &text);
    if (error == ENOENT) return true;
    if (error) {
        unread_error = error;
        take_status(bookmarks_file, &file_status);
        return false;
    }
    unread_error = 0;
    const char *name = translate_text_to_codepage(text_changed_outside_folder, utf8_codepage);
    bookmark_node *folder = append_bookmark_node(mem_strdup(name), mem_strdup(""), 0, true);
    parse_bookmark_text(text, 1);
    mem_free(text);
    if (bookmark_list.prev == &folder->head) {
        // Nothing came from the file: there is nothing to keep.
        bookmark_list_delete(&folder->head);
        return true;
    }
    if (bookmark_list_spec.dialog && bookmark_list_spec.dialog->window)
        redraw_one_window(bookmark_list_spec.dialog->window);
    if (terminal *term = session_terminal(ses)) {
        char *shown = convert_between_codepages(utf8_codepage, terminal_code_page(term), name, nullptr);
        message_box(term, collect_pointer_list(shown), text_bookmark_file_changed, 1,
                    text_bookmark_file_changed_outside, " \"", shown, "\".", nullptr, nullptr, 1, text_ok,
                    nullptr, 3);
    }
    return true;
}

void run_deferred_save(void *) {
    save_timer = nullptr;
    write_bookmarks(bookmark_list_spec.open ? bookmark_list_spec.owner_session : nullptr);
}

void schedule_save(list_editor_spec *) {
    if (!save_timer) save_timer = start_timer(save_delay_ms, run_deferred_save, nullptr);
}

void cancel_pending_save() {
    if (save_timer) cancel_timer(save_timer);
    save_timer = nullptr;
}

// The list editor's close action: any change still waiting is written now.
void save_on_close(session *ses) {
    cancel_pending_save();
    write_bookmarks(ses);
}

// The real URL of the session's current location, without a password and without POST data.
char *current_url_without_password(session *ses) {
    if (!ses->history_first || !ses->history_first->url) return nullptr;
    const char *url = ses->history_first->url;
    std::size_t end = std::strcspn(url, "\001");
    char *copy = static_cast<char *>(mem_alloc(end + 1));
    std::memcpy(copy, url, end);
    copy[end] = 0;
    url_parts parts;
    if (!split_url(copy, &parts) && parts.password) {
        // "user:secret@host" becomes "user@host".
        char *colon = const_cast<char *>(parts.password) - 1;
        std::memmove(colon, parts.password + parts.password_length,
                     std::strlen(parts.password + parts.password_length) + 1);
    }
    return copy;
}

// What "Add" fills in: the current page's title and URL.
struct bookmark_defaults {
    char *title;
    char *url;
};

} // namespace

void set_bookmark_file_services(const bookmark_file_services *services) {
    files = services;
}

bool bookmark_save_pending() {
    return save_timer != nullptr;
}

// ---- List-editor callbacks ----

namespace {

list_item *bookmark_list_new(void *data) {
    auto *node = static_cast<bookmark_node *>(mem_calloc(sizeof(bookmark_node)));
    auto *defaults = static_cast<bookmark_defaults *>(data);
    node->title = defaults && defaults->title ? defaults->title : mem_strdup("");
    node->url = defaults && defaults->url ? defaults->url : mem_strdup("");
    // The list editor frees the record itself.
    return &node->head;
}

void *bookmark_list_default(session *ses) {
    if (!ses) return nullptr;
    auto *defaults = static_cast<bookmark_defaults *>(mem_calloc(sizeof(bookmark_defaults)));
    defaults->url = current_url_without_password(ses);
    if (defaults->url) blank_control_chars(defaults->url);
    document_view *view = ses->root;
    if (view && view->document) {
        const char *title = view->document->title ? view->document->title : "";
        defaults->title = to_list_text(terminal_code_page(ses->term), title);
    }
    return defaults;
}

void bookmark_list_delete(list_item *item) {
    if (item->next) {
        item->prev->next = item->next;
        item->next->prev = item->prev;
    }
    bookmark_node *node = node_of(item);
    mem_free(node->url);
    mem_free(node->title);
    mem_free(node);
}

void bookmark_list_copy(list_item *source, list_item *destination) {
    bookmark_node *from = node_of(source), *to = node_of(destination);
    to->head.flags = from->head.flags;
    to->head.depth = from->head.depth;
    mem_free(to->title);
    mem_free(to->url);
    to->title = mem_strdup(from->title);
    to->url = mem_strdup(from->url);
}

char *bookmark_list_text(terminal *term, list_item *item, int) {
    if (item == &bookmark_list) return mem_strdup(translate_text(text_bookmarks, term));
    bookmark_node *node = node_of(item);
    char *text = str_new();
    int length = 0;
    str_append(&text, &length, node->title);
    if (!is_folder(item)) {
        str_append(&text, &length, "   (");
        str_append(&text, &length, node->url);
        str_append(&text, &length, ")");
    }
    char *shown = from_list_text(terminal_code_page(term), text);
    mem_free(text);
    return shown;
}

// The search text comes upper-cased in UTF-8.
bool bookmark_matches_text(list_item *item, const char *text) {
    bookmark_node *node = node_of(item);
    char *title = upcase_utf8_string(node->title);
    bool found = std::strstr(title, text) != nullptr;
    mem_free(title);
    return found || contains_nocase(node->url, text);
}

list_item *bookmark_list_find(list_item *start, const char *text, int direction) {
    return find_matching_item(&bookmark_list, start, direction, bookmark_matches_text, text);
}

void bookmark_list_goto(session *ses, list_item *item) {
    if (ses && !is_folder(item)) open_url(ses, node_of(item)->url);
}

// ---- The edit dialog ----

// Kept in the extra bytes of the dialog's dialog_spec. shown holds what each field was filled with, so that
// a field the user did not touch keeps the node's own bytes (the terminal's code page may lack some
// of its characters, and a field holds at most 1023 bytes).
struct edit_record {
    list_edit_completion completion;
    void *completion_data;
    bookmark_node *node;
    int handed_over;
    int fields;
    char shown[2][field_size];
    char text[2][field_size];
};

edit_record *record_of(dialog_state *dialog) {
    return static_cast<edit_record *>(dialog->spec->udata);
}

void lay_out_bookmark_dialog(dialog_state *dialog) {
    terminal *term = dialog->window->term;
    edit_record *r = record_of(dialog);
    bool braille = is_braille_terminal(term);
    static constexpr const char *labels[2] = {text_name, text_url};
    dialog_item_state *buttons = dialog->items + r->fields;
    int width = 0;
    for (int i = 0; i < r->fields; ++i) widest_word(term, translate_text(labels[i], term), &width);
    widest_button(term, buttons, 2, &width);
    if (width < term->width * 9 / 10 - 12) width = term->width * 9 / 10 - 12;
    if (width > term->width - 12) width = term->width - 12;
    if (width < 1) width = 1;
    unsigned char attribute = braille ? 7 : 56;
    int widest = width;
    int row = braille ? 0 : -1;
    for (int i = 0; i < r->fields; ++i)
        place_text_and_field(dialog, nullptr, labels[i], &dialog->items[i], 0, &row, width, &widest,
                             attribute, 0);
    ++row;
    place_button_rows(dialog, nullptr, buttons, 2, 0, &row, width, &widest, 1);
    frame_dialog_content(dialog, term, widest, row);
    row = dialog->y + (braille ? 3 : 2);
    for (int i = 0; i < r->fields; ++i)
        place_text_and_field(dialog, term, labels[i], &dialog->items[i], dialog->x + 6, &row, widest, nullptr,
                             attribute, 0);
    ++row;
    place_button_rows(dialog, term, buttons, 2, dialog->x + 6, &row, widest, nullptr, 1);
}

int bookmark_dialog_ok(dialog_state *dialog, dialog_item_state *) {
    if (validate_dialog_items(dialog)) return 1;
    copy_back_dialog_data(dialog);
    edit_record *r = record_of(dialog);
    int page = terminal_code_page(dialog->window->term);
    char **targets[2] = {&r->node->title, &r->node->url};
    for (int i = 0; i < r->fields; ++i) {
        if (!std::strcmp(r->text[i], r->shown[i])) continue;
        mem_free(*targets[i]);
        *targets[i] = to_list_text(page, r->text[i]);
    }
    r->handed_over = 1;
    // The node belongs to the completion now; it may redraw the list window below this one.
    r->completion(bookmark_list_spec.dialog, r->completion_data, &r->node->head, &bookmark_list_spec);
    remove_window(dialog->window);
    return 0;
}

void bookmark_dialog_closed(dialog_state *dialog) {
    edit_record *r = record_of(dialog);
    if (!r->handed_over) bookmark_list_delete(&r->node->head);
    end_list_edit(r->completion_data);
}

void bookmark_edit_dialog(dialog_state *list_dialog, list_item *item, list_edit_completion completion,
                          void *completion_data, int is_new) {
    if (is_new != 0 && is_new != 1) internal_error("Unsupported dialog title.\n");
    terminal *term = list_dialog->window->term;
    bookmark_node *node = node_of(item);
    bool folder = is_folder(item);
    int fields = folder ? 1 : 2;
    void *extra = nullptr;
    dialog_spec *d = new_dialog_spec(fields + 2, sizeof(edit_record), &extra);
    auto *r = static_cast<edit_record *>(extra);
    r->completion = completion;
    r->completion_data = completion_data;
    r->node = node;
    r->fields = fields;
    int page = terminal_code_page(term);
    const char *sources[2] = {node->title, node->url};
    for (int i = 0; i < fields; ++i) {
        char *shown = from_list_text(page, sources[i]);
        copy_bounded(r->shown[i], shown, field_size);
        copy_bounded(r->text[i], shown, field_size);
        mem_free(shown);
    }
    if (is_new)
        d->title = folder ? text_add_folder : text_add_bookmark;
    else
        d->title = folder ? text_edit_folder : text_edit_bookmark;
    d->layout = lay_out_bookmark_dialog;
    d->close_hook = bookmark_dialog_closed;
    d->udata = r;
    int i = 0;
    for (int k = 0; k < fields; ++k)
        d->items[i++] = {.kind = item_field,
                         .function = validate_nonblank_field,
                         .data_length = field_size,
                         .data = r->text[k]};
    d->items[i++] = {
        .kind = item_button, .group = button_on_enter, .function = bookmark_dialog_ok, .label = text_ok};
    d->items[i++] = {
        .kind = item_button, .group = button_on_escape, .function = dismiss_dialog, .label = text_cancel};
    open_dialog(term, d, collect_pointer_list(d));
}

} // namespace

list_editor_spec bookmark_list_spec = {
    .kind = list_tree,
    .head = &bookmark_list,
    .new_item = bookmark_list_new,
    .edit_item = bookmark_edit_dialog,
    .default_for_new = bookmark_list_default,
    .delete_item = bookmark_list_delete,
    .copy_item = bookmark_list_copy,
    .item_text = bookmark_list_text,
    .find_item = bookmark_list_find,
    .search_history = &search_history,
    .codepage = 0, // UTF-8, set by bookmarks_startup
    .lines_shown = 15,
    .item_noun = text_bookmark,
    .in_use_text = text_bookmarks_are_already_in_use,
    .title = text_bookmark_manager,
    .delete_title = text_delete_bookmark,
    .extra_caption = text_goto,
    .extra_action = bookmark_list_goto,
    .on_close = save_on_close,
    .on_change = schedule_save,
};

// ---- The file ----

namespace {

// Appends the bytes of UTF-8 text to the output in the code page, escaped as HTML text (a title) or as
// the value of a double-quoted attribute (a URL, whose blanks at either end become "%20").
void append_bookmark_text(char **out, int *length, const char *text, int page, bool is_url) {
    const bool utf8 = page == utf8_codepage;
    // The code point of every high byte of the page, to find the byte of a character: filled at the
    // text's first character past ASCII (most titles and URLs have none).
    int page_points[128];
    bool points_filled = false;
    const char *end = text + std::strlen(text);
    const char *first = text, *last = end;
    if (is_url) {
        // An attribute value loses blanks at its ends when it is read.
        while (*first == ' ') ++first;
        while (last > first && last[-1] == ' ') --last;
    }
    for (const char *p = text; p < end;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 128) {
            ++p;
            if (c == ' ' && (p <= first || p > last))
                str_append(out, length, "%20");
            else if (c == '"')
                str_append(out, length, "&quot;");
            else if (c == '&')
                str_append(out, length, "&amp;");
            else if (c == '<')
                str_append(out, length, "&lt;");
            else if (c == '>')
                str_append(out, length, "&gt;");
            else if (c == '=' && !is_url)
                str_append(out, length, "&equals;");
            else
                str_append_char(out, length, c);
            continue;
        }
        if (utf8) {
            str_append_char(out, length, c);
            ++p;
            continue;
        }
        const char *q = p;
        const int cp = decode_utf8_char(&q);
        if (q == p) ++q;
        p = q;
        if (cp <= 0) {
            str_append(out, length, no_character_text);
            continue;
        }
        if (!points_filled) {
            for (int b = 128; b < 256; ++b) page_points[b - 128] = byte_to_code_point(b, page);
            points_filled = true;
        }
        int byte = -1;
        for (int b = 0; b < 128 && byte < 0; ++b)
            if (page_points[b] == cp) byte = b + 128;
        if (byte >= 0) {
            str_append_char(out, length, static_cast<unsigned char>(byte));
        } else {
            str_append(out, length, "&#");
            str_append_number(out, length, cp);
            str_append_char(out, length, ';');
        }
    }
}

} // namespace

char *bookmark_file_text(int page) {
    char *text = str_new();
    int length = 0;
    str_append(&text, &length,
               "<HTML>\n<HEAD>\n<!-- This is an automatically generated file.\nIt will be read and "
               "overwritten.\nDo Not Edit! -->\n<TITLE>Norvo bookmarks</TITLE>\n</HEAD>\n<H1>Norvo "
               "bookmarks</H1>\n\n<DL><P>\n");
    int level = 0;
    for (list_item *p = bookmark_list.next; p != &bookmark_list; p = p->next) {
        for (; level > p->depth; --level) str_append(&text, &length, "</DL>\n");
        level = p->depth;
        bookmark_node *node = node_of(p);
        if (is_folder(p)) {
            str_append(&text, &length, "    <DT><H3>");
            append_bookmark_text(&text, &length, node->title, page, false);
            str_append(&text, &length, "</H3>\n<DL>\n");
            ++level;
        } else {
            str_append(&text, &length, "    <DT><A HREF=\"");
            append_bookmark_text(&text, &length, node->url, page, true);
            str_append(&text, &length, "\">");
            append_bookmark_text(&text, &length, node->title, page, false);
            str_append(&text, &length, "</A>\n");
        }
    }
    for (; level > 0; --level) str_append(&text, &length, "</DL>\n");
    str_append(&text, &length, "</DL><P>\n</HTML>\n");
    return text;
}

void parse_bookmark_text(const char *text, int base_depth) {
    // Attribute values decode their character references into UTF-8: the reader's own formatting
    // context stands in for whatever was current, which comes back at the end.
    format_options options{};
    options.output_codepage = utf8_codepage;
    options.document_codepage = utf8_codepage;
    html_context *saved = current_html;
    auto *context = static_cast<html_context *>(mem_alloc(sizeof(html_context)));
    begin_html_context(context, &options, nullptr);

    const char *p = text, *end = text + std::strlen(text);
    int level = 0, excess = 0, state = 0;
    char *href = nullptr;
    const char *title = nullptr;
    const char *tag, *name, *attributes;
    int n;
    // p is after the tag, tag at its '<': a title runs from after its start tag to its end tag.
    while (next_tag(p, end, &tag, &name, &n, &attributes)) {
        const int depth = base_depth + level;
        if (state == 0 && tag_is(name, n, "dt")) {
            state = 1;
        } else if (state == 0 && tag_is(name, n, "/dl")) {
            if (excess) {
                --excess;
            } else if (--level < 0) {
                break;
            }
        } else if (state == 1 && tag_is(name, n, "a")) {
            href = tag_attribute_value(attributes, "href");
            if (href) {
                title = p;
                state = 2;
            }
        } else if (state == 1 && n == 2 && (name[0] | 0x20) == 'h') {
            title = p;
            state = 3;
        } else if (state == 2 && tag_is(name, n, "/a")) {
            append_bookmark(title, static_cast<int>(tag - title), href, depth);
            mem_free(href);
            href = nullptr;
            state = 0;
        } else if (state == 3 && n == 3 && name[0] == '/' && (name[1] | 0x20) == 'h') {
            append_bookmark(title, static_cast<int>(tag - title), nullptr, depth);
            if (level < deepest_folder)
                ++level;
            else
                ++excess;
            state = 0;
        }
    }
    if (href) mem_free(href);

    end_html_context(context);
    mem_free(context);
    current_html = saved;
}

// Links a new node at the end of the tree. Its parent is found by walking back from the last node:
// a node of smaller depth is the parent, one of equal depth gives its own.
bookmark_node *append_bookmark_node(char *title, char *url, int depth, bool folder) {
    auto *node = static_cast<bookmark_node *>(mem_calloc(sizeof(bookmark_node)));
    node->title = title;
    node->url = url;
    node->head.flags = folder ? list_item_folder : 0;
    node->head.depth = depth;
    list_item *p = bookmark_list.prev;
    while (p != &bookmark_list && p->depth > depth) p = p->parent;
    node->head.parent = p == &bookmark_list || p->depth < depth ? p : p->parent;
    node->head.prev = bookmark_list.prev;
    node->head.next = &bookmark_list;
    bookmark_list.prev->next = &node->head;
    bookmark_list.prev = &node->head;
    return node;
}

void free_bookmark_tree() {
    while (bookmark_list.next != &bookmark_list) bookmark_list_delete(bookmark_list.next);
}

void read_bookmarks(session *ses) {
    if (!*bookmarks_file) {
        // No configuration directory and no file named: the tree lives in memory for this run only.
        unread_error = 0;
        install_default_tree();
        forget_status(&file_status);
        return;
    }
    char *text;
    int error = read_file_text(bookmarks_file, &text);
    if (error == ENOENT) {
        unread_error = 0;
        install_default_tree();
        forget_status(&file_status);
        bookmark_list_spec.modified = 1;
        write_bookmarks(ses);
        return;
    }
    bookmark_list_spec.modified = 0;
    if (error) {
        // The file stays as it is; the tree stays empty and is not saved over it.
        unread_error = error;
        take_status(bookmarks_file, &file_status);
        report_unread_file(ses);
        return;
    }
    unread_error = 0;
    parse_bookmark_text(text, 0);
    mem_free(text);
    take_status(bookmarks_file, &file_status);
}

void write_bookmarks(session *ses) {
    if (!bookmark_list_spec.modified || !*bookmarks_file) return;
    file_identity now;
    if (!take_status(bookmarks_file, &now)) {
        // The file is there: replaced only when it is the one last read or written, or when both
        // sides are kept in the tree first.
        bool changed = !same_status(now, file_status);
        if ((changed && !merge_changed_file(ses)) || (!changed && unread_error)) {
            report_unread_file(ses);
            return;
        }
    }
    char *text = bookmark_file_text(bookmarks_codepage);
    int result = files && files->write_file_safely ? files->write_file_safely(bookmarks_file, text, 1)
                                                   : state_from_errno(ENOSYS);
    mem_free(text);
    if (!result) {
        bookmark_list_spec.modified = 0;
        unread_error = 0;
    } else {
        report_write_failure(ses, result);
    }
    take_status(bookmarks_file, &file_status);
}

// ---- Entry points ----

void bookmarks_startup() {
    forget_status(&file_status);
    unread_error = 0;
    // Without a configuration directory the file is not put in the current directory: the tree is
    // kept in memory unless the bookmark file option names a file.
    const char *directory = files && files->directory && *files->directory ? *files->directory : nullptr;
    if (!*bookmarks_file && directory) {
        char *path = str_new();
        int length = 0;
        str_append(&path, &length, directory);
        str_append(&path, &length, "bookmark.htm");
        copy_bounded(bookmarks_file, path, option_text_size);
        mem_free(path);
    }
    bookmark_list_spec.codepage = utf8_codepage;
    read_bookmarks(nullptr);
}

void bookmarks_shutdown() {
    // A change whose save has not run yet, or whose write failed, gets one more try.
    cancel_pending_save();
    write_bookmarks(nullptr);
    free_bookmark_tree();
    free_history_lines(&search_history);
}

void open_bookmark_manager(terminal *term, void *, session *ses) {
    file_identity now;
    if (!take_status(bookmarks_file, &now) && !same_status(now, file_status) && !bookmark_list_spec.open) {
        if (bookmark_list_spec.modified) {
            // Unsaved changes (a write failed) and a changed file: both are kept.
            write_bookmarks(ses);
        } else {
            free_bookmark_tree();
            read_bookmarks(ses);
            reinit_list_window(&bookmark_list_spec);
        }
    }
    open_list_window(&bookmark_list_spec, &bookmark_list, term, ses);
}

void change_bookmark_file(session *ses, const char *name, int codepage) {
    if (bookmark_list_spec.open) {
        list_window_in_use(&bookmark_list_spec, session_terminal(ses));
        return;
    }
    if (std::strcmp(name, bookmarks_file)) {
        int error = 0;
        char *raw = files && files->read_whole_file ? files->read_whole_file(name, &error) : nullptr;
        if (raw) {
            mem_free(raw);
            cancel_pending_save();
            free_bookmark_tree();
            copy_bounded(bookmarks_file, name, option_text_size);
            bookmarks_codepage = codepage;
            read_bookmarks(ses);
            reinit_list_window(&bookmark_list_spec);
            return;
        }
        copy_bounded(bookmarks_file, name, option_text_size);
        bookmarks_codepage = codepage;
        if (error != ENOENT) {
            // The named file exists but cannot be read: it keeps its bytes, the tree stays in memory.
            unread_error = error ? error : EIO;
            take_status(bookmarks_file, &file_status);
        } else {
            unread_error = 0;
            forget_status(&file_status);
        }
    } else {
        bookmarks_codepage = codepage;
    }
    bookmark_list_spec.modified = 1;
    write_bookmarks(ses);
}

} // namespace norvo
