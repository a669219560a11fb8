// Forms in the document view. Stand-ins until they exist.
#include "view/forms.h"

#include "core/memory.h"
#include "html/document.h"

namespace norvo {

int edit_form_field(session *, document_view *, doc_link *, const input_event *) {
    return 0;
}

void enter_textarea_line(document_view *, doc_link *, int) {}

void place_field_cursor(document_view *, doc_link *, int, int) {}

int activate_form_control(session *, document_view *, doc_link *) {
    return 1;
}

char *link_target_url(session *, document_view *, doc_link *link) {
    return link->kind == link_hyperlink && link->url ? mem_strdup(link->url) : nullptr;
}

char *build_submit_url(session *, document_view *, const form_item *) {
    return nullptr;
}

void reset_form(document_view *, int) {}

} // namespace norvo
