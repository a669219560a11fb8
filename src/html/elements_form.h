// Form controls. Stand-ins until the form elements exist: the parse loop's readers of a whole SELECT
// and TEXTAREA.
#pragma once

namespace norvo {

// One form control's description. Stand-in until the form elements exist: the fields the renderer
// reads. Owned by the formatted document's list once handed over (special code 1).
struct form_item {
    form_item *next;
    int type;     // 1 text, 2 password, 3 file, 4 textarea, 5 checkbox, 6 radio, 7 select, 8 submit ...
    int position; // sequence number in the document, given by the renderer
    char *default_value; // owned
    char *target;        // owned: the form's target frame
};

void free_form_item(form_item *item);

void handle_textarea(const char *attributes);

// Reads a single-choice SELECT from just after its tag; the position after it, or null when the
// SELECT is to be an ordinary element.
const char *read_single_select(const char *attributes, const char *html, const char *end);
// Reads a TEXTAREA from just after its tag; the position after it.
const char *read_textarea(const char *attributes, const char *html, const char *end);

} // namespace norvo
