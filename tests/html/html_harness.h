// A parse context for tests: a root entry like the formatter's, a part's base entry, and sinks that
// record what the parse loop hands to the renderer.
#pragma once

#include <string>
#include <vector>

#include "core/codepages.h"
#include "core/format_options.h"
#include "core/strings.h"
#include "html/elements_form.h"
#include "html/parse_state.h"
#include "html/parser.h"
#include "html/shared_text.h"

namespace norvo_test {

// The trace: text as written, "\n" per line break, "{code data}" per special call, and "{a URL}" ...
// "{/a}" around text written inside a hyperlink.
struct html_recorder {
    std::string trace;
    std::vector<std::string> calls; // every text-sink call on its own
    std::string link;               // the link URL of the last text written
    // Every form item handed over (special code 1), as "type name=default"; the items themselves are
    // freed when the parse has ended (a BUTTON still reads its item after handing it over).
    std::vector<std::string> items;
    std::vector<norvo::form_item *> owned_items;

    static html_recorder *active;
};
inline html_recorder *html_recorder::active = nullptr;

inline void record_text(norvo::format_part *, const char *bytes, int length) {
    html_recorder *r = html_recorder::active;
    const char *url = norvo::text_of(norvo::top_element()->link_url);
    const std::string now = url ? url : "";
    if (now != r->link) {
        if (!r->link.empty()) r->trace += "{/a}";
        if (!now.empty()) r->trace += "{a " + now + "}";
        r->link = now;
    }
    r->trace.append(bytes, static_cast<std::size_t>(length));
    r->calls.emplace_back(bytes, static_cast<std::size_t>(length));
}

inline void record_break(norvo::format_part *) {
    html_recorder *r = html_recorder::active;
    if (!r->link.empty()) r->trace += "{/a}";
    r->link.clear();
    r->trace += "\n";
}

inline std::intptr_t record_special(norvo::format_part *, int code, void *data) {
    html_recorder *r = html_recorder::active;
    std::string text = "{" + std::to_string(code);
    if (code == norvo::special_anchor || code == norvo::special_script) {
        text += " ";
        text += data ? static_cast<const char *>(data) : "null";
    } else if (code == norvo::special_refresh) {
        auto *request = static_cast<const norvo::refresh_request *>(data);
        text +=
            " " + std::string(request->url ? request->url : "null") + " " + std::to_string(request->seconds);
    }
    r->trace += text + "}";
    if (code == norvo::special_form_item) {
        auto *item = static_cast<norvo::form_item *>(data);
        r->items.push_back(std::to_string(item->type) + " " + (item->name ? item->name : "") + "=" +
                           (item->default_value ? item->default_value : "(none)"));
        r->owned_items.push_back(item);
    }
    if (code == norvo::special_charset_map) return reinterpret_cast<std::intptr_t>(norvo::current_html->map);
    return 0;
}

class html_harness {
  public:
    norvo::format_options options{};
    norvo::html_context context;
    html_recorder recorder;
    norvo::element_state *root = nullptr;
    std::string stack_at_end; // names of the entries above the base entry when the loop ended, top first

    // Pages by their row in the code-page table.
    static constexpr int latin1 = 1, utf8 = 34;

    explicit html_harness(int document_page = latin1, int output_page = latin1, bool plain = false) {
        norvo::init_utf8_codepage_index();
        options.view_width = 80;
        options.output_codepage = output_page;
        options.document_codepage = document_page;
        options.document_kind = plain ? norvo::document_kind_plain_text : norvo::document_kind_html;
        const norvo::charset_map *map =
            document_page == output_page ? nullptr : norvo::charset_map_between(document_page, output_page);
        norvo::begin_html_context(&context, &options, map);
        root = norvo::push_root_element();
        root->font_size = 3;
        root->width = 80;
        root->alignment = plain ? norvo::align_pre : norvo::align_left;
        root->text_flags = plain ? norvo::text_fixed : 0;
        root->break_kind = 1;
        root->base_url = norvo::share_text("http://host/dir/page.html");
        norvo::set_element_protection(root, norvo::barrier);
        html_recorder::active = &recorder;
    }
    ~html_harness() {
        norvo::end_html_context(&context);
        html_recorder::active = nullptr;
    }
    html_harness(const html_harness &) = delete;
    html_harness &operator=(const html_harness &) = delete;

    // Formats the text as one part with the given alignment, as the renderer does, and gives the trace.
    std::string parse(const std::string &html, int alignment = -1, const char *head = nullptr) {
        using namespace norvo;
        element_state *base = push_element();
        set_element_protection(base, unkillable);
        if (alignment >= 0) base->alignment = alignment;
        if (alignment == align_pre || alignment == align_pre_wrap) base->text_flags |= text_fixed;
        recorder.trace.clear();
        recorder.calls.clear();
        recorder.items.clear();
        recorder.link.clear();
        html_parse_loop(html.data(), html.data() + html.size(), record_text, record_break, record_special,
                        nullptr, head);
        consistent = open_counts_consistent();
        for (form_item *item : recorder.owned_items) free_form_item(item);
        recorder.owned_items.clear();
        stack_at_end.clear();
        for (element_state *e = top_element(); e != base; e = e->next) {
            if (!stack_at_end.empty()) stack_at_end += " ";
            std::string name =
                e->name_length ? std::string(e->name, static_cast<std::size_t>(e->name_length)) : "-";
            for (char &c : name) c = static_cast<char>(norvo::ascii_upper(static_cast<unsigned char>(c)));
            stack_at_end += name;
        }
        while (top_element() != base) pop_element(top_element());
        set_element_protection(base, unprotected);
        pop_element(base);
        return recorder.trace;
    }
    bool consistent = true;
};

} // namespace norvo_test
