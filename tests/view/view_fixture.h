// Small synthetic documents for the document-view tests: lines of cells written by hand, entries with
// their cells, form controls; a session with its root view on a terminal in memory.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/terminal_fixture.h"
#include "core/memory.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "view/document_view.h"
#include "view/session.h"
#include "view/view_state.h"

namespace norvo::testing {

struct synthetic_document {
    formatted_document *d;

    explicit synthetic_document(const std::vector<std::string> &lines, unsigned char attribute = 7) {
        format_options o{};
        d = new_formatted_document(&o);
        set_lines(lines, attribute);
    }
    ~synthetic_document() {
        d->locked = 0;
        free_formatted_document(d);
    }
    synthetic_document(const synthetic_document &) = delete;
    synthetic_document &operator=(const synthetic_document &) = delete;

    void set_lines(const std::vector<std::string> &lines, unsigned char attribute = 7) {
        for (int i = 0; i < d->line_count; ++i) mem_free(d->lines[i].cells);
        if (d->lines) mem_free(d->lines);
        d->line_count = d->line_capacity = static_cast<int>(lines.size());
        d->lines = mem_calloc_array<doc_line>(lines.size() + 1);
        d->longest_line = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string &s = lines[i];
            doc_line &l = d->lines[i];
            l.length = l.capacity = static_cast<int>(s.size());
            l.cells = static_cast<unsigned char *>(mem_alloc(2 * s.size()));
            for (std::size_t c = 0; c < s.size(); ++c) {
                l.cells[2 * c] = static_cast<unsigned char>(s[c]);
                l.cells[2 * c + 1] = attribute;
            }
            d->longest_line = std::max(d->longest_line, l.length);
        }
    }
    // Lines of one letter each, for scrolling tests.
    static std::vector<std::string> numbered_lines(int n) {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back(std::string(1, static_cast<char>('A' + i % 26)));
        return v;
    }

    int add_link(int kind, const std::vector<cell_position> &cells, unsigned char highlight = 0x38,
                 form_item *item = nullptr, const char *url = nullptr) {
        if (!d->links) d->links = static_cast<doc_link *>(zero_size_block);
        d->links = mem_realloc_array(d->links, static_cast<std::size_t>(d->link_count) + 1);
        doc_link &l = d->links[d->link_count];
        std::memset(&l, 0, sizeof l);
        l.kind = kind;
        l.number = d->link_count;
        l.url = url ? mem_strdup(url) : nullptr;
        l.form = item;
        l.highlight = highlight;
        // Stored as the formatter stores them: cells that follow each other on a line make one run.
        l.cell_count = static_cast<int>(cells.size());
        l.cells.runs = mem_alloc_array<cell_run>(cells.size() + 1);
        for (const cell_position &c : cells) {
            cell_run *last = l.cells.count ? &l.cells.runs[l.cells.count - 1] : nullptr;
            if (last && last->y == c.y && last->x + last->length == c.x)
                ++last->length;
            else
                l.cells.runs[l.cells.count++] = {c.x, c.y, 1};
        }
        l.cells.capacity = static_cast<int>(cells.size()) + 1;
        return d->link_count++;
    }
    // A run of cells on one line.
    static std::vector<cell_position> run(int x, int y, int n) {
        std::vector<cell_position> v;
        for (int i = 0; i < n; ++i) v.push_back({x + i, y});
        return v;
    }
    form_item *add_form_item(int type, const char *default_value = nullptr) {
        auto *f = static_cast<form_item *>(mem_calloc(sizeof(form_item)));
        f->type = type;
        f->sequence_number = d->form_item_count++;
        f->default_value = default_value ? mem_strdup(default_value) : nullptr;
        f->next = d->form_items;
        d->form_items = f;
        return f;
    }
    void index() { index_entries_by_line(d); }
};

inline void set_options(form_item *item, const std::vector<std::pair<const char *, const char *>> &options) {
    item->option_count = static_cast<int>(options.size());
    item->option_values = mem_calloc_array<char *>(options.size() + 1);
    item->option_labels = mem_calloc_array<char *>(options.size() + 1);
    for (std::size_t i = 0; i < options.size(); ++i) {
        item->option_values[i] = mem_strdup(options[i].first);
        item->option_labels[i] = options[i].second ? mem_strdup(options[i].second) : nullptr;
    }
}

// A monochrome terminal in memory with a session and its root view, not yet showing anything.
struct view_fixture {
    terminal_fixture fx;
    terminal_profile profile{};
    session ses{};
    document_view root{};

    explicit view_fixture(int columns = 30, int rows = 8) {
        fx.start(columns, rows);
        profile.codepage = -1;
        fx.term->profile = &profile;
        ses.term = fx.term;
        ses.root = &root;
        root.owner = &ses;
        root.width = columns;
        root.height = rows - 2;
        root.x = 0;
        root.y = 1;
        root.last_drawn_column = root.last_drawn_line = -1;
        root.vs = create_view_state();
        root.depth = 1;
    }
    ~view_fixture() {
        if (root.link_background) mem_free(root.link_background);
        if (ses.status_text) mem_free(ses.status_text);
        if (root.vs) destroy_vs(root.vs);
        fx.term->profile = nullptr;
    }
    void show(formatted_document *d) {
        root.document = d;
        d->locked = 1;
    }
    terminal *term() { return fx.term; }
    // The characters of a screen row from x, n cells.
    std::string row(int y, int x = 0, int n = -1) {
        if (n < 0) n = fx.term->width - x;
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(cell_at(fx.term, x + i, y).character);
        return s;
    }
    unsigned char attribute(int x, int y) { return cell_at(fx.term, x, y).attribute; }
};

} // namespace norvo::testing

#include "net/cache.h"
#include "net/load_request.h"
#include "net/states.h"

namespace norvo::testing {

// A load request driven by the test instead of the scheduler: its object is a cached object the test
// fills, its state what the test sets. The watcher is never linked, so dropping it touches no
// connection.
struct scripted_request {
    load_request *r;
    cached_object *object = nullptr;

    explicit scripted_request(const char *url, const char *head = "\r\nContent-Type: text/html\r\n") {
        r = static_cast<load_request *>(mem_calloc(sizeof(load_request)));
        r->references = 1;
        r->next = r->prev = r;
        r->first_url = mem_strdup(url);
        r->current_url = mem_strdup(url);
        r->status.state = state_ok;
        r->state = request_data;
        r->allow_bits = 3;
        make_cached_object(url, &object);
        object->head = mem_strdup(head);
        r->data_object = object; // the creator's lock becomes the request's
    }
    // Appends bytes to the object.
    void add(const std::string &bytes) {
        store_cache_chunk(object, object->length, reinterpret_cast<const unsigned char *>(bytes.data()),
                          static_cast<int>(bytes.size()));
    }
    void finish() { r->state = request_done; }
};

// A clock for the interval hook: each call takes the next value of the script, the last one repeats.
inline std::vector<std::uint64_t> clock_script;
inline std::size_t clock_calls = 0;
inline std::uint64_t scripted_clock() {
    if (clock_script.empty()) return 0;
    std::size_t i = std::min(clock_calls, clock_script.size() - 1);
    ++clock_calls;
    return clock_script[i];
}
inline void set_clock(std::vector<std::uint64_t> script) {
    clock_script = std::move(script);
    clock_calls = 0;
}

} // namespace norvo::testing
