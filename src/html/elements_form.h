// Form controls. Stand-ins until the form elements exist: the parse loop's readers of a whole SELECT
// and TEXTAREA.
#pragma once

namespace norvo {

void handle_textarea(const char *attributes);

// Reads a single-choice SELECT from just after its tag; the position after it, or null when the
// SELECT is to be an ordinary element.
const char *read_single_select(const char *attributes, const char *html, const char *end);
// Reads a TEXTAREA from just after its tag; the position after it.
const char *read_textarea(const char *attributes, const char *html, const char *end);

} // namespace norvo
