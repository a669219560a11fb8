// Form controls. Stand-ins until the form elements exist: a SELECT is an ordinary element and a
// TEXTAREA produces nothing (its content is read as text).
#include "html/elements_form.h"

#include "core/errors.h"

namespace norvo {

void handle_textarea(const char *) {
    internal_error("This should be never called");
}

const char *read_single_select(const char *, const char *, const char *) {
    return nullptr;
}

const char *read_textarea(const char *, const char *html, const char *) {
    return html;
}

} // namespace norvo
