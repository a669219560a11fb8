// One-line hyperlink entries (frames, refresh, links of the head). Lists and images come later.
#include "html/elements_list.h"

#include <cstring>

#include "core/memory.h"
#include "core/strings.h"
#include "html/elements_text.h"
#include "html/parser.h"
#include "html/shared_text.h"
#include "html/tokenizer.h"
#include "net/url.h"

namespace norvo {

// Stand-in until the image handler exists: an image writes nothing.
void handle_img(const char *) {}

void put_link_line(const char *label, const char *text, const char *url, const char *target) {
    if (std::strlen(url) >= 12 && !differs_nocase_n(url, "android-app:", 12)) return;
    element_state *entry = push_element();
    break_lines(1);
    set_element_text(&entry->link_url, nullptr);
    set_element_text(&entry->link_target, nullptr);
    entry->form = nullptr;
    if (label) put_text(label, static_cast<int>(std::strlen(label)));
    set_element_text(&entry->link_url, adopt_text(resolve_url(text_of(entry->base_url), url)));
    set_element_text(&entry->link_target, share_text(target ? target : ""));
    use_link_colour();
    put_text(text, static_cast<int>(std::strlen(text)));
    break_lines(1);
    pop_element(entry);
}

} // namespace norvo
