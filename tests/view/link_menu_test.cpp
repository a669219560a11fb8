// The link menu's texts and boxes on documents built by hand: the description of every kind of
// entry, the rows the menu offers, the Info box (head fields, TLS texts, decoded size, entry block),
// Header info, and the HTML/plain switch.
#include "view/link_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/texts.h"
#include "data/text_ids.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"
#include "view/document_keys.h"
#include "view_fixture.h"

namespace norvo {
namespace {

using testing::synthetic_document;
using testing::view_fixture;

// The title and the joined pieces of the box on top of the terminal.
struct shown_box {
    // Stays null when the top window is not a dialog, so a null title is how OpenLinkInNewWindow
    // asserts that no failure box opened.
    const char *title = nullptr;
    std::string text;
};

// Reads the box without closing it, so a test still calls close_top_window before it opens the
// next one.
shown_box top_box(terminal *term) {
    shown_box box;
    ui_window *w = top_window(term);
    // The data pointer has no type of its own and the handler tells what it points to: a popup
    // menu keeps a popup_menu_state there. The cast below therefore holds only once the handler
    // has matched.
    if (is_window_stack_end(term, w) || w->handler != dialog_window_handler) return box;
    auto *d = static_cast<dialog_state *>(w->data);
    box.title = d->spec->title;
    // The spec's udata is taken as an array of strings ended by a null entry, so this suits
    // message boxes that store their text in pieces. Each piece is translated before joining,
    // because it may be a text id and not plain words.
    for (auto pieces = static_cast<const char *const *>(d->spec->udata); *pieces; ++pieces)
        box.text += translate_text(*pieces, term);
    return box;
}

// Removes whatever is on top without looking at it; call it only after a box or menu has opened.
void close_top_window(terminal *term) {
    remove_window(top_window(term));
}

// One row describes one link. Null strings are left unset, and `image` is stored in the link's
// title, not in the form item. Method 1 turns the expected words from "Submit" into "Post".
struct entry_case {
    const char *what;
    int kind;
    int type; // form control type, 0 for none
    const char *url, *image, *name, *value, *action;
    int method;
    const char *expected; // null: no description
};

// Each case puts a single link over the word "entry", selects it and compares the description.
// Null and empty answers differ: a hyperlink without URL and image gives an empty string, a submit
// button without an action gives null.
TEST(DescribeLink, EveryKindOfEntry) {
    // The rows also fix what is left out. The "MAP@" prefix is replaced by "Usemap ", a linked
    // image shows only the link's URL, an empty value drops the "value" part, and a select field
    // never shows the value stored in its item.
    const entry_case cases[] = {
        {"hyperlink", link_hyperlink, 0, "http://h/a%20b", nullptr, nullptr, nullptr, nullptr, 0,
         "http://h/a%20b"},
        {"image map", link_hyperlink, 0, "MAP@http://h/m.html#nav", nullptr, nullptr, nullptr, nullptr, 0,
         "Usemap http://h/m.html#nav"},
        {"linked image", link_hyperlink, 0, "http://h/x", "http://h/x.png", nullptr, nullptr, nullptr, 0,
         "http://h/x"},
        {"image alone", link_hyperlink, 0, nullptr, "http://h/i.png", nullptr, nullptr, nullptr, 0,
         "Image http://h/i.png"},
        {"empty hyperlink", link_hyperlink, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, ""},
        {"button", link_button, control_button, nullptr, nullptr, nullptr, nullptr, "http://h/", 0, "Button"},
        {"reset", link_button, control_reset, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "Reset form"},
        {"GET submit", link_button, control_submit, nullptr, nullptr, nullptr, nullptr, "http://h/find", 0,
         "Submit form to http://h/find"},
        {"POST image button", link_button, control_image, nullptr, nullptr, nullptr, nullptr, "http://h/post",
         1, "Post form to http://h/post"},
        {"submit without action", link_button, control_submit, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
         nullptr},
        {"checkbox", link_check, control_checkbox, nullptr, nullptr, "c", "on", nullptr, 0,
         "Checkbox, name c, value on"},
        {"radio without value", link_check, control_radio, nullptr, nullptr, "r", "", nullptr, 0,
         "Radio button, name r"},
        {"select", link_select, control_select, nullptr, nullptr, "s", "ignored", nullptr, 0,
         "Select field, name s"},
        {"password without name", link_field, control_password, nullptr, nullptr, nullptr, nullptr, nullptr,
         0, "Password field"},
        {"text area", link_area, control_textarea, nullptr, nullptr, "body", nullptr, "http://h/", 0,
         "Text area, name body"},
        {"lone text field", link_field, control_text, nullptr, nullptr, "q", nullptr, "http://h/s", 0,
         "Text field, name q, hit ENTER to submit to http://h/s"},
        {"lone POST field", link_field, control_text, nullptr, nullptr, "q", nullptr, "http://h/p", 1,
         "Text field, name q, hit ENTER to post to http://h/p"},
    };
    for (const entry_case &c : cases) {
        view_fixture f(60, 12);
        synthetic_document doc({"entry"});
        form_item *item = nullptr;
        // Type 0 leaves the item null, which is how hyperlinks are added.
        if (c.type) {
            item = doc.add_form_item(c.type, c.value);
            item->name = c.name ? mem_strdup(c.name) : nullptr;
            item->action = c.action ? mem_strdup(c.action) : nullptr;
            item->method = c.method;
            // The item is the only control of form 1. The lone text fields need that for their
            // "hit ENTER" words; the next test adds a submit button with the same form number and
            // the words go away.
            item->form_number = 1;
        }
        // The run is column, row and length: (0, 0, 5) covers the five cells of "entry".
        const int i = doc.add_link(c.kind, synthetic_document::run(0, 0, 5), 0x38, item, c.url);
        if (c.image) doc.d->links[i].title = mem_strdup(c.image);
        // Links and their titles are complete before index(), and index() comes before show().
        // Each test here that adds links keeps this order.
        doc.index();
        f.show(doc.d);
        f.root.vs->current_link = i;
        // The selected link is found through the session, so current_link has to be set first. The
        // returned text belongs to the caller and goes back through mem_free.
        char *text = describe_link(&f.ses);
        if (c.expected) {
            ASSERT_NE(text, nullptr) << c.what;
            EXPECT_STREQ(text, c.expected) << c.what;
        } else {
            EXPECT_EQ(text, nullptr) << c.what;
        }
        if (text) mem_free(text);
    }
}

// With an action and a name but also a submit button in the same form, the description ends after
// the name. Compare the "lone text field" case above, where the same field goes on with the submit
// address.
TEST(DescribeLink, TextFieldOfAFormWithASubmitButtonSaysNothingOfEnter) {
    view_fixture f(60, 12);
    synthetic_document doc({"field [go]"});
    form_item *field = doc.add_form_item(control_text);
    form_item *go = doc.add_form_item(control_submit);
    // Both items get form number 7, which makes them one form; with different numbers the field
    // would count as a lone one.
    for (form_item *item : {field, go}) {
        item->form_number = 7;
        item->action = mem_strdup("http://h/s");
    }
    field->name = mem_strdup("q");
    doc.add_link(link_field, synthetic_document::run(0, 0, 5), 0x38, field);
    // Column 6 is the "[" of "field [go]", and four cells cover "[go]".
    doc.add_link(link_button, synthetic_document::run(6, 0, 4), 0x38, go);
    doc.index();
    f.show(doc.d);
    f.root.vs->current_link = 0;
    char *text = describe_link(&f.ses);
    EXPECT_STREQ(text, "Text field, name q");
    mem_free(text);
    // Nothing selected: nothing to describe.
    f.root.vs->current_link = -1;
    // The index -1 means that no link is selected. The answer is null and not an empty string, so
    // there is nothing to free.
    EXPECT_EQ(describe_link(&f.ses), nullptr);
}

// The rows of the link menu on top of the terminal, as "text|right" strings.
std::vector<std::string> menu_rows(terminal *term) {
    // An empty result means that no popup menu is on top; a menu that failed to open thus shows up
    // as a mismatch of rows.
    std::vector<std::string> rows;
    ui_window *w = top_window(term);
    if (is_window_stack_end(term, w) || w->handler != popup_menu_handler) return rows;
    auto *menu = static_cast<popup_menu_state *>(w->data);
    // The bar is added even when the right side is empty, so a row without a key reads "Reset
    // form|". A row marked with an arrow reads "Display usemap|>".
    for (int i = 0; i < menu->count; ++i)
        rows.push_back(std::string(translate_text(menu->entries[i].text, term)) + "|" +
                       translate_text(menu->entries[i].right_text, term));
    return rows;
}

// Checks which rows appear for a link, an image, a form control or no selection. No new-window
// methods are set up here, so those rows are absent; the next test covers them.
TEST(LinkMenu, RowsFollowTheEntry) {
    struct row_case {
        const char *what;
        int kind, type, method;
        const char *url, *image;
        std::vector<std::string> rows;
    };
    // An image map gets one row in place of the follow and download rows. The text field uses
    // method 1 and is not offered a download, while the submit button with method 0 is.
    const row_case cases[] = {
        {"hyperlink", link_hyperlink, 0, 0, "http://h/", nullptr, {"Follow link|Enter", "Download link|d"}},
        {"hyperlink with image",
         link_hyperlink,
         0,
         0,
         "http://h/",
         "http://h/i.png",
         {"Follow link|Enter", "Download link|d", "View image|i", "Download image|I"}},
        {"image map", link_hyperlink, 0, 0, "MAP@http://h/#m", nullptr, {"Display usemap|>"}},
        {"text field", link_field, control_text, 1, nullptr, nullptr, {"Submit form|", "Reset form|"}},
        {"reset button", link_button, control_reset, 0, nullptr, nullptr, {"Reset form|"}},
        {"submit button",
         link_button,
         control_submit,
         0,
         nullptr,
         nullptr,
         {"Submit form|", "Submit form and download|d"}},
        {"nothing", -1, 0, 0, nullptr, nullptr, {"No link selected|"}},
    };
    for (const row_case &c : cases) {
        view_fixture f(60, 16);
        synthetic_document doc({"entry"});
        form_item *item = c.type ? doc.add_form_item(c.type) : nullptr;
        if (item) item->method = c.method;
        // Kind -1 stands for "nothing selected": no link is added, and current_link becomes -1
        // below.
        if (c.kind >= 0) {
            const int i = doc.add_link(c.kind, synthetic_document::run(0, 0, 5), 0x38, item, c.url);
            if (c.image) doc.d->links[i].title = mem_strdup(c.image);
        }
        doc.index();
        f.show(doc.d);
        f.root.vs->current_link = c.kind >= 0 ? 0 : -1;
        open_link_menu(f.term(), nullptr, &f.ses);
        EXPECT_EQ(menu_rows(f.term()), c.rows) << c.what;
        close_top_window(f.term());
    }
}

// The environment is a set of bits, one for each way to open a window. One bit gives a plain "Open
// in new window" row, two bits give the same row with ">". A GET form gets its own new-window row,
// a POST form does not.
TEST(LinkMenu, NewWindowRowsFollowTheMethods) {
    struct method_case {
        int environment;
        int kind, type, method;
        std::vector<std::string> rows;
    };
    const method_case cases[] = {
        {env_xterm, link_hyperlink, 0, 0, {"Follow link|Enter", "Open in new window|", "Download link|d"}},
        {env_xterm | env_screen,
         link_hyperlink,
         0,
         0,
         {"Follow link|Enter", "Open in new window|>", "Download link|d"}},
        {env_xterm,
         link_field,
         control_text,
         form_get,
         {"Submit form|", "Submit form and open in new window|", "Reset form|"}},
        {env_xterm, link_field, control_text, form_post, {"Submit form|", "Reset form|"}},
    };
    for (const method_case &c : cases) {
        view_fixture f(60, 16);
        // Set before the menu opens, since the rows are chosen from it at that moment.
        f.term()->environment = c.environment;
        synthetic_document doc({"entry"});
        form_item *item = c.type ? doc.add_form_item(c.type) : nullptr;
        if (item) item->method = c.method;
        // Form controls carry no URL of their own; only the hyperlink cases get one.
        doc.add_link(c.kind, synthetic_document::run(0, 0, 5), 0x38, item, c.type ? nullptr : "http://h/");
        doc.index();
        f.show(doc.d);
        f.root.vs->current_link = 0;
        open_link_menu(f.term(), nullptr, &f.ses);
        EXPECT_EQ(menu_rows(f.term()), c.rows) << c.environment << " " << c.type;
        close_top_window(f.term());
    }
}

// What the last new-window method was called with; the method answers the case's result.
struct window_call {
    // A count of 0 after the call proves that the URL was refused before the method was reached.
    int calls = 0;
    std::string path, parameters;
    // 0 reports success; the failing case answers 1, which has to bring up the box.
    int answer = 0;
};
// Global because the method is a plain function without a user argument. It is reset before each
// use, or a refused case would still show the previous call.
window_call window_calls;

// Takes the place of a real new-window method, so no program is started. The strings are copied,
// so the test can compare them after the call has returned.
int recording_method(terminal *, const char *path, const char *parameters) {
    ++window_calls.calls;
    window_calls.path = path;
    window_calls.parameters = parameters;
    return window_calls.answer;
}

// Runs a selected link through open_link_in_new_window with the recording method and checks the
// command line that would be used, the refusal of a local file, and the box shown after a failed
// method.
TEST(OpenLinkInNewWindow, ParametersRefusedUrlsAndFailedMethods) {
    struct window_case {
        const char *what;
        const char *url, *target;
        int answer;
        const char *parameters; // null: the method is not called
        bool failure_box;
    };
    // The URL travels behind "+++" with its special characters as "+" and two hex digits: ":"
    // becomes +3A, "/" becomes +2F and a space +20. In the target, ";", the spaces and "$" each
    // become "_" while the hyphen stays, so "x;rm -rf $HOME" gives "x_rm_-rf__HOME".
    const window_case cases[] = {
        {"plain", "http://h/a", nullptr, 0, "-base-session 7 +++http+3A+2F+2Fh+2Fa", false},
        // The target comes from the page: what is not shell-safe becomes "_".
        {"target", "http://h/a b", "x;rm -rf $HOME", 0,
         "-base-session 7 -target x_rm_-rf__HOME +++http+3A+2F+2Fh+2Fa+20b", false},
        {"failed method", "http://h/a", nullptr, 1, "-base-session 7 +++http+3A+2F+2Fh+2Fa", true},
        // A page shown from the network may not open local files in another window.
        {"refused", "file:///etc/passwd", nullptr, 0, nullptr, false},
    };
    // program_path is shared by the whole program, so the old pointer is kept and put back at the
    // end. The replacement contains a space to show that the path is quoted into one shell word.
    char *saved_path = program_path;
    program_path = mem_strdup("/opt/my norvo");
    for (const window_case &c : cases) {
        view_fixture f(60, 16);
        // The id returns in the parameters as "-base-session 7".
        f.ses.id = 7;
        synthetic_document doc({"entry"});
        doc.add_link(link_hyperlink, synthetic_document::run(0, 0, 5), 0x38, nullptr, c.url);
        doc.index();
        f.show(doc.d);
        f.root.vs->current_link = 0;
        if (c.target) f.ses.target_name = mem_strdup(c.target);
        // Clear the record first, then set the answer; the other way round the reset would wipe
        // it.
        window_calls = {};
        window_calls.answer = c.answer;
        // The method is passed as an untyped pointer, so the compiler cannot check its signature:
        // it must match that of recording_method.
        open_link_in_new_window(f.term(), reinterpret_cast<void *>(recording_method), &f.ses);
        // Holds for the refused URL too: url_to_save is set even when no window is opened.
        EXPECT_STREQ(f.ses.url_to_save, c.url) << c.what;
        if (c.parameters) {
            EXPECT_EQ(window_calls.calls, 1) << c.what;
            EXPECT_EQ(window_calls.path, "'/opt/my norvo'") << c.what;
            EXPECT_EQ(window_calls.parameters, c.parameters) << c.what;
        } else {
            EXPECT_EQ(window_calls.calls, 0) << c.what;
        }
        shown_box box = top_box(f.term());
        if (c.failure_box) {
            EXPECT_EQ(box.title, text_new_window) << c.what;
            EXPECT_EQ(box.text, "Unable to open new window");
            close_top_window(f.term());
        } else {
            // A refusal is silent here: neither a method call nor a box.
            EXPECT_EQ(box.title, nullptr) << c.what;
        }
        // The session keeps a heap copy. It is freed and set to null so that the next step does
        // not meet a stale pointer.
        mem_free(f.ses.url_to_save);
        f.ses.url_to_save = nullptr;
        if (f.ses.target_name) mem_free(f.ses.target_name);
        f.ses.target_name = nullptr;
    }
    // "New window" of the File menu: the session alone.
    view_fixture f(60, 16);
    f.ses.id = 3;
    window_calls = {};
    // Without a link there is neither a target nor an encoded URL, and the parameters end after
    // the session id.
    new_window_with_session(f.term(), reinterpret_cast<void *>(recording_method), &f.ses);
    EXPECT_EQ(window_calls.parameters, "-base-session 3");
    // Free the test's copy before the saved pointer replaces it, or the copy would be lost.
    mem_free(program_path);
    program_path = saved_path;
}

// A link whose target names no frame opens a new window; a load running meanwhile into a frame
// keeps that frame as its target.
TEST(OpenLinkInNewWindow, TargetWithoutAFrameAndARunningLoad) {
    // The variable belongs to the whole process, so it is removed after the loop and later tests
    // do not inherit it.
    setenv("NORVO_XTERM", "true", 1);
    for (const bool loading : {false, true}) {
        view_fixture f(60, 16);
        f.term()->environment = env_xterm;
        f.ses.html.html_target_in_new_window = 1;
        synthetic_document doc({"entry"});
        const int i =
            doc.add_link(link_hyperlink, synthetic_document::run(0, 0, 5), 0x38, nullptr, "http://h/a");
        // The document has no frames, so this name matches none and the link goes to a new window.
        doc.d->links[i].target = mem_strdup("elsewhere");
        doc.index();
        f.show(doc.d);
        f.root.vs->current_link = 0;
        testing::scripted_request r("http://h/frame");
        // Imitates a load on its way into frame "left". The session only borrows the request,
        // which `r` created.
        if (loading) {
            f.ses.loading = r.r;
            f.ses.target_name = mem_strdup("left");
        }
        EXPECT_EQ(activate_link(&f.ses, &f.root), 2);
        EXPECT_STREQ(f.ses.url_to_save, "http://h/a") << "the new window was opened";
        // An idle session takes over the link's target, "elsewhere". During a load the target must
        // still be "left", because the running load uses it to find its frame.
        EXPECT_STREQ(f.ses.target_name, loading ? "left" : "elsewhere");
        // Cleared before the request is dropped, so the session does not keep a pointer to a
        // released request.
        f.ses.loading = nullptr;
        drop_load_request(&r.r);
        mem_free(f.ses.target_name);
        f.ses.target_name = nullptr;
        mem_free(f.ses.url_to_save);
        f.ses.url_to_save = nullptr;
    }
    unsetenv("NORVO_XTERM");
}

// The proposed name is the last part of the URL, whatever the Content-Encoding says: a gzip page
// at /page.html stays "page.html" and gets no extra extension.
TEST(SaveSourceAs, ProposedNameOfACompressedPageIsNotAdjusted) {
    struct name_case {
        const char *url, *head, *proposed;
    };
    const name_case cases[] = {
        {"http://h/page.html", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n\r\n",
         "page.html"},
        {"http://h/notes.txt",
         "HTTP/1.1 200 OK\r\nContent-Encoding: bzip2\r\nContent-Type: text/plain\r\n\r\n", "notes.txt"},
    };
    for (const name_case &c : cases) {
        view_fixture f(78, 16);
        testing::scripted_request r(c.url, c.head);
        // The test puts no URL into this location. The URL expected in url_to_save is the one of
        // the request attached to the root view.
        location *loc = alloc_location();
        f.ses.history_first = loc;
        f.root.request = r.r;
        save_source_as(f.term(), nullptr, &f.ses);
        ui_window *w = top_window(f.term());
        // Stops the test before the cast below if something other than a dialog is on top.
        ASSERT_EQ(w->handler, dialog_window_handler);
        EXPECT_STREQ(static_cast<dialog_state *>(w->data)->items[0].buffer, c.proposed) << c.url;
        EXPECT_STREQ(f.ses.url_to_save, c.url);
        EXPECT_EQ(f.ses.url_to_save_access, 3);
        close_top_window(f.term());
        // Both borrowed pointers are cleared before their objects are released, so the fixture is
        // not left with dangling ones when it is destroyed.
        f.root.request = nullptr;
        f.ses.history_first = nullptr;
        free_location(loc);
        mem_free(f.ses.url_to_save);
        drop_load_request(&r.r);
    }
}

// The same link with an image gives four rows in RowsFollowTheEntry; here the two download rows
// are gone and following and viewing remain.
TEST(LinkMenu, AnonymousModeOffersNoDownloads) {
    view_fixture f(60, 16);
    synthetic_document doc({"entry"});
    const int i = doc.add_link(link_hyperlink, synthetic_document::run(0, 0, 5), 0x38, nullptr, "http://h/");
    doc.d->links[i].title = mem_strdup("http://h/i.png");
    doc.index();
    f.show(doc.d);
    f.root.vs->current_link = 0;
    // A global flag, switched on just around the opening. The rows are fixed when the menu opens,
    // so it can be reset before they are read.
    anonymous_mode = 1;
    open_link_menu(f.term(), nullptr, &f.ses);
    anonymous_mode = 0;
    EXPECT_EQ(menu_rows(f.term()), (std::vector<std::string>{"Follow link|Enter", "View image|i"}));
}

// A location of the URL for the Info box.
struct shown_location {
    // Owned by this object and freed by its destructor. Do not copy a shown_location: both copies
    // would free the same location.
    location *loc = alloc_location();
    explicit shown_location(const char *url) { loc->url = mem_strdup(url); }
    ~shown_location() { free_location(loc); }
};

// Shows the box twice on one cached object, first with each field filled, then with the object and
// the link changed in place to reach the plural labels and the image-only entry.
TEST(DocumentInfo, HeadFieldsTlsTextsAndTheEntry) {
    view_fixture f(78, 24);
    testing::scripted_request r(
        "https://h/page", "HTTP/1.1 200 OK\r\nServer: nginx\r\nDate: Tue, 29 Dec 2026 10:00:00 GMT\r\n"
                          "Content-Type: text/html\r\nLast-Modified: Mon, 28 Dec 2026 09:00:00 GMT\r\n\r\n");
    // 3 + 10 + 4 = 17 bytes, the "Size: 17" expected below.
    r.add("<p>0123456789</p>");
    r.object->incomplete = 0; // a whole object: no note
    // Heap copies, because the second half of the test releases some of these fields with mem_free
    // and replaces them.
    r.object->server_address = mem_strdup("127.0.0.1");
    r.object->tls_cipher = mem_strdup("TLSv1.3 TLS_AES_256_GCM_SHA384");
    r.object->certificate_chain = mem_strdup("CN=Root");
    synthetic_document doc({"entry"});
    doc.d->codepage = 0;
    // Source 1 is what adds "(assumed)" after the codepage name.
    doc.d->codepage_source = 1;
    const int i = doc.add_link(link_hyperlink, synthetic_document::run(0, 0, 5), 0x38, nullptr, "http://h/x");
    doc.d->links[i].title = mem_strdup("http://h/x.png");
    doc.index();
    f.show(doc.d);
    f.root.vs->current_link = 0;
    // Must be the same URL as the request's: the box looks up the cached object by it.
    shown_location where("https://h/page");
    show_document_info(f.term(), where.loc, &f.root);
    shown_box box = top_box(f.term());
    EXPECT_EQ(box.title, text_info);
    // The order is the box's own and not that of the head: Content-Type comes before Server
    // although the server sent it later. An empty line separates the page's fields from those of
    // the selected link.
    EXPECT_EQ(box.text, "URL: https://h/page\n"
                        "IP address: 127.0.0.1\n"
                        "Size: 17\n"
                        "Codepage: 7-bit ASCII (assumed)\n"
                        "Content-Type: text/html\n"
                        "Server: nginx\n"
                        "Date: Tue, 29 Dec 2026 10:00:00 GMT\n"
                        "Last modified: Mon, 28 Dec 2026 09:00:00 GMT\n"
                        "SSL cipher: TLSv1.3 TLS_AES_256_GCM_SHA384\n"
                        "Certificate authority: CN=Root\n"
                        "\n"
                        "Link: http://h/x\n"
                        "Image: src='http://h/x.png'");
    close_top_window(f.term());
    // Several authorities and addresses take the plural; an image without link shows only its line.
    mem_free(r.object->certificate_chain);
    // The " -> " between two names is what turns the label into "Certificate authorities"; a space
    // between two addresses does the same for "IP addresses".
    r.object->certificate_chain = mem_strdup("CN=Intermediate -> CN=Root");
    mem_free(r.object->server_address);
    r.object->server_address = mem_strdup("127.0.0.1 127.0.0.2");
    mem_free(doc.d->links[0].url);
    // With a null URL the "Link:" line disappears and the image line follows the empty line
    // directly.
    doc.d->links[0].url = nullptr;
    show_document_info(f.term(), where.loc, &f.root);
    box = top_box(f.term());
    EXPECT_NE(box.text.find("\nIP addresses: 127.0.0.1 127.0.0.2\n"), std::string::npos) << box.text;
    EXPECT_NE(
        box.text.find("\nCertificate authorities: CN=Intermediate -> CN=Root\n\nImage: src='http://h/x.png'"),
        std::string::npos)
        << box.text;
    // The one lock left is the request's own. A higher count after two boxes would mean that a
    // lookup kept its lock.
    EXPECT_EQ(r.object->lock_count, 1) << "the box's lookup is released";
    drop_load_request(&r.r);
}

// Packs the text in a single deflate call, so the output buffer must hold the whole result from
// the start.
std::string gzipped(const std::string &text) {
    z_stream z{};
    // 31 is the largest window size, 15, plus 16, which asks zlib for a gzip header and trailer
    // instead of its own format.
    deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The 64 spare bytes leave room for the gzip header and trailer, even for a short text that
    // does not shrink.
    std::string out(text.size() + 64, '\0');
    // zlib's input pointer is not const by default, but deflate only reads through it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // Cuts off the unused rest of the buffer; left in, it would be counted in the compressed size.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The size shown first is that of the decoded page, 3000, with the bytes really received in
// brackets after it. This means that the box unpacks the object to count it.
TEST(DocumentInfo, CompressedAndIncompleteSizes) {
    view_fixture f(78, 24);
    const std::string page(3000, 'a');
    const std::string packed = gzipped(page);
    testing::scripted_request r(
        "http://h/z", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: text/html\r\n\r\n");
    r.add(packed);
    // Adds the "(incomplete)" note, although the packed data itself is whole.
    r.object->incomplete = 1;
    synthetic_document doc({"a"});
    // With source -1 the box has no codepage line: Content-Type follows the size at once.
    doc.d->codepage_source = -1;
    f.show(doc.d);
    shown_location where("http://h/z");
    show_document_info(f.term(), where.loc, &f.root);
    EXPECT_EQ(top_box(f.term()).text, "URL: http://h/z\nSize: 3000 (" + std::to_string(packed.size()) +
                                          " compressed with gzip) (incomplete)\nContent-Type: text/html");
    drop_load_request(&r.r);
}

// Nothing is shown in the view, so the location alone does not count as a page.
TEST(DocumentInfo, NoPageWithoutADocument) {
    view_fixture f(60, 12);
    shown_location where("http://h/");
    show_document_info(f.term(), where.loc, &f.root);
    shown_box box = top_box(f.term());
    EXPECT_EQ(box.title, text_info);
    EXPECT_EQ(box.text, "No page is displayed");
}

// Line ends lose their carriage return and the blank line closing the head is dropped, so "Server:
// x\r\n\r\n" is shown as "Server: x". A head that starts with an empty line counts as no header,
// even with a field after it.
TEST(HeaderInfo, LineEndsAndHeadlessObjects) {
    struct head_case {
        const char *head;
        const char *title;
        const char *text;
    };
    const head_case cases[] = {
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", text_header_info, "HTTP/1.1 200 OK\nServer: x"},
        // What the local-file handler stores: no status line.
        {"\r\nContent-Type: text/html\r\n", text_header_info, "The document doesn't have a header"},
        {"", text_header_info, "The document doesn't have a header"},
    };
    for (const head_case &c : cases) {
        view_fixture f(60, 12);
        testing::scripted_request r("http://h/head", c.head);
        shown_location where("http://h/head");
        // show_header_info gets only the session, so the location has to be reachable through its
        // history.
        f.ses.history_first = where.loc;
        show_header_info(&f.ses);
        shown_box box = top_box(f.term());
        EXPECT_EQ(box.title, c.title);
        EXPECT_EQ(box.text, c.text) << c.head;
        EXPECT_EQ(r.object->lock_count, 1);
        // Cleared before `where` goes out of scope and frees the location.
        f.ses.history_first = nullptr;
        drop_load_request(&r.r);
    }
    view_fixture f(60, 12);
    // A new session has no history entry, which gives the same message as an Info box without a
    // document.
    show_header_info(&f.ses);
    EXPECT_EQ(top_box(f.term()).text, "No page is displayed");
}

// Save formatted document into a file that takes no bytes: the failure is a box, never a silent loss.
TEST(WriteFormattedToFile, AFailedWriteSaysWhy) {
    // /dev/full accepts an open for writing but fails each write with ENOSPC. Systems without it
    // skip the test.
    if (access("/dev/full", W_OK)) GTEST_SKIP() << "no /dev/full";
    view_fixture f(60, 12);
    synthetic_document doc({"some text"});
    doc.index();
    f.show(doc.d);
    write_formatted_to_file(&f.ses, "/dev/full", 1);
    shown_box box = top_box(f.term());
    EXPECT_EQ(box.title, text_save_error);
    // The part after the colon is the system's own text for ENOSPC, so the error code has to
    // survive until the box is built.
    EXPECT_EQ(box.text, "Error writing to file: No space left on device");
}

// Starts from -1, undecided, and checks 1, 0, 1 after three calls. Before that, a view without a
// state must bring up a box instead of being toggled.
TEST(ToggleHtmlPlain, UndecidedBecomesPlainThenFlips) {
    view_fixture f(60, 12);
    view_state *vs = f.root.vs;
    vs->document_kind = -1;
    // Taken away only for the first call. The saved pointer is put back below, so that the toggles
    // act on the fixture's own state.
    f.root.vs = nullptr;
    toggle_html_plain(&f.ses, &f.root);
    EXPECT_EQ(top_box(f.term()).title, text_toggle_html_plain);
    close_top_window(f.term());
    f.root.vs = vs;
    const int expected[] = {1, 0, 1};
    for (int kind : expected) {
        toggle_html_plain(&f.ses, &f.root);
        EXPECT_EQ(vs->document_kind, kind);
    }
}

} // namespace
} // namespace norvo
