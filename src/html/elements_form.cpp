// Form controls. Stand-ins until the form elements exist: a SELECT is an ordinary element and a
// TEXTAREA produces nothing (its content is read as text).
#include "html/elements_form.h"

#include "core/errors.h"
#include "core/memory.h"

namespace norvo {

void free_form_item(form_item *item) {
    if (item->default_value) mem_free(item->default_value);
    if (item->target) mem_free(item->target);
    mem_free(item);
}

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
