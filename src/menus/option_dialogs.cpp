// The option dialogs: each edits copies of its options and writes them back only on OK, converting
// numbers back only where the user changed the text, then re-applies what the change needs (stops
// connections, trims caches, reformats, redraws). Also the proxy and domain-list checks that the
// command line shares, and "Save options" / "Save html options".
#include "menus/option_dialogs.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <openssl/err.h>
#include <sys/stat.h>

#include "console/terminal.h"
#include "core/codepages.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/texts.h"
#include "data/text_ids.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"
#include "menus/main_menu.h"
#include "menus/menu_links.h"
#include "net/auth.h"
#include "net/cookies.h"
#include "net/keepalive.h"
#include "net/programs.h"
#include "net/punycode.h"
#include "net/scheduler.h"
#include "net/tls.h"
#include "net/url.h"
#include "view/document_view.h"
#include "view/draw_view.h"
#include "view/session.h"

namespace norvo {

// apply_proxies raises this when the proxies-only mode goes from off to on, and nothing in these
// dialogs lowers it again. It therefore tells that the mode was switched on at some time, not that
// it is on now; only_proxies holds the present state.
int proxy_only_history = 0;

namespace {

// Both hooks stay null until set_config_savers runs. The two save actions at the end test for
// null, so choosing them before that does nothing instead of calling through a null pointer.
void (*registered_main_saver)(terminal *) = nullptr;
void (*registered_html_saver)(terminal *) = nullptr;

// One size for the option texts and the dialogs' copies of them. The memcpy calls between the two
// move this whole size and not just the string, so the buffers on both ends must have at least
// this many bytes.
constexpr int text_size = option_text_size;

// ---- field checks ----

// The text in UTF-8: a new string.
char *to_utf8(int codepage, const char *text) {
    // Both paths return a new heap string, even when nothing needs converting, so a caller can
    // free the result with mem_free without knowing which path was taken. When the conversion
    // gives null, the bytes are passed on unchanged.
    if (codepage == utf8_codepage) return mem_strdup(text);
    char *converted = convert_between_codepages(codepage, utf8_codepage, text, nullptr);
    return converted ? converted : mem_strdup(text);
}

// Copies a value that fits a 1024-byte buffer; -1 with an empty buffer when it does not.
int store_checked(char *output, const char *value) {
    std::size_t n = std::strlen(value);
    // The terminating null takes one byte, so a value of text_size - 1 bytes still fits and one of
    // text_size bytes is refused. It is refused rather than cut, because a shortened host name
    // would name a different host.
    if (n > static_cast<std::size_t>(text_size - 1)) {
        output[0] = 0;
        return -1;
    }
    std::memcpy(output, value, n + 1);
    return 0;
}

} // namespace

int parse_proxy_field(int codepage, char *output, const char *text) {
    // The output is emptied before the text is read, so the two must be different buffers: with
    // the same buffer each value would look empty and be accepted as "no proxy".
    output[0] = 0;
    if (!*text) return 0;
    char *utf8 = to_utf8(codepage, text);
    char *wrapped = str_new();
    int length = 0;
    str_append(&wrapped, &length, "proxy://");
    str_append(&wrapped, &length, utf8);
    str_append(&wrapped, &length, "/");
    mem_free(utf8);
    int result = -1;
    url_parts parts;
    // Blanks and control bytes never belong to a host:port; the URL reader would keep them.
    bool clean = true;
    // The cast matters where char is signed: without it the bytes of a non-ASCII host name, 0x80
    // and up, would compare as negative and be refused as control bytes. They have to get through
    // here, as url_host_to_ascii converts them further down.
    for (const char *p = wrapped; *p; ++p)
        if (static_cast<unsigned char>(*p) <= ' ') clean = false;
    // split_url returns zero for success. Its parts are not looked at; the call serves as a syntax
    // check of the wrapped text.
    if (clean && !split_url(wrapped, &parts)) {
        if (char *ascii = url_host_to_ascii(wrapped, 0)) {
            std::size_t n = std::strlen(ascii);
            if (n > 8 && !std::strncmp(ascii, "proxy://", 8) && ascii[n - 1] == '/') {
                ascii[n - 1] = 0;
                result = store_checked(output, ascii + 8);
            }
            mem_free(ascii);
        }
    }
    mem_free(wrapped);
    if (result) output[0] = 0;
    return result;
}

// Keeps the same contract as parse_proxy_field: 0 with the converted text, -1 with an empty output
// when the conversion gives null or its result is too long. The result can be longer than what was
// typed, since it is the punycode form, so the length is checked after the conversion. Here too
// the output is emptied first and must not be the input buffer.
int convert_typed_text(int codepage, char *output, const char *text) {
    output[0] = 0;
    char *utf8 = to_utf8(codepage, text);
    char *converted = punycode_host(utf8, static_cast<int>(std::strlen(utf8)), ".,", 0);
    mem_free(utf8);
    if (!converted) return -1;
    int result = store_checked(output, converted);
    mem_free(converted);
    return result;
}

void set_config_savers(void (*save_main)(terminal *term), void (*save_html)(terminal *term)) {
    registered_main_saver = save_main;
    registered_html_saver = save_html;
}

namespace {

// ---- dialog building ----

constexpr int max_rows = 24;

// A number edited as text: the text shown when the dialog opened is kept, so that OK converts back
// only a field the user changed (an untouched field keeps its exact value).
struct number_text {
    // Both arrays must keep the same size, because print_number copies one over the other whole.
    // The widths given to print_number and number() must not exceed it.
    char text[16];
    char shown[16];
};

// A text cut to the buffer's size.
void put_cut(char *out, std::size_t size, const char *text) {
    // The size counts the terminating null and must be at least 1; with 0 the subtraction would
    // wrap round and the copy would run past the buffer.
    std::size_t n = std::strlen(text);
    if (n >= size) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

// The width includes the terminating null, so 3 leaves room for two digits. A stored 100 would
// then be shown as "10", but the same cut text goes into shown, so a field left alone does not
// turn 100 into 10 on OK.
void print_number(number_text *n, long long value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    put_cut(n->text, static_cast<std::size_t>(width), text);
    std::memcpy(n->shown, n->text, sizeof n->text);
}

// Compares the texts and not the numbers: "05" typed over "5" counts as a change, which does no
// harm as it converts to the same number. Comparing numbers would not do, since the shown text may
// be a rounded or cut form of the stored value.
bool number_changed(const number_text *n) {
    return std::strcmp(n->text, n->shown) != 0;
}

// Stores the field's number into the variable when the user changed it.
void take_number(const number_text *n, int *variable, int factor = 1) {
    // The factor turns the unit shown into the unit stored. A cache of 1500000 bytes is shown as
    // 1464 (in units of 1024); untouched it stays 1500000, while typing 1465 stores 1500160.
    if (number_changed(n)) *variable = std::atoi(n->text) * factor;
}

// Fills a dialog_spec's rows one after another; labels[i] is the label of row i (null for the closing
// buttons). The labels array and the dialog's own state share the dialog_spec's block.
struct dialog_builder {
    // The builder owns nothing and may go out of scope once the dialog is open. Both pointers lead
    // into the one block made by new_option_dialog, and n is the next free row in both arrays.
    dialog_spec *spec;
    const char **labels;
    int n = 0;

    // Keeps items and labels in step, which the layouts rely on when they look up labels[i] for
    // item i. The callers assign a whole item to the returned reference, so members they do not
    // name become zero. The label's pointer is stored, not its text. Row 25 stops the program
    // instead of writing past the block.
    dialog_item_spec &row(const char *label) {
        if (n >= max_rows) internal_error("option dialog: too many rows");
        labels[n] = label;
        return spec->items[n++];
    }
    void checkbox(const char *label, int *variable) {
        row(label) = {.kind = item_checkbox, .data_length = sizeof(int), .data = variable};
    }
    // The buttons of one set share the group number and the variable, and each carries the value
    // it stands for. The variable must be an int, as for the check boxes, because the item's
    // length is given as sizeof(int).
    void radio(const char *label, int group, int value, int *variable) {
        row(label) = {.kind = item_checkbox,
                      .group = group,
                      .value = value,
                      .data_length = sizeof(int),
                      .data = variable};
    }
    // A field has no group or radio value, so those two members carry the lower and upper bound
    // for the check function: minimum in group, maximum in value. The size counts the terminating
    // null.
    void field(const char *label, char *buffer, int size, dialog_item_function check = nullptr,
               int minimum = 0, int maximum = 0, int kind = item_field) {
        row(label) = {.kind = kind,
                      .group = minimum,
                      .value = maximum,
                      .function = check,
                      .data_length = size,
                      .data = buffer};
    }
    // Only the text member is handed to the dialog for editing; shown keeps what was there at the
    // start. The width should be the one given to print_number, so that the field can hold what
    // was printed.
    void number(const char *label, number_text *n, int width, int minimum, int maximum) {
        field(label, n->text, width, validate_number_field, minimum, maximum);
    }
    // The label goes into the item and into the labels array. The second is what makes this an
    // inner button: kind_of takes a button without an entry there for a closing one. The data
    // pointer reaches the action as item->spec->data.
    void button(const char *label, dialog_item_function action, void *data = nullptr, int flags = 0) {
        row(label) = {.kind = item_button, .group = flags, .function = action, .data = data, .label = label};
    }
    // Must be the last call on the builder. The layout finds the closing buttons by walking back
    // from the last row while the label is null, so a row added after them would end that walk at
    // once and they would be laid out as ordinary rows.
    void ok_cancel(dialog_item_function ok = confirm_dialog) {
        row(nullptr) = {.kind = item_button, .group = button_on_enter, .function = ok, .label = text_ok};
        row(nullptr) = {
            .kind = item_button, .group = button_on_escape, .function = dismiss_dialog, .label = text_cancel};
    }
};

void lay_out_option_dialog(dialog_state *dialog);

// A dialog_spec with room for the rows, their labels and the dialog's state T (zeroed); layout by default
// the rows one under another.
template <typename T>
dialog_builder new_option_dialog(const char *title, T **state, void (*layout)(dialog_state *) = nullptr) {
    // One entry more than there can be rows, so that in the zeroed block a null follows the labels
    // even when every row is used.
    constexpr std::size_t labels_bytes = sizeof(const char *) * (max_rows + 1);
    // Rounds the size of the labels up to a multiple of 16, so that the state after them is
    // suitably aligned. With 8-byte pointers the labels take 25 * 8 = 200 bytes and the state
    // starts at 208.
    constexpr std::size_t state_offset = (labels_bytes + 15) / 16 * 16;
    void *extra = nullptr;
    dialog_spec *spec = new_dialog_spec(max_rows, state_offset + sizeof(T), &extra);
    auto *bytes = static_cast<unsigned char *>(extra);
    *state = reinterpret_cast<T *>(bytes + state_offset);
    spec->title = title;
    spec->layout = layout ? layout : lay_out_option_dialog;
    // The layouts read udata back as the array of labels, so the labels must stay at the very
    // start of the block.
    spec->udata = bytes;
    // The confirmed handler gets the state as its void pointer and casts it back to T. Each
    // after_ok function must therefore match the state type its dialog was built with; the
    // compiler cannot check this.
    spec->after_ok_argument = *state;
    return {.spec = spec, .labels = reinterpret_cast<const char **>(bytes)};
}

// The dialog_spec, its labels and state are one block that the dialog frees when it closes.
void open_option_dialog(terminal *term, const dialog_builder &b) {
    open_dialog(term, b.spec, collect_pointer_list(b.spec));
}

enum class row_kind { check, field, button, closing };

// The item's kind decides first; the label only tells inner buttons from closing ones.
row_kind kind_of(const dialog_state *dialog, int i, const char *const *labels) {
    const int kind = dialog->items[i].spec->kind;
    if (kind == item_checkbox) return row_kind::check;
    if (kind == item_field || kind == item_password) return row_kind::field;
    return labels[i] ? row_kind::button : row_kind::closing;
}

// The rows one under another in their order: check boxes and radio buttons with the label after the
// box, fields under their labels (a blank line between fields, except on braille terminals), inner
// buttons on their own rows, a blank line where the kind changes, then the closing buttons centred.
void place_option_rows(dialog_state *dialog, terminal *draw, int x, int *row, int width, int *widest) {
    // Taken from the window because draw is null in the measuring pass. The function runs twice,
    // first to find the size and then to paint, and both passes must advance the row in the same
    // way or the frame will not fit its content.
    terminal *term = dialog->window->term;
    auto labels = static_cast<const char *const *>(dialog->spec->udata);
    const bool braille = is_braille_terminal(term);
    const unsigned char attribute = braille ? 7 : 56;
    // Ends up as the index of the first closing button, so the rows before it are placed one by
    // one and the rest together. With ten rows of which two are OK and Cancel it stops at 8.
    int closing = dialog->count;
    while (closing > 0 && kind_of(dialog, closing - 1, labels) == row_kind::closing) --closing;
    for (int i = 0; i < closing; ++i) {
        const row_kind kind = kind_of(dialog, i, labels);
        if (i > 0) {
            const row_kind before = kind_of(dialog, i - 1, labels);
            // A check box followed by two fields gets a blank line before both fields: the first
            // because the kind changes, the second because fields are spaced. On a braille
            // terminal only the first blank line remains, which keeps the dialog shorter.
            if (before != kind || (kind == row_kind::field && !braille)) ++*row;
        }
        dialog_item_state *item = &dialog->items[i];
        switch (kind) {
        case row_kind::check:
            place_checkbox(dialog, draw, item, x, row, width, widest, labels[i]);
            break;
        case row_kind::field:
            place_text_and_field(dialog, draw, labels[i], item, x, row, width, widest, attribute, 0);
            break;
        default:
            place_button_rows(dialog, draw, item, 1, x, row, width, widest, 0);
            --*row; // a button row leaves a blank line; the kind change adds its own
            break;
        }
    }
    ++*row;
    place_button_rows(dialog, draw, dialog->items + closing, dialog->count - closing, x, row, width, widest,
                      1);
}

// Works in three steps: it gathers the widest line and the widest word over the labels and
// buttons, runs place_option_rows without drawing to learn the real width and height, and after
// framing the window runs it again to paint. The frame sets dialog->x and dialog->y, so painting
// cannot come earlier.
void lay_out_option_dialog(dialog_state *dialog) {
    terminal *term = dialog->window->term;
    auto labels = static_cast<const char *const *>(dialog->spec->udata);
    int line = 0, word = 0;
    int closing = dialog->count;
    while (closing > 0 && kind_of(dialog, closing - 1, labels) == row_kind::closing) --closing;
    for (int i = 0; i < closing; ++i) {
        const char *label = translate_text(labels[i], term);
        // A check box stands in front of its label on the same line, so its four columns count
        // towards both the line and the word.
        const int extra = kind_of(dialog, i, labels) == row_kind::check ? 4 : 0;
        int l = 0, w = 0;
        widest_line(term, label, &l);
        widest_word(term, label, &w);
        if (l + extra > line) line = l + extra;
        if (w + extra > word) word = w + extra;
        const int length = dialog->items[i].spec->data_length;
        // A field raises the wished line width but not the word width. Most text fields are
        // text_size long, far wider than a screen, and must not count as a word that cannot be
        // broken.
        if (kind_of(dialog, i, labels) == row_kind::field && length > line) line = length;
        if (kind_of(dialog, i, labels) == row_kind::button) {
            widest_button(term, &dialog->items[i], 1, &line);
            widest_button(term, &dialog->items[i], 1, &word);
        }
    }
    sum_button_widths(term, dialog->items + closing, dialog->count - closing, &line);
    widest_button(term, dialog->items + closing, dialog->count - closing, &word);
    const int width = dialog_content_width(term, line, word, 5);
    int row = 0, widest = 0;
    place_option_rows(dialog, nullptr, 0, &row, width, &widest);
    frame_dialog_content(dialog, term, widest, row);
    // The second pass starts inside the frame and uses the measured widest in place of the wished
    // width, so the closing buttons are centred within what was framed. Nothing is left to
    // measure, hence the null.
    row = dialog->y + 3;
    place_option_rows(dialog, term, dialog->x + 6, &row, widest, nullptr);
}

// A box with one Cancel button, as the toolkit's validators show.
void refusal_box(terminal *term, const char *title, const char *text) {
    message_box(term, nullptr, title, 1, text, nullptr, nullptr, 1, text_cancel, nullptr, 3);
}

// To be called after the new values are stored, because connections that start from the queue
// check should find them. It does not touch the network stamp: handlers whose settings make
// kept-alive sockets stale advance that themselves first.
void after_network_change() {
    stop_background_connections();
    schedule_queue_check();
}

// Every session's views formatted again and drawn.
void reformat_session(session *ses) {
    // A session without a root view has nothing to format but is still redrawn.
    if (ses->root) reformat_view_tree(ses->root);
    redraw_document(ses);
}

// ---- Connections ----

struct connections_state {
    number_text numbers[6];
};

// The order is shared with connections_state::numbers and with the widths, minima, maxima and
// labels in connections_dialog. They are matched by index alone, so an entry added or moved here
// has to be added or moved in all of them.
int *const connection_variables[6] = {
    &max_connections, &max_connections_to_host,       &retries,
    &receive_timeout, &unrestartable_receive_timeout, &timeout_when_trying_multiple_addresses};

// Handles the six numbers only. The bind address and the file-time check box are bound straight to
// their options and need no copying here.
void connections_ok(void *argument) {
    auto *s = static_cast<connections_state *>(argument);
    // Sockets kept alive under the old settings are not reused.
    advance_network_stamp();
    for (int i = 0; i < 6; ++i) take_number(&s->numbers[i], connection_variables[i]);
    after_network_change();
}

// ---- Proxies ----

struct proxies_state {
    // Holds the display form of the proxies, in the terminal's code page; the options themselves
    // hold the converted form. The order is that of proxy_variables.
    char fields[4][text_size]; // http, ftp, https, socks
    char domains[text_size];
    // A copy, unlike the check boxes of the other network dialogs, because apply_proxies has to
    // compare the new choice with the old one and may overrule it.
    int only;
    // Kept from the time the dialog was opened, so the fields can be converted back even when the
    // terminal can no longer be found.
    int codepage;
    std::uint64_t terminal;
};

char *const proxy_variables[4] = {http_proxy, ftp_proxy, https_proxy, socks_proxy};

// Parses into a scratch buffer just to learn whether the text is acceptable; the option is written
// later by apply_proxies, which parses the same text again. Returning 1 reports the field as
// refused.
int check_proxy_field(dialog_state *dialog, dialog_item_state *item) {
    char value[text_size];
    if (!parse_proxy_field(terminal_code_page(dialog->window->term), value, item->buffer)) return 0;
    refusal_box(dialog->window->term, text_bad_string, text_bad_proxy_syntax);
    return 1;
}

int check_domain_field(dialog_state *dialog, dialog_item_state *item) {
    char value[text_size];
    if (!convert_typed_text(terminal_code_page(dialog->window->term), value, item->buffer)) return 0;
    refusal_box(dialog->window->term, text_bad_string, text_bad_proxy_syntax);
    return 1;
}

// The display form of a proxy value, or empty when it does not give one.
void show_proxy(terminal *term, char *out, const char *value) {
    // The reverse of parse_proxy_field: the stored value is wrapped as a URL, turned into its
    // display form by host_for_display and unwrapped again. The output must have text_size bytes.
    out[0] = 0;
    if (!*value) return;
    char *wrapped = str_new();
    int length = 0;
    str_append(&wrapped, &length, "proxy://");
    str_append(&wrapped, &length, value);
    str_append(&wrapped, &length, "/");
    char *shown = host_for_display(term, wrapped, 0);
    mem_free(wrapped);
    if (!shown) return;
    std::size_t n = std::strlen(shown);
    if (n >= 9 && !std::strncmp(shown, "proxy://", 8) && shown[n - 1] == '/') {
        shown[n - 1] = 0;
        std::snprintf(out, text_size, "%s", shown + 8);
    }
    mem_free(shown);
}

// The port of "[user@]host:port" is exactly 9050.
bool socks_port_is_tor(const char *value) {
    // Skips the user part first, so that a colon in it is not taken for the one before the port:
    // "me:9050@host:1080" gives "1080" and false, "me@host:9050" gives true. The comparison covers
    // the whole rest, so "host:90500" is false, as is a value without a port.
    const char *at = std::strchr(value, '@');
    const char *colon = std::strchr(at ? at + 1 : value, ':');
    return colon && !std::strcmp(colon + 1, "9050");
}

// Stores the addresses first, then settles the mode, and clears out old data only if the mode
// really changed. The order matters: the port test reads the new socks_proxy, and the comparison
// needs the mode as it ends up after that test.
void apply_proxies(void *argument) {
    auto *s = static_cast<proxies_state *>(argument);
    // The results are not looked at: the fields passed the same conversions in check_proxy_field
    // and check_domain_field. A failing conversion would leave that option empty.
    for (int i = 0; i < 4; ++i) parse_proxy_field(s->codepage, proxy_variables[i], s->fields[i]);
    convert_typed_text(s->codepage, no_proxy_domains, s->domains);
    const int was = only_proxies;
    only_proxies = s->only;
    terminal *term = terminal_by_id(s->terminal);
    // With SOCKS port 9050 the mode cannot be switched off. If it was on and the user clears the
    // box, only goes to 0 here, back to 1 below, equals was again, and the message appears without
    // anything being reset.
    if (!only_proxies && socks_port_is_tor(socks_proxy)) {
        only_proxies = 1;
        if (term)
            message_box(term, nullptr, text_menu_proxies, 1, text_tor_mode_enabled, nullptr, nullptr, 1,
                        text_ok, nullptr, 3);
    }
    // Sockets kept alive through the old proxies are not reused.
    advance_network_stamp();
    // Runs for a change in either direction, so pages, credentials, cookies and connections from
    // one mode are not carried into the other.
    if (only_proxies != was) {
        if (only_proxies) proxy_only_history = 1;
        reset_network_options();
        for (session *ses = first_session(); !is_session_list_end(ses); ses = ses->next) {
            // Each session has its own copy of the HTML options, so what the reset leaves in
            // html_options has to be handed to each of them. Running this loop before
            // reset_network_options would copy the old values.
            ses->html.html_tables = html_options.html_tables;
            ses->html.html_frames = html_options.html_frames;
            ses->html.html_auto_refresh = html_options.html_auto_refresh;
            ses->html.html_display_images = html_options.html_display_images;
            clear_session(ses);
            redraw_document(ses);
        }
        free_host_flags();
        // The cookies in memory are no longer those of the file: it is not written over at exit.
        forget_cookie_store();
        forget_all_credentials();
        // after_network_change stops background connections only; after a change of mode the
        // others must go too, as they were opened under the old mode.
        stop_all_connections();
        shrink_caches(shrink_everything, ~0u);
    }
    after_network_change();
}

// ---- SSL ----

struct ssl_state {
    int certificates;
    int builtin;
};

// 0: the name is acceptable; 1 after a refusal box.
int check_tls_file(dialog_state *dialog, dialog_item_state *item, bool key) {
    const char *name = item->buffer;
    // An empty field is acceptable and means that no file is used.
    if (!*name) return 0;
    terminal *term = dialog->window->term;
    struct stat st;
    int r;
    // stat is tried again when a signal interrupts it; otherwise an existing file could be
    // reported as missing.
    do r = stat(name, &st);
    while (r && errno == EINTR);
    // A directory or device gets the same message as a missing file. A symbolic link to a regular
    // file passes, because stat follows it.
    if (r || !S_ISREG(st.st_mode)) {
        refusal_box(term, text_bad_file, text_the_file_does_not_exist);
        return 1;
    }
    // The connection is never used to connect; it gives OpenSSL a handle to load the file into, so
    // the file is judged by the library that will use it. If none can be made the file cannot be
    // tried, and the name is accepted.
    tls_link *link = tls_new_connection();
    if (!link) return 0;
    bool loaded;
    if (key) {
        // Cleared first so that it speaks of the load below and not of an earlier one.
        tls_pass_phrase_asked = 0;
        // A protected key is accepted even when the current password does not open it.
        loaded = SSL_use_PrivateKey_file(link->handle, name, SSL_FILETYPE_PEM) == 1 || tls_pass_phrase_asked;
    } else {
        loaded = SSL_use_certificate_file(link->handle, name, SSL_FILETYPE_PEM) == 1;
    }
    // A failed load leaves entries in OpenSSL's error queue, where a later call on a real
    // connection could take them for its own failure.
    ERR_clear_error();
    tls_free_connection(link);
    if (loaded) return 0;
    refusal_box(term, text_bad_file, text_the_file_has_invalid_format);
    return 1;
}

// This function and the next give check_tls_file the signature a dialog item needs, which has no
// place for the key flag.
int check_key_file(dialog_state *dialog, dialog_item_state *item) {
    return check_tls_file(dialog, item, true);
}

int check_certificate_file(dialog_state *dialog, dialog_item_state *item) {
    return check_tls_file(dialog, item, false);
}

void ssl_ok(void *) {
    // Sockets kept alive under the old TLS settings are not reused.
    advance_network_stamp();
    after_network_change();
}

// ---- HTTP and its header options ----

// The header settings, copied when the HTTP dialog opens; they reach the options only when that
// dialog is confirmed.
struct header_settings {
    // Plain ints and arrays, so the struct can be copied by assignment between the HTTP dialog and
    // the header dialog.
    int fake_firefox;
    int do_not_track;
    int referer;
    char fake_referer[text_size];
    char fake_useragent[text_size];
    char extra_header[text_size];
};

struct http_state {
    header_settings headers;
};

// Copies only the header settings; the five check boxes of the HTTP dialog are bound to their
// options. Because header_ok writes no further than the HTTP dialog's state, cancelling that
// dialog also drops header changes already confirmed.
void http_ok(void *argument) {
    const header_settings &h = static_cast<http_state *>(argument)->headers;
    fake_firefox = h.fake_firefox;
    http_do_not_track = h.do_not_track;
    http_referer = h.referer;
    std::memcpy(fake_referer, h.fake_referer, text_size);
    std::memcpy(fake_useragent, h.fake_useragent, text_size);
    std::memcpy(http_extra_header, h.extra_header, text_size);
    // Sockets kept alive under the old HTTP settings are not reused.
    advance_network_stamp();
    after_network_change();
}

struct header_state {
    header_settings copy;
    header_settings *outer; // the HTTP dialog's copy, which lives while that dialog is open
};

void header_ok(void *argument) {
    auto *s = static_cast<header_state *>(argument);
    *s->outer = s->copy;
}

// The settings pass through two copies: the options go into http_state when the HTTP dialog opens,
// and from there into this dialog's own copy. OK brings them back one level at a time.
int open_header_options(dialog_state *dialog, dialog_item_state *item) {
    header_state *s;
    dialog_builder b = new_option_dialog(text_http_header_options, &s);
    s->outer = static_cast<header_settings *>(item->spec->data);
    s->copy = *s->outer;
    b.spec->after_ok = header_ok;
    b.checkbox(text_fake_firefox, &s->copy.fake_firefox);
    b.checkbox(text_send_do_not_track, &s->copy.do_not_track);
    b.radio(text_no_referer, 1, 0, &s->copy.referer);
    b.radio(text_send_requested_url_as_referer, 1, 1, &s->copy.referer);
    b.radio(text_fixed_referer, 1, 2, &s->copy.referer);
    // The rows are in reading order, not in order of value: 4 stands before 3. These numbers are
    // what http_referer holds, so moving a row must not change its number.
    b.radio(text_send_referer_same_server, 1, 4, &s->copy.referer);
    b.radio(text_send_real_referer, 1, 3, &s->copy.referer);
    b.field(text_fixed_http_referer, s->copy.fake_referer, text_size);
    b.field(text_fake_user_agent, s->copy.fake_useragent, text_size);
    b.field(text_extra_header_string, s->copy.extra_header, text_size);
    b.ok_cancel();
    open_option_dialog(dialog->window->term, b);
    return 0;
}

// ---- Cache ----

struct cache_state {
    number_text memory;
    number_text documents;
};

void cache_ok(void *argument) {
    auto *s = static_cast<cache_state *>(argument);
    take_number(&s->memory, &memory_cache_size, 1024);
    take_number(&s->documents, &format_cache_size);
    // Runs after the new limits are stored, so the caches are trimmed to them. This is the mild
    // mode; a change of proxy mode uses shrink_everything.
    shrink_caches(shrink_trim, ~0u);
}

// ---- Cookies ----

struct cookies_state {
    char age[9];
    char shown[9];
};

void cookies_ok(void *argument) {
    auto *s = static_cast<cookies_state *>(argument);
    // Converted back only when the text differs, for the same reason as in take_number. A stored
    // age of 0.123456789 is shown as "0.123456", and an untouched field must not round it to that.
    if (std::strcmp(s->age, s->shown)) max_cookie_age = std::atof(s->age);
}

// The data is a terminal id carried in the pointer, not an address, so it can be looked up even if
// the terminal closed while the question was open. The cookies and their file go in any case; only
// the report needs a terminal.
void clear_cookies_confirmed(void *data) {
    terminal *term = terminal_by_id(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)));
    const int dropped = drop_all_cookies();
    delete_cookie_file();
    if (!term) return;
    char count[16];
    std::snprintf(count, sizeof count, "%d", dropped);
    // The box is still open after this function returns, so its text cannot stay in the local
    // array. The heap copy goes on the box's pointer list and is freed with it.
    char *text = mem_strdup(count);
    message_box(term, collect_pointer_list(text), text_clear_cookies, 1, text, " ", text_cookies_were_cleared,
                nullptr, nullptr, 1, text_ok, nullptr, 3);
}

// Asks first: one keystroke must not drop every cookie. The dialog stays open.
int clear_cookies_button(dialog_state *dialog, dialog_item_state *) {
    terminal *term = dialog->window->term;
    message_box(term, nullptr, text_clear_cookies, 1, text_really_clear_cookies, nullptr,
                reinterpret_cast<void *>(static_cast<std::uintptr_t>(terminal_id(term))), 2, text_yes,
                clear_cookies_confirmed, 1, text_no, nullptr, 2);
    return 0;
}

// The age without trailing zeros of its fraction ("30", "0.5"); eight digits keep the largest age
// (9999999) out of exponent form, which the field's check refuses.
void print_cookie_age(char *out, std::size_t size, double age) {
    char text[64];
    std::snprintf(text, sizeof text, "%.8g", age);
    put_cut(out, size, text);
}

// ---- Miscellaneous ----

struct misc_state {
    // The name and code page are copies so that misc_ok can tell whether they changed.
    char file[text_size];
    int codepage;
    int session_id;
};

void misc_ok(void *argument) {
    auto *s = static_cast<misc_state *>(argument);
    // The options still hold the old name and code page at this point. They are not assigned here:
    // the bookmark manager first has to save its list to the old file, so both new values are
    // handed to it.
    if (std::strcmp(s->file, bookmarks_file) || s->codepage != bookmarks_codepage) {
        linked_menu_actions.change_bookmark_file(find_session(s->session_id), s->file, s->codepage);
    }
}

// Shared by the code-page and colour menus: the chosen number travels inside the row's data
// pointer, and the menu's data points to the int that receives it. That int lies in the state of
// the dialog below, so the dialog must outlive the menu.
void codepage_into(terminal *, void *data, void *target) {
    *static_cast<int *>(target) = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
}

// The menu opens with the present choice selected and writes to the dialog's copy, so nothing
// takes effect before OK.
int bookmarks_encoding_button(dialog_state *dialog, dialog_item_state *item) {
    auto *target = static_cast<int *>(item->spec->data);
    open_codepage_menu(dialog->window->term, *target, false, true, codepage_into, target);
    return 0;
}

// ---- Terminal options and margins ----

struct terminal_state {
    int frames;
    // All ints, even for yes or no, because the check-box rows read and write sizeof(int) bytes.
    int use_11m, restrict_frames, block_cursor, colour, braille;
    std::uint64_t terminal;
};

terminal_profile *profile_of(terminal *term) {
    return editable_profile(term);
}

// The values go into the profile, which terminals of the same type share, so every terminal is
// refitted and not just this one.
void terminal_ok(void *argument) {
    auto *s = static_cast<terminal_state *>(argument);
    terminal *term = terminal_by_id(s->terminal);
    if (!term) return;
    terminal_profile *p = profile_of(term);
    p->frame_mode = s->frames;
    p->use_11m = s->use_11m;
    p->restrict_frames = s->restrict_frames;
    p->block_cursor = s->block_cursor;
    p->colour = s->colour;
    p->braille = s->braille;
    refit_all_terminals();
}

struct margins_state {
    number_text sides[4]; // left, right, top, bottom
    std::uint64_t terminal;
};

void margins_ok(void *argument) {
    auto *s = static_cast<margins_state *>(argument);
    terminal *term = terminal_by_id(s->terminal);
    if (!term) return;
    terminal_profile *p = profile_of(term);
    // Starts from the present margins so that the size check below sees all four values, including
    // those of fields the user left alone.
    int values[4] = {p->left_margin, p->right_margin, p->top_margin, p->bottom_margin};
    for (int i = 0; i < 4; ++i) take_number(&s->sides[i], &values[i]);
    // Against the terminal's real size: the usable size is already reduced by the old margins.
    if (values[0] + values[1] >= term->real_width || values[2] + values[3] >= term->real_height) {
        refusal_box(term, text_margins_too_large, text_values_too_large_for_screen);
        // No margin has been written yet, so after a refusal the old four stay in force together.
        // On 80 columns, 40 and 40 are refused, while 40 and 39 pass and leave one column for the
        // page.
        return;
    }
    p->left_margin = values[0];
    p->right_margin = values[1];
    p->top_margin = values[2];
    p->bottom_margin = values[3];
    refit_all_terminals();
}

// ---- Html options and Color ----

struct html_state {
    // The whole set of options is copied, not just the rows shown: the HTML and Color dialogs
    // share this state, and each carries the other's settings through unchanged.
    html_option_values html;
    number_text margin;
    int session_id;
};

// The session is looked up by its id, as it may have closed since the dialog opened; the edits are
// then dropped. The margin has to be taken into the copy before the copy is assigned to the
// session, or a new margin would be lost.
void html_ok(void *argument) {
    auto *s = static_cast<html_state *>(argument);
    session *ses = find_session(s->session_id);
    if (!ses) return;
    take_number(&s->margin, &s->html.html_margin);
    ses->html = s->html;
    reformat_session(ses);
}

int codepage_button(dialog_state *dialog, dialog_item_state *item) {
    auto *target = static_cast<int *>(item->spec->data);
    open_codepage_menu(dialog->window->term, *target, false, true, codepage_into, target);
    return 0;
}

// The index is the colour number stored in the options, so the order must not change. The first
// eight entries are also the ones offered for backgrounds.
constexpr text_id colour_names[16] = {
    text_colour_black,        text_colour_red,
    text_colour_green,        text_colour_yellow,
    text_colour_dark_blue,    text_colour_magenta,
    text_colour_cyan,         text_colour_white,
    text_colour_dark_grey,    text_colour_bright_red,
    text_colour_bright_green, text_colour_bright_yellow,
    text_colour_bright_blue,  text_colour_bright_magenta,
    text_colour_bright_cyan,  text_colour_bright_white,
};

void open_colour_menu(terminal *term, int *target, int count) {
    menu_entry *menu = create_menu(menu_frees_rows);
    for (int i = 0; i < count; ++i)
        append_menu_item(&menu, colour_names[i], "", colour_names[i], codepage_into,
                         reinterpret_cast<void *>(static_cast<std::intptr_t>(i)), 0, -1);
    // A stored value outside the rows on offer, such as 12 with a count of 8, selects row 0. The
    // value itself changes only when a row is chosen.
    int selected = *target >= 0 && *target < count ? *target : 0;
    open_menu_at(term, menu, target, selected, nullptr, nullptr);
}

int colour_button(dialog_state *dialog, dialog_item_state *item) {
    open_colour_menu(dialog->window->term, static_cast<int *>(item->spec->data), 16);
    return 0;
}

// Offers only the first eight colours, black to white; the bright ones are for text and links.
int background_button(dialog_state *dialog, dialog_item_state *item) {
    open_colour_menu(dialog->window->term, static_cast<int *>(item->spec->data), 8);
    return 0;
}

void color_ok(void *argument) {
    auto *s = static_cast<html_state *>(argument);
    if (session *ses = find_session(s->session_id)) {
        ses->html = s->html;
        reformat_session(ses);
    }
}

} // namespace

void connections_dialog(terminal *term, void *, void *) {
    connections_state *s;
    dialog_builder b = new_option_dialog(text_network_options, &s, lay_out_group_dialog);
    b.spec->after_ok = connections_ok;
    // Each width is the number of digits of the matching maximum plus one for the null: 99 needs
    // 3, 9999 needs 5, 999 needs 4. Raising a maximum by a digit means raising its width too.
    // Retries alone may be 0.
    constexpr int widths[6] = {3, 3, 3, 5, 5, 4};
    constexpr int minima[6] = {1, 1, 0, 1, 1, 1};
    constexpr int maxima[6] = {99, 99, 16, 9999, 9999, 999};
    constexpr text_id labels[6] = {
        text_max_connections,     text_max_connections_to_one_host, text_retries,
        text_receive_timeout_sec, text_timeout_unrestartable,       text_timeout_multiple_addresses};
    for (int i = 0; i < 6; ++i) {
        print_number(&s->numbers[i], *connection_variables[i], widths[i]);
        b.number(labels[i], &s->numbers[i], widths[i], minima[i], maxima[i]);
    }
    b.field(text_bind_to_local_ip_address, bind_address, ipv4_text_size, validate_ip_field);
    b.checkbox(text_set_time_of_downloaded_files, &download_utime);
    b.ok_cancel();
    open_option_dialog(term, b);
}

void proxies_dialog(terminal *term, void *, void *) {
    proxies_state *s;
    dialog_builder b = new_option_dialog(text_menu_proxies, &s);
    b.spec->after_ok = apply_proxies;
    s->codepage = terminal_code_page(term);
    s->terminal = terminal_id(term);
    s->only = only_proxies;
    constexpr text_id labels[4] = {text_http_proxy, text_ftp_proxy, text_https_proxy, text_socks_proxy};
    for (int i = 0; i < 4; ++i) {
        show_proxy(term, s->fields[i], proxy_variables[i]);
        b.field(labels[i], s->fields[i], text_size, check_proxy_field);
    }
    b.field(text_append_text_to_hostname, append_text_to_dns_lookups, text_size);
    // When there is no display form the field keeps the empty text of the zeroed state.
    if (char *shown = hosts_for_display(term, no_proxy_domains)) {
        std::snprintf(s->domains, text_size, "%s", shown);
        mem_free(shown);
    }
    b.field(text_direct_access_domains, s->domains, text_size, check_domain_field);
    b.checkbox(text_connect_only_via_proxies, &s->only);
    b.ok_cancel();
    open_option_dialog(term, b);
}

void ssl_options_dialog(terminal *term, void *, void *) {
    ssl_state *s;
    dialog_builder b = new_option_dialog(text_menu_ssl_options, &s);
    b.spec->after_ok = ssl_ok;
    b.radio(text_accept_invalid_certificates, 1, 0, &ssl_certificates);
    b.radio(text_warn_on_invalid_certificate, 1, 1, &ssl_certificates);
    b.radio(text_reject_invalid_certificates, 1, 2, &ssl_certificates);
    b.checkbox(text_use_builtin_certificates, &ssl_builtin_certificates);
    b.field(text_client_certificate_key_file, ssl_client_cert_key, text_size, check_key_file);
    b.field(text_client_certificate_file, ssl_client_cert_crt, text_size, check_certificate_file);
    b.field(text_client_certificate_password, ssl_client_cert_password, text_size, nullptr, 0, 0,
            item_password);
    b.ok_cancel();
    open_option_dialog(term, b);
}

void http_options_dialog(terminal *term, void *, void *) {
    http_state *s;
    dialog_builder b = new_option_dialog(text_http_bug_workarounds, &s);
    b.spec->after_ok = http_ok;
    // Filled in even though this dialog shows none of these settings, because http_ok writes them
    // all back. Without it, confirming the dialog would wipe the header options unless the header
    // dialog had been opened.
    header_settings &h = s->headers;
    h.fake_firefox = fake_firefox;
    h.do_not_track = http_do_not_track;
    h.referer = http_referer;
    std::memcpy(h.fake_referer, fake_referer, text_size);
    std::memcpy(h.fake_useragent, fake_useragent, text_size);
    std::memcpy(h.extra_header, http_extra_header, text_size);
    b.checkbox(text_use_http10, &http_bugs_http10);
    b.checkbox(text_allow_blacklist, &http_bugs_allow_blacklist);
    b.checkbox(text_no_accept_charset, &http_bugs_no_accept_charset);
    b.checkbox(text_no_compression, &http_bugs_no_compression);
    b.checkbox(text_retry_internal_errors, &http_bugs_retry_internal_errors);
    b.button(text_header_options, open_header_options, &s->headers);
    b.ok_cancel();
    open_option_dialog(term, b);
}

void ftp_options_dialog(terminal *term, void *, void *) {
    ssl_state *s; // no state of its own
    dialog_builder b = new_option_dialog(text_menu_ftp_options, &s);
    b.spec->after_ok = [](void *) { after_network_change(); };
    b.field(text_password_for_anonymous_login, ftp_anonymous_password, text_size);
    b.checkbox(text_use_passive_ftp, &ftp_use_passive);
    b.checkbox(text_use_eprt_epsv, &ftp_use_eprt_epsv);
    b.checkbox(text_set_ip_tos, &ftp_set_iptos);
    b.ok_cancel();
    open_option_dialog(term, b);
}

void cache_options_dialog(terminal *term, void *, void *) {
    cache_state *s;
    dialog_builder b = new_option_dialog(text_cache_options, &s);
    b.spec->after_ok = cache_ok;
    print_number(&s->memory, memory_cache_size / 1024, 8);
    print_number(&s->documents, format_cache_size, 4);
    // The upper limit keeps the product in cache_ok within an int: 2097151 * 1024 is 2147482624,
    // while 2097152 * 1024 would be one more than an int can hold. The width of 8 is its seven
    // digits and the null.
    b.number(text_memory_cache_size, &s->memory, 8, 0, 2097151);
    b.number(text_number_of_formatted_documents, &s->documents, 4, 0, 999);
    b.checkbox(text_aggressive_cache, &http_bugs_aggressive_cache);
    b.ok_cancel();
    open_option_dialog(term, b);
}

void cookies_dialog(terminal *term, void *, void *) {
    cookies_state *s;
    dialog_builder b = new_option_dialog(text_cookies, &s);
    b.spec->after_ok = cookies_ok;
    print_cookie_age(s->age, sizeof s->age, max_cookie_age);
    // Must follow the printing: this is the text that cookies_ok compares with.
    std::memcpy(s->shown, s->age, sizeof s->age);
    b.checkbox(text_enable_cookies, &enable_cookies);
    b.checkbox(text_save_cookies, &save_cookies);
    // The fraction check compares the value and a hundred times it with the maximum: a maximum of a
    // hundred times the largest age makes the largest age the one bound.
    b.field(text_maximum_cookie_age, s->age, sizeof s->age, validate_fraction_field, 0, 999999900);
    b.button(text_clear_cookies, clear_cookies_button);
    b.ok_cancel();
    open_option_dialog(term, b);
}

void misc_options_dialog(terminal *term, void *, void *ses) {
    misc_state *s;
    dialog_builder b = new_option_dialog(text_miscellaneous_options, &s);
    b.spec->after_ok = misc_ok;
    std::memcpy(s->file, bookmarks_file, text_size);
    s->codepage = bookmarks_codepage;
    // Stored as an id so that misc_ok can look the session up again; -1 stands for no session.
    s->session_id = ses ? static_cast<session *>(ses)->id : -1;
    b.field(text_bookmarks_file, s->file, text_size);
    b.button(text_bookmarks_encoding, bookmarks_encoding_button, &s->codepage);
    b.checkbox(text_save_url_history_on_exit, &save_url_history);
    b.ok_cancel();
    open_option_dialog(term, b);
}

// No after_ok is set: the rows write straight into the program buffers and there is nothing to
// apply again. The buffers from get_prog must have text_size bytes.
void programs_dialog(terminal *term, void *, void *) {
    ssl_state *s; // no state of its own: the fields edit the programs in place
    dialog_builder b = new_option_dialog(text_mail_and_telnet_programs, &s);
    b.field(text_mail_program, get_prog(&mailto_programs), text_size);
    b.field(text_telnet_program, get_prog(&telnet_programs), text_size);
    b.field(text_tn3270_program, get_prog(&tn3270_programs), text_size);
    b.field(text_mms_program, get_prog(&mms_programs), text_size);
    b.field(text_magnet_program, get_prog(&magnet_programs), text_size);
    b.ok_cancel();
    open_option_dialog(term, b);
}

void terminal_options_dialog(terminal *term, void *, void *) {
    terminal_state *s;
    dialog_builder b = new_option_dialog(text_terminal_options, &s, lay_out_checkbox_dialog);
    b.spec->after_ok = terminal_ok;
    // Read from the profile in use; the type's own profile is made only when OK changes it.
    const terminal_profile *p = term->profile;
    s->frames = p->frame_mode;
    s->use_11m = p->use_11m;
    s->restrict_frames = p->restrict_frames;
    s->block_cursor = p->block_cursor;
    s->colour = p->colour;
    s->braille = p->braille;
    s->terminal = terminal_id(term);
    // The five values are those of frame_mode in the profile; terminal_ok stores the chosen one
    // unchanged.
    b.radio(text_no_frames, 1, 0, &s->frames);
    b.radio(text_vt100_frames, 1, 1, &s->frames);
    b.radio(text_linux_frames, 1, 2, &s->frames);
    b.radio(text_koi8r_frames, 1, 3, &s->frames);
    b.radio(text_freebsd_frames, 1, 4, &s->frames);
    b.checkbox(text_use_11m, &s->use_11m);
    b.checkbox(text_restrict_frames, &s->restrict_frames);
    b.checkbox(text_block_cursor, &s->block_cursor);
    b.checkbox(text_color, &s->colour);
    b.checkbox(text_braille_terminal, &s->braille);
    b.ok_cancel(); // the check-box layout takes the labels up to the first null: the closing buttons'
    open_option_dialog(term, b);
}

void margins_dialog(terminal *term, void *, void *) {
    margins_state *s;
    dialog_builder b = new_option_dialog(text_screen_margins, &s);
    b.spec->after_ok = margins_ok;
    const terminal_profile *p = term->profile;
    const int values[4] = {p->left_margin, p->right_margin, p->top_margin, p->bottom_margin};
    constexpr text_id labels[4] = {text_left_margin, text_right_margin, text_top_margin, text_bottom_margin};
    s->terminal = terminal_id(term);
    for (int i = 0; i < 4; ++i) {
        print_number(&s->sides[i], values[i], 4);
        // The limit of 999 goes with the width of 4 and does not depend on the screen; whether the
        // margins leave room for a page is decided in margins_ok.
        b.number(labels[i], &s->sides[i], 4, 0, 999);
    }
    b.ok_cancel();
    open_option_dialog(term, b);
}

void html_options_dialog(terminal *term, void *, void *data) {
    auto *ses = static_cast<session *>(data);
    // These options belong to a session, so without one there is nothing to edit.
    if (!ses) return;
    html_state *s;
    dialog_builder b = new_option_dialog(text_html_options, &s);
    b.spec->after_ok = html_ok;
    s->html = ses->html;
    s->session_id = ses->id;
    // The rows below keep pointers into this copy. That works because it lies in the dialog's own
    // block; a local html_option_values would be gone before the user presses a key.
    html_option_values &h = s->html;
    // A width of 2 holds one digit and the null, matching the range 0 to 9 below.
    print_number(&s->margin, h.html_margin, 2);
    b.checkbox(text_display_tables, &h.html_tables);
    b.checkbox(text_display_frames, &h.html_frames);
    b.checkbox(text_break_long_lines, &h.html_break_long_lines);
    b.checkbox(text_display_links_to_images, &h.html_images);
    b.checkbox(text_display_image_filenames, &h.html_image_names);
    b.checkbox(text_move_by_columns_in_table, &h.html_table_order);
    b.checkbox(text_links_are_numbered, &h.html_numbered_links);
    b.checkbox(text_auto_refresh, &h.html_auto_refresh);
    b.checkbox(text_allow_target_blank, &h.html_target_in_new_window);
    b.number(text_text_margin, &s->margin, 2, 0, 9);
    b.button(text_default_codepage, codepage_button, &h.html_assume_codepage);
    b.checkbox(text_ignore_charset_info, &h.html_hard_assume);
    b.ok_cancel();
    open_option_dialog(term, b);
}

void color_dialog(terminal *term, void *, void *data) {
    auto *ses = static_cast<session *>(data);
    if (!ses) return;
    html_state *s;
    dialog_builder b = new_option_dialog(text_color, &s);
    b.spec->after_ok = color_ok;
    s->html = ses->html;
    s->session_id = ses->id;
    b.button(text_colour_text, colour_button, &s->html.html_text_color);
    b.button(text_colour_link, colour_button, &s->html.html_link_color);
    b.button(text_colour_background, background_button, &s->html.html_background_color);
    b.checkbox(text_ignore_document_color, &s->html.html_ignore_document_color);
    b.ok_cancel();
    open_option_dialog(term, b);
}

void save_options_now(terminal *term, void *, void *) {
    if (registered_main_saver) registered_main_saver(term);
}

// Makes this session's settings the common html_options before saving. That also affects the
// running program, as a change of proxy mode hands some of them to every session. Without a
// session the common options are saved as they are.
void save_html_options(terminal *term, void *, void *data) {
    if (auto *ses = static_cast<session *>(data)) html_options = ses->html;
    if (registered_html_saver) registered_html_saver(term);
}

} // namespace norvo
