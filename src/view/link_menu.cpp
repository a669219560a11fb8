// The link menu and the actions on the selected entry, the Info and Header info boxes, the
// HTML/plain switch and the File menu's save actions. Menu actions may run long after the menu was
// built: each looks the active frame and its current entry up again instead of keeping pointers.
#include "view/link_menu.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "console/terminal.h"
#include "core/codepages.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "data/text_ids.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "net/cache.h"
#include "net/content_type.h"
#include "net/decompress.h"
#include "net/http_response.h"
#include "net/load_request.h"
#include "net/states.h"
#include "net/url.h"
#include "view/document_keys.h"
#include "view/document_view.h"
#include "view/downloads.h"
#include "view/draw_view.h"
#include "view/dump.h"
#include "view/forms.h"
#include "view/help_dialogs.h"
#include "view/session.h"
#include "view/view_state.h"
#include "view/window_request.h"

namespace norvo {

namespace {

// The cast is unchecked: it relies on the pointer given to open_menu being a session, which each
// handler here receives as its last argument.
session *as_session(void *data) {
    return static_cast<session *>(data);
}

// Takes over the new value without copying it, so callers pass a string they give up, or null to
// clear the field. The old string is freed before the assignment, so the new value must not point
// into it.
void replace_string(char **field, char *value) {
    if (*field) mem_free(*field);
    *field = value;
}

// The length test leaves only strings that can hold the whole prefix. "MAP@" alone passes, as does
// "map@x", because case is ignored. A null URL is false, so callers need no test of their own.
bool is_usemap_url(const char *url) {
    return url && std::strlen(url) > 3 && !differs_nocase_n(url, "MAP@", 4);
}

// The active frame when it shows a document with a view state.
document_view *shown_frame(session *ses) {
    // A frame that has no view state or document yet comes back as null, which lets callers test
    // one pointer and then use all three.
    document_view *view = active_frame(ses);
    return view && view->vs && view->document ? view : nullptr;
}

// When no display form is available the URL is added as it stands, so the text never lacks it.
void append_display_url(char **text, int *length, terminal *term, const char *url) {
    char *shown = host_for_display(term, url, 0);
    str_append(text, length, shown ? shown : url);
    if (shown) mem_free(shown);
}

void append_translated(char **text, int *length, const char *id, terminal *term) {
    str_append(text, length, translate_text(id, term));
}

// A null result tells append_control_text to leave the type out. Buttons are missing here because
// append_button_text words them.
const char *control_type_text(int type) {
    switch (type) {
    case control_checkbox:
        return text_checkbox;
    case control_radio:
        return text_radio_button;
    case control_select:
        return text_select_field;
    case control_text:
        return text_text_field;
    case control_textarea:
        return text_text_area;
    case control_file:
        return text_file_upload;
    case control_password:
        return text_password_field;
    default:
        return nullptr;
    }
}

// Controls of all forms of the document share one list, so the form number picks out those of the
// same form. An image control counts too, since it submits as well.
bool form_has_submit_button(const formatted_document *document, const form_item *item) {
    for (const form_item *f = document->form_items; f; f = f->next)
        if (f->form_number == item->form_number && (f->type == control_submit || f->type == control_image))
            return true;
    return false;
}

// What a button says: "Button", "Reset form", or the submission's method and action. False when
// it says nothing (a submit button without action).
bool append_button_text(char **text, int *length, terminal *term, const form_item *form) {
    // Anything that is neither a plain button nor a reset button is worded as a submission.
    if (form->type == control_button) {
        append_translated(text, length, text_button, term);
    } else if (form->type == control_reset) {
        append_translated(text, length, text_reset_form, term);
    } else {
        // This return comes before the first append, so the text is unchanged when the caller sees
        // false.
        if (!form->action) return false;
        append_translated(text, length, form->method == form_get ? text_submit_form_to : text_post_form_to,
                          term);
        str_append(text, length, " ");
        str_append(text, length, form->action);
    }
    return true;
}

// Builds the parts in a fixed order: type, name, value, Enter hint. A text field named q in a GET
// form with no submit button gives its type, then the name q, then the hint with the form's
// action.
void append_control_text(char **text, int *length, terminal *term, const formatted_document *document,
                         const form_item *form) {
    if (const char *type = control_type_text(form->type)) append_translated(text, length, type, term);
    if (form->name && *form->name) {
        str_append(text, length, ", ");
        append_translated(text, length, text_field_name, term);
        str_append(text, length, " ");
        str_append(text, length, form->name);
    }
    // Checkboxes and radio buttons of a group can share one name, so the value is what tells them
    // apart.
    if ((form->type == control_checkbox || form->type == control_radio) && form->default_value &&
        *form->default_value) {
        str_append(text, length, ", ");
        append_translated(text, length, text_field_value, term);
        str_append(text, length, " ");
        str_append(text, length, form->default_value);
    }
    // The hint is for forms that show no button to press. One submit or image control anywhere in
    // the same form suppresses it.
    if (form->type == control_text && form->action && !form_has_submit_button(document, form)) {
        str_append(text, length, ", ");
        append_translated(text, length, text_hit_enter_to, term);
        str_append(text, length, " ");
        append_translated(text, length, form->method == form_get ? text_submit_to : text_post_to, term);
        str_append(text, length, " ");
        str_append(text, length, form->action);
    }
}

// The text of an entry for the status line (info 0) or the Info box (info 1); null when the entry
// says nothing. In the Info form a hyperlink without URL gives only its image line, starting with
// "\n".
char *entry_text(terminal *term, const formatted_document *document, const doc_link *link, bool info) {
    // The string belongs to the caller unless null is returned, in which case it is freed here. A
    // hyperlink never gives null: with neither URL nor title its text is empty.
    char *text = str_new();
    int length = 0;
    if (link->kind == link_hyperlink) {
        if (is_usemap_url(link->url)) {
            append_translated(&text, &length, text_usemap, term);
            str_append(&text, &length, " ");
            // Skips the four bytes of "MAP@", which mark the entry as an image map and are not
            // part of the address.
            append_display_url(&text, &length, term, link->url + 4);
        } else if (link->url) {
            append_display_url(&text, &length, term, link->url);
        } else if (link->title && !info) {
            // The entry keeps no alternative text of its image: the image's URL names it.
            append_translated(&text, &length, text_image, term);
            str_append(&text, &length, " ");
            append_display_url(&text, &length, term, link->title);
        }
        // For an entry with both a URL and an image, the Info text is the URL, a line break and
        // the image line.
        if (info && link->title) {
            // The break is written even when nothing precedes it. show_document_info recognises an
            // image without a link by this leading "\n", so the two must change together.
            str_append(&text, &length, "\n");
            append_translated(&text, &length, text_image, term);
            str_append(&text, &length, ": src='");
            append_display_url(&text, &length, term, link->title);
            str_append(&text, &length, "'");
        }
        return text;
    }
    const form_item *form = link->form;
    // Other kinds are described through their form control; an entry without one has nothing to
    // say.
    if (!form) {
        mem_free(text);
        return nullptr;
    }
    if (link->kind == link_button) {
        if (!append_button_text(&text, &length, term, form)) {
            mem_free(text);
            return nullptr;
        }
        return text;
    }
    append_control_text(&text, &length, term, document, form);
    return text;
}

// The text is handed to the box through the pointer list, to be freed along with it. Callers must
// not free or use it after this call.
void show_box(terminal *term, const char *title, int align, char *text) {
    message_box(term, collect_pointer_list(text), title, align, text, nullptr, nullptr, 1, text_ok, nullptr,
                3);
}

void no_page_box(terminal *term, const char *title) {
    message_box(term, nullptr, title, 1, text_no_page_is_displayed, nullptr, nullptr, 1, text_ok, nullptr, 3);
}

// The image URL of the current entry of a hyperlink or button, not of an image map's entry.
const doc_link *key_entry(document_view *view) {
    // Accepts a null view, so the key functions can pass theirs on untested.
    const doc_link *l = view ? current_link(view) : nullptr;
    // Form fields and image maps give null, which makes the keys do nothing on them. A button may
    // have no URL; is_usemap_url takes null as false, so the button still passes.
    if (!l || (l->kind != link_hyperlink && l->kind != link_button) || is_usemap_url(l->url)) return nullptr;
    return l;
}

// Asks for the file name of a download of the URL, which becomes the session's URL to save.
void download_url(session *ses, const char *url) {
    // The copy is made before the old string is freed, so the URL passed in may be the session's
    // own url_to_save.
    replace_string(&ses->url_to_save, mem_strdup(url));
    // The access value is stored next to the URL it belongs to; code that sets one of the two must
    // set the other.
    ses->url_to_save_access = active_frame_access(ses);
    // The answer comes later, and the callback gets just the session, a name and a mode. That is
    // why the URL has to wait in the session and not in a local string.
    ask_file_name(ses, ses->url_to_save, nullptr, begin_download, nullptr, 2);
}

void download_target_of(session *ses, document_view *view, doc_link *link) {
    if (!link) return;
    // The target is a new string. download_url makes its own copy, so it is freed here, and an
    // entry without a target asks nothing.
    char *url = link_target_url(ses, view, link);
    if (!url) return;
    download_url(ses, url);
    mem_free(url);
}

// For these entries the title field holds the image's URL, not a caption.
void download_image_of(session *ses, const doc_link *link) {
    if (link && link->title) download_url(ses, link->title);
}

void view_image_of(session *ses, document_view *view, const doc_link *link) {
    if (!link || !link->title) return;
    // The copy keeps the URL readable through the whole call, even if opening it replaces the view
    // the link came from.
    char *url = mem_strdup(link->title);
    open_url_top(ses, url, view);
    mem_free(url);
}

// The right-hand text of a row that opens the new-window methods: ">" when there are several.
const char *new_window_arrow(int methods) {
    return methods > 1 ? ">" : "";
}

// A row's data reaches its handler as the second argument, while the session given to open_menu
// arrives as the third.
void add_row(menu_entry **menu, const char *text, const char *right, const char *hotkey, menu_function f,
             void *data = nullptr, int submenu = 0) {
    append_menu_item(menu, text, right, hotkey, f, data, submenu, -1);
}

// Menu rows carry untyped data, so the action travels as a void pointer. choose_new_window_method
// casts it back to the same function type, which must stay menu_function on both sides.
void *as_data(menu_function f) {
    return reinterpret_cast<void *>(f);
}

} // namespace

// Null for a frameset, for a view without a current entry and for an entry with nothing to say;
// otherwise a new string that the caller frees.
char *describe_link(session *ses) {
    document_view *view = shown_frame(ses);
    if (!view || view->document->frameset) return nullptr;
    const doc_link *link = current_link(view);
    if (!link) return nullptr;
    return entry_text(ses->term, view->document, link, false);
}

// Copies the status line's wording. On the hyperlinks for which the menu offers this row, that is
// the URL in display form.
void copy_link_description(terminal *, void *, void *data) {
    session *ses = as_session(data);
    if (char *text = describe_link(ses)) {
        store_clipboard_text(ses->term, text);
        mem_free(text);
    }
}

void open_link_menu(terminal *term, void *, void *data) {
    session *ses = as_session(data);
    // The target string is read by "Open in new window"; while a load runs it names the frame that
    // load is meant for, and dropping it would send the load into the whole window.
    if (!ses->loading) replace_string(&ses->target_name, nullptr);
    menu_entry *menu = create_menu(menu_frees_rows);
    document_view *view = shown_frame(ses);
    const doc_link *l = view ? current_link(view) : nullptr;
    // 0 leaves out the new-window rows, 1 runs the sole method at once, and 2 means a submenu,
    // shown by the arrow and the submenu flag.
    const int methods = new_window_methods_count(term);
    const char *arrow = new_window_arrow(methods);
    // Image maps are kept out because their "MAP@" string is no address to download, copy or open;
    // they get their own row below.
    if (l && l->kind == link_hyperlink && l->url && !is_usemap_url(l->url)) {
        add_row(&menu, text_follow_link, "Enter", text_hotkey_follow_link, follow_link_from_menu);
        if (methods)
            add_row(&menu, text_open_in_new_window, arrow, text_hotkey_open_in_new_window,
                    choose_new_window_method, as_data(open_link_in_new_window), methods > 1);
        if (!anonymous_mode)
            add_row(&menu, text_download_link, "d", text_hotkey_download_link, download_link_target);
        if (clipboard_supported(term))
            add_row(&menu, text_copy_link_location, "", text_hotkey_copy_link_location,
                    copy_link_description);
    }
    if (l && l->kind == link_hyperlink && is_usemap_url(l->url))
        add_row(&menu, text_display_usemap, ">", text_hotkey_display_usemap, follow_link_from_menu, nullptr,
                1);
    // Depends on the order of the link kinds: everything from link_check up is treated as a form
    // control. A link_button at or above it would get the rows of this block and of the button
    // block as well.
    if (l && l->kind >= link_check && l->form) {
        add_row(&menu, text_submit_form, "", text_hotkey_submit_form, submit_form_of_link);
        // A new window is told what to open by a URL on its command line, so the row is limited to
        // GET forms, whose fields fit into the URL.
        if (methods && l->form->method == form_get)
            add_row(&menu, text_submit_form_and_open_in_new_window, arrow, text_hotkey_open_in_new_window,
                    choose_new_window_method, as_data(open_link_in_new_window), methods > 1);
        add_row(&menu, text_reset_form, "", text_hotkey_reset_form, reset_form_of_link);
    }
    if (l && l->kind == link_button && l->form) {
        const int type = l->form->type;
        // Following a reset button performs its reset, so the row uses the same action as Enter on
        // the button. A plain control_button gets no row in this block.
        if (type == control_reset)
            add_row(&menu, text_reset_form, "", text_hotkey_reset_form, follow_link_from_menu);
        if (type == control_submit || type == control_image) {
            add_row(&menu, text_submit_form, "", text_hotkey_submit_form, follow_link_from_menu);
            if (methods && l->form->method == form_get)
                add_row(&menu, text_submit_form_and_open_in_new_window, "", text_hotkey_open_in_new_window,
                        choose_new_window_method, as_data(open_link_in_new_window), methods > 1);
            if (!anonymous_mode)
                add_row(&menu, text_submit_form_and_download, "d", text_hotkey_download_link,
                        download_link_target);
        }
    }
    // Independent of the blocks above: a link that is also an image gets its link rows first and
    // then these.
    if (l && l->title) {
        add_row(&menu, text_view_image, "i", text_hotkey_view_image, view_image_of_link);
        if (!anonymous_mode)
            add_row(&menu, text_download_image, "I", text_hotkey_download_image, download_image_of_link);
    }
    // The row array ends with a row whose text is null, so a null first text means that nothing
    // was added. This row has no action and keeps the menu from opening empty.
    if (!menu[0].text) add_row(&menu, text_no_link_selected, "", "", nullptr);
    open_menu(term, menu, ses);
}

void download_link_target(terminal *, void *, void *data) {
    session *ses = as_session(data);
    document_view *view = shown_frame(ses);
    // There may be no current entry any more; download_target_of accepts null and then asks
    // nothing.
    if (view) download_target_of(ses, view, current_link(view));
}

void download_image_of_link(terminal *, void *, void *data) {
    session *ses = as_session(data);
    document_view *view = shown_frame(ses);
    if (view) download_image_of(ses, current_link(view));
}

void view_image_of_link(terminal *, void *, void *data) {
    session *ses = as_session(data);
    document_view *view = shown_frame(ses);
    if (view) view_image_of(ses, view, current_link(view));
}

void download_link_key(session *ses, document_view *view) {
    // The cast just undoes the const that key_entry adds: current_link itself returns a mutable
    // entry, which link_target_url needs.
    if (const doc_link *l = key_entry(view)) download_target_of(ses, view, const_cast<doc_link *>(l));
}

void download_image_key(session *ses, document_view *view) {
    download_image_of(ses, key_entry(view));
}

void view_image_key(session *ses, document_view *view) {
    // With a null view key_entry gives null, and view_image_of returns before it touches the view.
    view_image_of(ses, view, key_entry(view));
}

void submit_form_of_link(terminal *, void *, void *data) {
    session *ses = as_session(data);
    document_view *view = shown_frame(ses);
    doc_link *l = view ? current_link(view) : nullptr;
    if (!l || !l->form) return;
    // No URL means that nothing is followed, but the frame is still redrawn below.
    if (char *url = build_submit_url(ses, view, l->form)) {
        follow_url(ses, nullptr, url, nullptr, view, 0, 0);
        mem_free(url);
    }
    // The follow may have replaced the frames: find the frame again before drawing it.
    if ((view = shown_frame(ses))) redraw_frame_view(view);
}

void reset_form_of_link(terminal *, void *, void *data) {
    session *ses = as_session(data);
    document_view *view = shown_frame(ses);
    doc_link *l = view ? current_link(view) : nullptr;
    if (!l || !l->form) return;
    // The reset goes by form number, so other controls of the form can change too; hence the whole
    // frame is redrawn and not just this entry.
    reset_form(view, l->form->form_number);
    redraw_frame_view(view);
}

// --- New windows --------------------------------------------------------------------------------

namespace {

using window_method = int (*)(terminal *term, const char *path, const char *parameters);

// The method arrives as the untyped data of a menu row and must have the window_method signature.
// A nonzero result means failure and opens the error box; the parameters stay the caller's to
// free.
void call_window_method(terminal *term, void *method, const char *parameters) {
    char *path = quote_for_shell(program_path ? program_path : "norvo");
    const int failed = reinterpret_cast<window_method>(method)(term, path, parameters);
    mem_free(path);
    if (failed) report_new_window_failure(term);
}

// For a session with id 7 this adds "-base-session 7", without a trailing space; callers that add
// more put the space in themselves.
void append_base_session(char **text, int *length, const session *ses) {
    str_append(text, length, "-base-session ");
    str_append_number(text, length, ses->id);
}

} // namespace

int new_window_methods_count(terminal *term) {
    new_window_choice *rows = list_new_window_methods(term->environment);
    if (!rows) return 0;
    int n = 0;
    while (rows[n].method) ++n;
    mem_free(rows);
    // Callers need to know just none, one or several, so five methods give 2. The value is no
    // usable count of the rows.
    return n > 1 ? 2 : n;
}

// The function is the action to run once a method is known, wrapped by as_data; the data is the
// session, passed on unchanged.
void choose_new_window_method(terminal *term, void *function, void *data) {
    auto f = reinterpret_cast<menu_function>(function);
    new_window_choice *rows = list_new_window_methods(term->environment);
    if (!rows) return;
    // With a single method there is nothing to choose. The method pointer is taken out before the
    // rows are freed, and the action then runs directly.
    if (rows[0].method && !rows[1].method) {
        void *method = reinterpret_cast<void *>(rows[0].method);
        mem_free(rows);
        f(term, method, data);
        return;
    }
    menu_entry *menu = create_menu(menu_frees_rows);
    // Each row runs the same action with its own method as the data, so the action is called just
    // as in the single-method case.
    for (int i = 0; rows[i].method; ++i)
        add_row(&menu, rows[i].text, "", rows[i].hotkey, f, reinterpret_cast<void *>(rows[i].method));
    mem_free(rows);
    open_menu(term, menu, data);
}

void open_link_in_new_window(terminal *term, void *method, void *data) {
    session *ses = as_session(data);
    document_view *view = shown_frame(ses);
    doc_link *l = view ? current_link(view) : nullptr;
    char *url = l ? link_target_url(ses, view, l) : nullptr;
    if (!url) return;
    // The session now owns the URL, so it is not freed here; the local pointer stays usable below
    // because url_to_save is not replaced again in this function.
    replace_string(&ses->url_to_save, url);
    ses->url_to_save_access = active_frame_access(ses);
    // A nonzero result stops before a command line is built. The session's URL to save has already
    // changed by then.
    if (check_url_allowed(url, ses->url_to_save_access)) return;
    char *parameters = str_new();
    int length = 0;
    append_base_session(&parameters, &length, ses);
    str_append(&parameters, &length, " ");
    // For session 7 and target "main" the parameters become "-base-session 7 -target main "
    // followed by the encoded URL, which has to come last.
    if (ses->target_name && *ses->target_name) {
        // The target comes from the page: only shell-safe bytes reach the command line.
        char *target = mem_strdup(ses->target_name);
        sanitize_for_shell(target);
        str_append(&parameters, &length, "-target ");
        str_append(&parameters, &length, target);
        str_append(&parameters, &length, " ");
        mem_free(target);
    }
    char *encoded = encode_window_url(url);
    str_append(&parameters, &length, encoded);
    mem_free(encoded);
    call_window_method(term, method, parameters);
    mem_free(parameters);
}

// Passes no URL: for session 7 the new window gets "-base-session 7" and nothing more.
void new_window_with_session(terminal *term, void *method, void *data) {
    char *parameters = str_new();
    int length = 0;
    append_base_session(&parameters, &length, as_session(data));
    call_window_method(term, method, parameters);
    mem_free(parameters);
}

void report_new_window_failure(terminal *term) {
    message_box(term, nullptr, text_new_window, 1, text_unable_to_open_new_window, nullptr, nullptr, 1,
                text_ok, nullptr, 3);
}

// --- Document information -----------------------------------------------------------------------

namespace {

// The line break comes first, so a line that is left out leaves no gap and the finished text has
// no trailing break.
void begin_line(char **text, int *length, terminal *term, const char *label) {
    str_append(text, length, "\n");
    append_translated(text, length, label, term);
    str_append(text, length, ": ");
}

void append_head_field(char **text, int *length, terminal *term, const char *head, const char *name,
                       const char *label) {
    // A header field that is absent gives null and adds no line.
    char *value = header_field_value(head, name, nullptr);
    if (!value) return;
    begin_line(text, length, term, label);
    str_append(text, length, value);
    mem_free(value);
}

void append_object_lines(char **text, int *length, terminal *term, cached_object *object,
                         const formatted_document *document) {
    if (object->server_address && *object->server_address) {
        // Several addresses are kept in one string separated by spaces, so a space selects the
        // plural label.
        begin_line(text, length, term,
                   std::strchr(object->server_address, ' ') ? text_ip_addresses : text_ip_address);
        str_append(text, length, object->server_address);
    }
    const unsigned char *bytes = nullptr;
    std::size_t decoded = 0;
    // The decoded bytes are not used here. The call has to come first because the size line below
    // reads the object's decompressed data and length.
    decode_content_encoding(term, object, &bytes, &decoded, nullptr);
    begin_line(text, length, term, text_info_size);
    // For a body of 1000 stored bytes that decodes to 4000, the line reads 4000, then in brackets
    // 1000 and the name of the encoding. Without a recognised encoding the bracket is left out.
    if (object->decompressed) {
        str_append_unsigned(text, length, object->decompressed_length);
        char *encoding = content_encoding_of(object->head, object->url, 0);
        if (encoding) {
            str_append(text, length, " (");
            str_append_unsigned(text, length, static_cast<unsigned long long>(object->length));
            str_append(text, length, " ");
            append_translated(text, length, text_compressed_with, term);
            str_append(text, length, " ");
            str_append(text, length, encoding);
            str_append(text, length, ")");
            mem_free(encoding);
        }
    } else {
        str_append_unsigned(text, length, static_cast<unsigned long long>(object->length));
    }
    if (object->incomplete) {
        str_append(text, length, " (");
        append_translated(text, length, text_incomplete, term);
        str_append(text, length, ")");
    }
    // A negative source gives no codepage line, 0 gives the bare name, 1 adds "assumed", and 2
    // adds both that and the note on the server setting.
    if (document && document->codepage_source >= 0) {
        begin_line(text, length, term, text_codepage);
        str_append(text, length, codepage_display_name(document->codepage));
        if (document->codepage_source >= 1) {
            str_append(text, length, " (");
            append_translated(text, length, text_assumed, term);
            str_append(text, length, ")");
        }
        if (document->codepage_source == 2) {
            str_append(text, length, " (");
            append_translated(text, length, text_ignoring_server_setting, term);
            str_append(text, length, ")");
        }
    }
    const char *head = object->head;
    // A head that begins with a line end has no fields, so the lookups are skipped.
    if (head && *head != '\r' && *head != '\n') {
        append_head_field(text, length, term, head, "Content-Type", text_content_type);
        append_head_field(text, length, term, head, "Server", text_server);
        append_head_field(text, length, term, head, "Date", text_date);
        append_head_field(text, length, term, head, "Last-Modified", text_last_modified);
    }
    if (object->tls_cipher) {
        begin_line(text, length, term, text_ssl_cipher);
        str_append(text, length, object->tls_cipher);
    }
    if (object->certificate_chain) {
        // The chain is one string with " -> " between its authorities; a single authority has no
        // arrow and gets the singular label.
        begin_line(text, length, term,
                   std::strstr(object->certificate_chain, " -> ") ? text_certificate_authorities
                                                                  : text_certificate_authority);
        str_append(text, length, object->certificate_chain);
    }
}

} // namespace

void show_document_info(terminal *term, location *loc, document_view *view) {
    if (!loc || !view || !view->vs || !view->document) {
        message_box(term, nullptr, text_info, 0, text_no_page_is_displayed, nullptr, nullptr, 1, text_ok,
                    nullptr, 3);
        return;
    }
    formatted_document *document = view->document;
    char *text = str_new();
    int length = 0;
    append_translated(&text, &length, text_url, term);
    str_append(&text, &length, ": ");
    if (loc->url) append_display_url(&text, &length, term, loc->url);
    cached_object *object = nullptr;
    // Zero means found, and the object then comes back with a lock held. The decrement below must
    // stay paired with it, or the cache entry would remain locked.
    if (loc->url && !find_cached_object(loc->url, &object)) {
        append_object_lines(&text, &length, term, object, document);
        --object->lock_count;
    }
    const doc_link *l = current_link(view);
    if (l && !document->frameset) {
        if (char *entry = entry_text(term, document, l, true)) {
            str_append(&text, &length, "\n\n");
            // A leading break marks an image without a link: it is dropped, since a blank line was
            // just written, and the link label is left out.
            if (entry[0] == '\n') {
                str_append(&text, &length, entry + 1);
            } else {
                append_translated(&text, &length, text_link, term);
                str_append(&text, &length, ": ");
                str_append(&text, &length, entry);
            }
            mem_free(entry);
        }
    }
    show_box(term, text_info, 0, text);
}

void document_info_of(session *ses) {
    if (!ses->history_first) {
        show_document_info(ses->term, nullptr, nullptr);
        return;
    }
    // The URL is that of the session's current history entry, while the codepage and the current
    // link are read from the active frame.
    show_document_info(ses->term, ses->history_first, active_frame(ses));
}

void show_header_info(session *ses) {
    if (!ses->history_first) {
        no_page_box(ses->term, text_header_info);
        return;
    }
    cached_object *object = nullptr;
    const char *url = ses->history_first->url;
    // Without a cached object there is no head to show, and no box opens.
    if (!url || find_cached_object(url, &object)) return;
    const char *head = object->head ? object->head : "";
    char *text = str_new();
    int length = 0;
    const std::size_t n = std::strlen(head);
    // Drops the CR of each CR LF pair, and the loop after it cuts the line breaks at the end: "A:
    // 1\r\nB: 2\r\n\r\n" becomes "A: 1\nB: 2". At the last byte head[i + 1] is the terminating
    // zero, so the look ahead stays inside the string.
    for (std::size_t i = 0; i < n; ++i)
        if (!(n >= 2 && head[i] == '\r' && head[i + 1] == '\n')) str_append_char(&text, &length, head[i]);
    while (n >= 2 && length > 0 && text[length - 1] == '\n') text[--length] = 0;
    // The head points into the cached object, so the lock is given up only after the characters
    // have been copied.
    --object->lock_count;
    // A text that is empty or starts with a line break counts as no header. The text is then freed
    // here, because no box takes it over.
    if (length && text[0] != '\n') {
        show_box(ses->term, text_header_info, 0, text);
        return;
    }
    mem_free(text);
    message_box(ses->term, nullptr, text_header_info, 1, text_the_document_doesn_t_have_a_header, nullptr,
                nullptr, 1, text_ok, nullptr, 3);
}

void toggle_html_plain(session *ses, document_view *view) {
    if (!view || !view->vs) {
        no_page_box(ses->term, text_toggle_html_plain);
        return;
    }
    int &kind = view->vs->document_kind;
    // The reference writes into the view state, so the choice lasts beyond this call. -1 becomes
    // 1, and further calls alternate between 0 and 1. The reformat must follow the change and
    // precede the drawing.
    kind = kind == -1 ? 1 : !kind;
    reformat_view_tree(view);
    redraw_document(ses);
}

// --- Saving --------------------------------------------------------------------------------------

void save_source_as(terminal *, void *, void *data) {
    session *ses = as_session(data);
    if (!ses->history_first || !ses->root || !ses->root->request) return;
    load_request *r = ses->root->request;
    replace_string(&ses->url_to_save, mem_strdup(r->current_url));
    ses->url_to_save_access = 3;
    char *head = nullptr;
    if (r->data_object && r->data_object->head) {
        // Works on a copy because the head is edited below, and the cached object must keep its
        // own.
        head = mem_strdup(r->data_object->head);
        // The file is saved as the server sent it: a name adjusted for decoding would be wrong.
        char *position = nullptr;
        if (char *value = header_field_value(head, "Content-Encoding", &position)) {
            mem_free(value);
            // The position lies within the field's line, so the walk goes back to the start of
            // that line. Overwriting its first letter turns "Content-Encoding" into
            // "Xontent-Encoding", which a lookup by name no longer finds, while the length and the
            // other fields stay as they were.
            char *line = position;
            while (line > head && line[-1] != '\n') --line;
            *line = 'X';
        }
    }
    ask_file_name(ses, ses->url_to_save, head, begin_download, nullptr, 2);
    if (head) mem_free(head);
}

void save_typed_url(session *ses, const char *text) {
    // The field's text is in the terminal's codepage. If the conversion gives null, the text is
    // used as typed.
    char *utf8 = convert_between_codepages(terminal_codepage_of(ses->term), utf8_codepage, text, nullptr);
    char *url = url_from_user_text(utf8 ? utf8 : text, ses->term->cwd);
    if (utf8) mem_free(utf8);
    // The error shows the text as the user typed it, and the earlier URL to save stays in place.
    if (!url) {
        show_load_error(ses, state_bad_url, text);
        return;
    }
    replace_string(&ses->url_to_save, url);
    ses->url_to_save_access = 3;
    ask_file_name(ses, ses->url_to_save, nullptr, begin_download, nullptr, 2);
}

void save_formatted_as(terminal *, void *, void *data) {
    session *ses = as_session(data);
    document_view *view = active_frame(ses);
    if (!view || !view->document || !view->request) return;
    // Passes 1 and not 2, so "Continue" is not offered: the formatted text is produced anew from
    // its beginning, unlike a download.
    ask_file_name(ses, view->request->current_url, nullptr, write_formatted_to_file, nullptr, 1);
}

void write_formatted_to_file(session *ses, const char *name, int mode) {
    // Looks the frame up again when the answer arrives, so what gets written is the document
    // active at that moment.
    document_view *view = active_frame(ses);
    if (!view || !view->document) return;
    const int fd = open_download_target(ses->term->cwd, ses, name, mode == 0 ? 2 : 0);
    if (fd < 0) return;
    // Zero is success. The target is finished after a failed dump too, with false as its second
    // argument. An error from finishing counts only if the dump succeeded, so the first error is
    // the one reported, and errno is read straight after the call that set it.
    int result = dump_document(view->document, fd);
    // The document is put in place only whole: a failed write leaves the old file as it was.
    if (finish_download_target(fd, !result) && !result) result = state_from_errno(errno);
    if (result)
        message_box(ses->term, nullptr, text_save_error, 1, text_error_writing_to_file, ": ",
                    state_text(result, ses->term), nullptr, nullptr, 1, text_cancel, nullptr, 3);
}

} // namespace norvo
