// Form controls: every control becomes a form_item that records its form (found through an index of
// the document's FORM tags), its defaults and sizes, and is drawn as a run of bold fixed-width cells
// carrying the item, so that the renderer makes a form-control entry of it. The parse loop hands a
// single-choice SELECT and a TEXTAREA to the readers here, which consume them whole.
#include "html/elements_form.h"

#include <cstdint>
#include <cstring>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "dialogs/menu.h"
#include "html/elements_text.h"
#include "html/parser.h"
#include "html/shared_text.h"
#include "html/tokenizer.h"
#include "net/url.h"

namespace norvo {

// The FORM tags of the document, found once per parse, and the form of the control being read.
struct form_context {
    // The index belongs to one pair of document pointers: context_for_document rebuilds it when
    // either differs from that of the current parse.
    const char *document_start, *document_end; // the document the index was built for
    int *form_offsets;                         // offsets of the FORM tags' '<', ascending
    bool indexed;                              // the index is built, even when it holds no FORM
    int form_count;
    int form_capacity;

    // The current form; the strings are owned.
    int found; // a FORM encloses the current control
    // Offset of the enclosing FORM's '<' from the document start. It has a meaning only while
    // found is set.
    int form_offset;
    int method;
    char *action, *target, *form_name, *onsubmit;
};

namespace {

// Callbacks through which the menu functions at the end reach whoever shows the menu. They start
// out null, so each use tests its pointer first.
select_menu_hooks menu_hooks{};

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing and
// clear_current_form can run on a context that was just zeroed.
void free_text(char *&text) {
    if (text) mem_free(text);
    text = nullptr;
}

// Must run before read_form_attributes, which stores new strings over the pointers without freeing
// the old ones. The FORM index is left untouched.
void clear_current_form(form_context *f) {
    free_text(f->action);
    free_text(f->target);
    free_text(f->form_name);
    free_text(f->onsubmit);
    f->found = 0;
    f->form_offset = 0;
    f->method = form_get;
}

// An array resized to count entries; the first allocation when there is none yet.
template <typename T>
T *grown(T *block, int count) {
    const auto n = static_cast<std::size_t>(count);
    return block ? mem_realloc_array(block, n) : mem_alloc_array<T>(n);
}

// A tag name in the document is not zero-terminated, so the lengths are compared first. That also
// keeps a longer name such as FORMAT from matching FORM by its first four letters.
bool tag_named(const char *name, int length, const char *want) {
    const std::size_t n = std::strlen(want);
    return static_cast<std::size_t>(length) == n && !differs_nocase_n(name, want, n);
}

// One pass over the document: every FORM start tag, as a scan from the start sees the tags
// (comments and declarations skipped, other bytes one by one).
void index_forms(form_context *f, const char *start, const char *end) {
    // An array left from an earlier document is kept and refilled from its first slot; its
    // capacity still holds.
    f->form_count = 0;
    f->indexed = true;
    f->document_start = start;
    f->document_end = end;
    const char *p = start, *tag, *name;
    int length;
    // next_tag moves p past each tag it reports, so the offsets are stored in ascending order,
    // which the binary search in find_enclosing_form relies on.
    while (next_tag(p, end, &tag, &name, &length, nullptr)) {
        if (tag_named(name, length, "FORM")) {
            if (f->form_count == f->form_capacity) {
                f->form_capacity = f->form_capacity ? 2 * f->form_capacity : 16;
                f->form_offsets = grown(f->form_offsets, f->form_capacity);
            }
            f->form_offsets[f->form_count++] = static_cast<int>(tag - start);
        }
    }
}

// Returns the context kept in the current html_context, with an index that fits the current
// document. The context is made on first use and lives until free_form_context.
form_context *context_for_document() {
    html_context *h = current_html;
    if (!h->forms) h->forms = static_cast<form_context *>(mem_calloc(sizeof(form_context)));
    form_context *f = h->forms;
    // A document without FORM leaves the index empty: it is still built only once, or every control
    // would rescan the document from its start.
    if (f->document_start != h->document_start || f->document_end != h->document_end || !f->indexed)
        index_forms(f, h->document_start, h->document_end);
    return f;
}

// Fills method, action, target, name and onsubmit from a FORM tag's attributes, or from a lone ">"
// when there is no FORM. The base URL and base target come from the element on top of the stack at
// the time of the control, not at the time of the FORM tag.
void read_form_attributes(form_context *f, const char *attributes) {
    const element_state *top = top_element();
    const char *base = text_of(top->base_url);
    if (!base) base = "";
    f->method = form_get;
    if (char *method = tag_attribute_value(attributes, "method")) {
        // Any method other than "post" leaves form_get in place, and enctype is looked at for
        // "post" alone. An enctype other than multipart/form-data keeps plain form_post.
        if (!compare_nocase(method, "post")) {
            f->method = form_post;
            if (char *enctype = tag_attribute_value(attributes, "enctype")) {
                if (!compare_nocase(enctype, "multipart/form-data")) f->method = form_post_multipart;
                mem_free(enctype);
            }
        }
        mem_free(method);
    }
    // A given action is stripped of spaces at both ends and then resolved against the base URL.
    // The trimming writes into the attribute's own copy, which is freed afterwards, so from must
    // not be used beyond this block.
    if (char *action = url_attribute_value(attributes, "action")) {
        char *from = action;
        while (*from == ' ') ++from;
        std::size_t n = std::strlen(from);
        while (n && from[n - 1] == ' ') --n;
        from[n] = 0;
        f->action = resolve_url(base, from);
        mem_free(action);
    } else {
        // Without an action the form submits to the base URL itself. It is cut at a byte of value
        // 1, which separates posted data from the URL, and for a GET form also at the first '?',
        // since the submission brings its own query: "page?x=1" becomes "page". A POST form keeps
        // the query.
        f->action = mem_strdup(base);
        if (char *post = std::strchr(f->action, 1)) *post = 0;
        if (f->method == form_get)
            if (char *query = std::strchr(f->action, '?')) *query = 0;
    }
    if (char *target = tag_attribute_value(attributes, "target"))
        f->target = target;
    else
        f->target = mem_strdup(text_of(top->base_target) ? text_of(top->base_target) : "");
    // Both stay null when the attribute is absent; item_from_context passes that null on.
    f->form_name = tag_attribute_value(attributes, "name");
    f->onsubmit = tag_attribute_value(attributes, "onsubmit");
}

// The nearest FORM start tag before the control: a binary search in the index. A control after
// '</FORM>' still belongs to the last FORM before it.
void find_enclosing_form(const char *control_attributes) {
    html_context *h = current_html;
    if (!h->forms) h->forms = static_cast<form_context *>(mem_calloc(sizeof(form_context)));
    // The strings of the previous control's form go first. If the function then returns early,
    // items made next have form number 0, form_get and null action and target.
    clear_current_form(h->forms);
    // The callback can answer zero to special_writing; the index is then neither built nor
    // searched for this control.
    if (!h->special(h->part, special_writing, nullptr)) return;
    form_context *f = context_for_document();
    // This is the position of the control's attributes, which lie after its '<'. A FORM offset
    // below it therefore means that the FORM tag opened earlier in the document.
    const int at = static_cast<int>(control_attributes - h->document_start);
    int lo = 0, hi = f->form_count; // the first FORM at or after the control
    // With FORM offsets 10, 200 and 900 and a control at 500, mid is 1 (200 is below 500, lo
    // becomes 2), then 2 (900 is not, hi becomes 2). The loop ends with lo 2, and the enclosing
    // form is entry lo - 1, at offset 200.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (f->form_offsets[mid] < at)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (!lo) {
        // No FORM: the control still gets an action (the document's own URL) and the base target, as
        // a FORM without attributes would give it; the form number stays 0.
        read_form_attributes(f, ">");
        return;
    }
    const char *tag = h->document_start + f->form_offsets[lo - 1];
    const char *attributes;
    // A nonzero result from scan_tag means that no tag could be read. The index holds only places
    // where next_tag found a tag in this same text, so a failure here means the index and the
    // document no longer agree.
    if (scan_tag(tag, h->document_end, nullptr, nullptr, &attributes, nullptr))
        internal_error("couldn't parse already parsed tag");
    f->found = 1;
    f->form_offset = f->form_offsets[lo - 1];
    read_form_attributes(f, attributes);
}

char *copy_or_null(const char *text) {
    return text ? mem_strdup(text) : nullptr;
}

// A new item with the fields every control takes from the form found last and from its own tag.
form_item *item_from_context(const char *attributes, int type, bool with_target) {
    // Requires a preceding find_enclosing_form for the same control, because it reads the form
    // state left in h->forms without checking it. The strings are copied, so the item outlives the
    // next control's clear_current_form.
    html_context *h = current_html;
    const form_context *f = h->forms;
    auto *item = static_cast<form_item *>(mem_calloc(sizeof(form_item)));
    item->type = type;
    if (attributes >= h->document_start && attributes <= h->document_end)
        item->source_position = static_cast<int>(attributes - h->document_start);
    item->form_number = f->found ? f->form_offset : 0;
    // The control's distance from its FORM tag: a control at 150 in a form at 100 gets 50. Without
    // a FORM it equals source_position.
    item->position = item->source_position - item->form_number;
    item->method = f->method;
    item->action = copy_or_null(f->action);
    if (with_target) item->target = copy_or_null(f->target);
    item->form_name = copy_or_null(f->form_name);
    item->onsubmit = copy_or_null(f->onsubmit);
    item->name = tag_attribute_value(attributes, "name");
    // "disabled" wins when both attributes are present. An item with neither keeps the zero state
    // from mem_calloc.
    if (has_attribute(attributes, "disabled"))
        item->state = control_disabled;
    else if (has_attribute(attributes, "readonly"))
        item->state = control_read_only;
    item->maximum_length = no_maximum_length;
    // A negative result leaves the control without a limit; maxlength=0 is accepted as a real
    // limit of zero characters.
    const int maximum = number_attribute(attributes, "maxlength");
    if (maximum >= 0) item->maximum_length = maximum;
    return item;
}

form_item *new_form_item(const char *attributes, int type, bool with_target) {
    find_enclosing_form(attributes);
    return item_from_context(attributes, type, with_target);
}

// Hands the item to the formatter through the part's callback. The item has to stay alive after
// the call, since handle_button still links it to an element and reads its default value
// afterwards.
void send_item(form_item *item) {
    current_html->special(current_html->part, special_form_item, item);
}

void put_string(const char *text) {
    put_text(text, static_cast<int>(std::strlen(text)));
}

// Emits the run in pieces of up to 64 characters from a stack buffer: 130 becomes 64, 64 and 2. A
// count of zero or less emits nothing.
void put_repeated(char c, int count) {
    char run[64];
    std::memset(run, c, sizeof run);
    while (count > 0) {
        const int n = count < 64 ? count : 64;
        put_text(run, n);
        count -= n;
    }
}

// The entry that draws a control: bold, fixed width, font size 3, carrying the item.
element_state *push_control_entry(form_item *item) {
    // The caller must pass the returned element to pop_element after drawing, or the text that
    // follows would belong to the control as well.
    element_state *e = push_element();
    e->form = item;
    e->text_flags |= text_bold | text_fixed;
    e->font_size = 3;
    return e;
}

// "[&nbsp;" + text + "&nbsp;]" through the text rules.
void put_button_label(const char *text) {
    put_text("[&nbsp;", 7);
    put_string(text);
    put_text("&nbsp;]", 7);
}

struct type_name {
    const char *name;
    int type;
};
constexpr type_name input_types[] = {
    {"text", control_text},     {"password", control_password}, {"checkbox", control_checkbox},
    {"radio", control_radio},   {"submit", control_submit},     {"reset", control_reset},
    {"file", control_file},     {"hidden", control_hidden},     {"image", control_image},
    {"button", control_button},
};

// An INPUT without a type is a text field unless it has an onclick, which makes it a button. An
// unknown type falls back to a text field too, whatever its onclick.
int input_type(const char *attributes) {
    char *type = tag_attribute_value(attributes, "type");
    if (!type) return has_attribute(attributes, "onclick") ? control_button : control_text;
    int result = control_text;
    for (const type_name &t : input_types)
        if (!compare_nocase(type, t.name)) result = t.type;
    mem_free(type);
    return result;
}

// Bytes of [from, to) with white space trimmed at both ends.
void trimmed(const char *&from, const char *&to) {
    while (from < to && is_html_space(static_cast<unsigned char>(*from))) ++from;
    while (to > from && is_html_space(static_cast<unsigned char>(to[-1]))) --to;
}

// The text after an OPTION tag up to the next OPTION, SELECT or OPTGROUP tag, with other tags and
// comments skipped; raw bytes, the text between tags run together and trimmed once at its ends.
char *option_text_after(const char *p, const char *end) {
    char *text = str_new();
    int length = 0;
    const char *run = p;
    const char *stop = end;
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        // The text before this '<' is added now. Each path below then sets run to where the next
        // piece of text starts, so that nothing is added twice.
        str_append_bytes(&text, &length, run, static_cast<int>(p - run));
        if (p + 1 < end && (p[1] == '!' || p[1] == '?')) {
            p = run = skip_sgml_comment(p, end);
            continue;
        }
        const char *name, *after;
        int name_length;
        if (scan_tag(p, end, &name, &name_length, nullptr, &after)) {
            // A '<' that starts no tag is ordinary text: run stays on it so that it ends up in the
            // result, while p moves on so that the loop advances.
            run = p++;
            continue;
        }
        // Dropping the slash lets one set of names cover start and end tags, so that /OPTION and
        // /SELECT end the text just as OPTION and SELECT do.
        if (*name == '/') ++name, --name_length;
        if (tag_named(name, name_length, "OPTION") || tag_named(name, name_length, "SELECT") ||
            tag_named(name, name_length, "OPTGROUP")) {
            // The text up to here has already been added, so stop and run are made equal and the
            // append after the loop adds nothing. If the input runs out instead, that append adds
            // the last piece.
            stop = run = p;
            break;
        }
        p = run = after;
    }
    str_append_bytes(&text, &length, run, static_cast<int>(stop - run));
    const char *from = text, *to = text + length;
    trimmed(from, to);
    const int kept = static_cast<int>(to - from);
    // Source and target overlap when leading space was trimmed, hence memmove. The kept bytes move
    // to the front of the block because the caller frees it by its start.
    std::memmove(text, from, static_cast<std::size_t>(kept));
    text[kept] = 0;
    return text;
}

// The option menu being built: a stack of open menus, each a growable row array. A sub-menu's rows
// are the item data of its row in the parent, which is rewritten whenever the rows move.
struct open_menu_level {
    menu_entry *rows; // ends with a zeroed row
    // Rows in use, not counting the zeroed one at the end.
    int count;
    int parent_row; // row index in the level below; -1 for the root
};
// Shared by all selects, so one menu at a time can be built: depth 0 means none is open, and
// take_select_menu must end each build before the next start_select_menu. The levels array is kept
// between builds.
struct select_menu_builder {
    open_menu_level *levels;
    int depth;
    int capacity;
};
select_menu_builder builder{};

// The hotkey fields of option rows: an empty text, then a byte that says whether the label came
// from the option's content.
constexpr char hotkey_from_content[2] = {0, 1};
constexpr char hotkey_from_label[2] = {0, 0};

void start_select_menu() {
    if (builder.depth) internal_error("select menu already open");
    if (!builder.capacity) {
        builder.capacity = 4;
        builder.levels = mem_alloc_array<open_menu_level>(4);
    }
    // Even an empty menu has its zeroed end row, so loops that run until a null text can take the
    // rows at any moment.
    builder.levels[0] = {.rows = mem_calloc_array<menu_entry>(1), .count = 0, .parent_row = -1};
    builder.depth = 1;
}

// Returns a zeroed row at the end of the level. With 2 rows in use the array grows to 4: row 2,
// the old end row, is handed out and row 3 is cleared as the new end. The array may move, so
// earlier row pointers into this level become invalid and the caller must call relink_level.
menu_entry *append_row(open_menu_level &level) {
    if (level.count >= 536870910) fatal_block_too_large();
    level.rows = mem_realloc_array(level.rows, static_cast<std::size_t>(level.count) + 2);
    level.rows[level.count + 1] = menu_entry{};
    return &level.rows[level.count++];
}

// The row array of a level moved: its parent row must point at it again.
void relink_level(int depth) {
    const open_menu_level &level = builder.levels[depth];
    if (depth > 0) builder.levels[depth - 1].rows[level.parent_row].item_data = level.rows;
}

char *joined(const char *a, const char *b) {
    const std::size_t na = std::strlen(a), nb = std::strlen(b);
    // One byte for the terminator is counted with a; the second memcpy brings the terminator over
    // from b.
    auto *text = static_cast<char *>(mem_alloc(checked_sum_size(na + 1, nb)));
    std::memcpy(text, a, na);
    std::memcpy(text + na, b, nb + 1);
    return text;
}

// A row text as the menu shows it: spaces collapsed and trimmed; empty becomes one space.
char *menu_label(const char *label) {
    // An empty text must not become an empty label by accident of trimming, since label and layout
    // code would then have nothing to show; the result is a new block that the row owns.
    char *text = mem_strdup(label);
    const bool leading_no_break = *text == 1;
    collapse_spaces(text, 1);
    // collapse_spaces blanks and trims a leading no-break byte: it comes back as one space, which
    // keeps an indented label indented.
    if (!*text || leading_no_break) {
        char *spaced = joined(" ", text);
        mem_free(text);
        text = spaced;
    }
    return text;
}

// The row's function doubles as its type mark. It decides how item_data is read: as a row array
// for a sub-menu, as an option number for any other row.
bool is_submenu_row(const menu_entry &row) {
    return row.function == open_select_menu;
}

int option_index_of(const menu_entry &row) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(row.item_data));
}

// The text of a select's options: converted with the document map, references decoded.
char *converted(const char *bytes, int length) {
    return convert_with_map(current_html->map, bytes, length, current_html->options);
}

// One option being collected by the SELECT reader.
struct pending_option {
    bool open;
    bool has_label;
    char *value; // owned; null when the option has no "value"
    char *label; // owned: converted content
    int label_length;
    char *raw; // owned: raw content
    int raw_length;
};

// State of one read_single_select call. The number of finished options, count, is also the index
// that the pending option will get, so menu rows and values stay in step.
struct select_reading {
    pending_option pending;
    char **values;
    int count;
    int capacity;
    int preselected; // -1 none yet
    bool group_open;
};

// Stores the pending option as number r.count and clears it; does nothing when none is open. This
// lets each tag that can end an option call it without a test, such as OPTION straight after
// /OPTION.
void finish_option(select_reading &r) {
    pending_option &o = r.pending;
    if (!o.open) return;
    if (!o.value) {
        // An option without a value attribute submits its content. The raw block changes owner
        // here, and nulling raw keeps the cleanup below from freeing it.
        o.value = o.raw;
        o.raw = nullptr;
    }
    // An option with a label attribute got its row when its tag was read; this one had to wait
    // until its text was complete.
    if (!o.has_label) add_select_menu_row(o.label, r.count, 1);
    if (r.count == r.capacity) {
        if (r.capacity >= 536870911 / 2) fatal_block_too_large();
        r.capacity = r.capacity ? 2 * r.capacity : 8;
        r.values = grown(r.values, r.capacity);
    }
    r.values[r.count++] = o.value;
    if (o.label) mem_free(o.label);
    if (o.raw) mem_free(o.raw);
    o = {};
}

void drop_option(select_reading &r) {
    pending_option &o = r.pending;
    if (o.value) mem_free(o.value);
    if (o.label) mem_free(o.label);
    if (o.raw) mem_free(o.raw);
    o = {};
}

// A null label tells add_select_menu_row to go back to the parent menu. The flag keeps a stray
// /OPTGROUP from sending that signal.
void close_group(select_reading &r) {
    if (r.group_open) add_select_menu_row(nullptr, 0, 0);
    r.group_open = false;
}

void free_values(char **values, int count) {
    for (int i = 0; i < count; ++i)
        if (values[i]) mem_free(values[i]);
    if (values) mem_free(values);
}

} // namespace

// Releases the item with everything it owns. Both option arrays have option_count entries, and
// entries may be null; the menu is a separate tree with its own texts.
void free_form_item(form_item *item) {
    char **texts[] = {&item->action, &item->target,    &item->onsubmit,     &item->name,
                      &item->alt,    &item->form_name, &item->default_value};
    for (char **t : texts) free_text(*t);
    free_values(item->option_values, item->option_values ? item->option_count : 0);
    free_values(item->option_labels, item->option_labels ? item->option_count : 0);
    if (item->option_menu) free_select_menu(item->option_menu);
    mem_free(item);
}

void free_form_context(html_context *ctx) {
    form_context *f = ctx->forms;
    if (!f) return;
    clear_current_form(f);
    if (f->form_offsets) mem_free(f->form_offsets);
    mem_free(f);
    ctx->forms = nullptr;
}

void set_select_menu_hooks(const select_menu_hooks &hooks) {
    menu_hooks = hooks;
}

// A FORM tag needs no work when it is met, because find_enclosing_form looks it up in the index
// for each control.
void handle_form(const char *) {}

void handle_input(const char *attributes) {
    const int type = input_type(attributes);
    form_item *item = new_form_item(attributes, type, true);
    switch (type) {
    case control_text:
    case control_password:
        item->default_value = tag_attribute_value(attributes, "value");
        break;
    // The value attribute of a file field is not read, so its default is the empty string from the
    // fallback below.
    case control_file:
        break;
    default:
        item->default_value = text_attribute_value(attributes);
    }
    if (!item->default_value) {
        const char *fallback = type == control_checkbox ? "on"
                               : type == control_submit ? "Submit"
                               : type == control_reset  ? "Reset"
                                                        : "";
        item->default_value = mem_strdup(fallback);
    }
    // Sizes of 1 or less, including a missing one, become 20, and one cell is added: size 10 gives
    // 11 cells, a missing size 21. Results up to 6 skip the clipping to the text width.
    int size = number_attribute(attributes, "size");
    if (size <= 1) size = 20;
    ++size;
    if (size > 6) clip_to_text_width(&size);
    item->size = size;
    if (type == control_checkbox || type == control_radio)
        item->checked = has_attribute(attributes, "checked");
    if (type == control_image) {
        // The label of an image button is the first of alt, title and name that exists; with none
        // of them "Submit" is drawn below while alt stays null.
        item->alt = tag_attribute_value(attributes, "alt");
        if (!item->alt) item->alt = tag_attribute_value(attributes, "title");
        if (!item->alt) item->alt = tag_attribute_value(attributes, "name");
    }
    // A hidden control has no cells, but the formatter still has to receive its item for the form.
    if (type == control_hidden) return send_item(item);

    put_text(" ", 1);
    element_state *entry = push_element();
    entry->form = item;
    switch (type) {
    case control_text:
    case control_password:
    case control_file:
        entry->text_flags |= text_bold | text_fixed;
        entry->font_size = 3;
        put_repeated('_', item->size);
        break;
    case control_checkbox:
    case control_radio:
        entry->text_flags |= text_bold | text_fixed;
        entry->font_size = 3;
        put_string("[&nbsp;]");
        break;
    case control_submit:
    case control_reset:
        entry->text_flags |= text_bold | text_fixed;
        entry->font_size = 3;
        put_button_label(item->default_value);
        break;
    case control_button:
        entry->text_flags |= text_bold | text_fixed;
        entry->font_size = 3;
        // An empty value is drawn as "BUTTON" so that the control can be seen; default_value
        // itself stays empty.
        put_button_label(*item->default_value ? item->default_value : "BUTTON");
        break;
    case control_image: {
        char *source = url_attribute_value(attributes, "src");
        if (!source) source = url_attribute_value(attributes, "dynsrc");
        if (source) {
            const char *base = text_of(entry->base_url);
            // The image's resolved URL becomes the title of the entry.
            set_element_text(&entry->link_title, adopt_text(resolve_url(base ? base : "", source)));
            mem_free(source);
        }
        entry->text_flags |= text_bold | text_fixed;
        entry->font_size = 3;
        put_button_label(item->alt ? item->alt : "Submit");
        break;
    }
    default:
        internal_error("bad control type");
    }
    pop_element(entry);
    put_text(" ", 1);
    send_item(item);
}

void handle_button(const char *attributes) {
    int type = control_submit;
    if (char *name = tag_attribute_value(attributes, "type")) {
        type = !compare_nocase(name, "submit")   ? control_submit
               : !compare_nocase(name, "reset")  ? control_reset
               : !compare_nocase(name, "button") ? control_button
                                                 : 0;
        mem_free(name);
    }
    // An unknown type leaves the tag without any control, whereas a missing type means submit.
    if (!type) return;
    form_item *item = new_form_item(attributes, type, false);
    item->default_value = text_attribute_value(attributes);
    if (!item->default_value)
        item->default_value = mem_strdup(type == control_submit  ? "Submit"
                                         : type == control_reset ? "Reset"
                                                                 : "BUTTON");
    send_item(item);
    element_state *entry = top_element();
    // The item is attached to the element already on top of the stack and nothing is popped here,
    // so the content that follows the BUTTON tag is drawn as the control.
    entry->form = item;
    entry->text_flags |= text_bold | text_fixed;
    if (type == control_button) return;

    // A button without content of its own shows its value: look past white space and tags for the
    // end of the button, another BUTTON or the end of the part.
    html_context *h = current_html;
    const char *p = end_of_tag_before(attributes);
    bool label = false;
    while (true) {
        while (p < h->end && is_html_space(static_cast<unsigned char>(*p))) ++p;
        if (p >= h->end) {
            label = true;
            break;
        }
        if (*p != '<') break;
        if (p + 1 < h->end && (p[1] == '!' || p[1] == '?')) {
            p = skip_sgml_comment(p, h->end);
            continue;
        }
        const char *name, *after;
        int length;
        if (scan_tag(p, h->end, &name, &length, nullptr, &after)) break;
        if (tag_named(name, length, "/BUTTON") || tag_named(name, length, "BUTTON")) {
            label = true;
            break;
        }
        // An image counts as content, as does any text other than white space, so no label is made
        // up for the button. Other tags are stepped over.
        if (tag_named(name, length, "IMG")) break;
        p = after;
    }
    if (label) {
        put_button_label(item->default_value);
        h->pending_space = -1;
    }
}

void handle_select(const char *attributes) {
    char *name = tag_attribute_value(attributes, "name");
    // The name is what handle_option needs to make its items, so without one the element is left
    // unchanged.
    if (!name) return;
    element_state *entry = top_element();
    set_element_text(&entry->select_name, adopt_text(name));
    entry->select_flags = has_attribute(attributes, "disabled") ? 1 : 0;
    entry->protection = barrier;
}

// Draws an option as a check box of its own, used where the SELECT was not consumed whole by
// read_single_select. It needs the name that handle_select left on the element.
void handle_option(const char *attributes) {
    element_state *top = top_element();
    if (!top->select_name) return;
    form_item *item = new_form_item(attributes, control_checkbox, false);
    // The item took its name from the OPTION tag; submission has to use that of the SELECT.
    free_text(item->name);
    item->name = mem_strdup(text_of(top->select_name));
    item->default_value = text_attribute_value(attributes);
    if (!item->default_value)
        item->default_value = option_text_after(end_of_tag_before(attributes), current_html->end);
    item->checked = has_attribute(attributes, "selected");
    // Replaces the state set from the OPTION tag alone: a disabled SELECT disables each of its
    // options.
    item->state = (top->select_flags & 1) || has_attribute(attributes, "disabled") ? control_disabled
                                                                                   : control_editable;
    put_text(" ", 1);
    element_state *entry = push_control_entry(item);
    put_text("[ ]", 3);
    pop_element(entry);
    put_text(" ", 1);
    send_item(item);
}

void handle_textarea(const char *) {
    internal_error("This should be never called");
}

const char *read_single_select(const char *attributes, const char *html, const char *end) {
    // Null is returned before the menu builder or the form state is touched, so the caller can
    // still treat the tag in another way. Otherwise the result is the position after /SELECT, or
    // end when the tag is missing.
    if (dump_mode) return nullptr;
    html_context *h = current_html;
    find_enclosing_form(attributes);
    start_select_menu();
    select_reading r{};
    r.preselected = -1;
    const char *p = html;
    const char *run = html;
    const char *past = nullptr;
    // Text between tags goes to the pending option: converted to its label, raw to its raw text.
    auto take_text = [&](const char *from, const char *to) {
        trimmed(from, to);
        pending_option &o = r.pending;
        if (!o.open || from == to) return;
        char *text = converted(from, static_cast<int>(to - from));
        str_append(&o.label, &o.label_length, text);
        mem_free(text);
        str_append_bytes(&o.raw, &o.raw_length, from, static_cast<int>(to - from));
    };
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        take_text(run, p);
        if (p + 1 < end && (p[1] == '!' || p[1] == '?')) {
            p = run = skip_sgml_comment(p, end);
            continue;
        }
        const char *name, *tag_attributes, *after;
        int length;
        if (scan_tag(p, end, &name, &length, &tag_attributes, &after)) {
            run = ++p; // a '<' that starts no tag is dropped
            continue;
        }
        p = run = after;
        if (tag_named(name, length, "OPTION")) {
            // OPTION's end tag is optional, so a new OPTION closes the one before it. This must
            // come before r.count is read below, which then is the new option's index.
            finish_option(r);
            // A disabled option gets no row, no value and no index; the options after it close the
            // gap.
            if (has_attribute(tag_attributes, "disabled")) continue;
            pending_option &o = r.pending;
            o.open = true;
            o.label = str_new();
            o.raw = str_new();
            // The first selected option wins. If two options are finished and the third carries
            // "selected", 2 is stored.
            if (r.preselected < 0 && has_attribute(tag_attributes, "selected")) r.preselected = r.count;
            o.value = text_attribute_value(tag_attributes);
            if (char *label = tag_attribute_value(tag_attributes, "label")) {
                char *text = converted(label, static_cast<int>(std::strlen(label)));
                add_select_menu_row(text, r.count, 0);
                mem_free(text);
                mem_free(label);
                o.has_label = true;
            }
        } else if (tag_named(name, length, "/OPTION")) {
            finish_option(r);
        } else if (tag_named(name, length, "OPTGROUP")) {
            // The option is finished before the group is closed, or its row would land in the
            // parent menu. An open group ends here as well, so groups do not nest.
            finish_option(r);
            close_group(r);
            char *label = tag_attribute_value(tag_attributes, "label");
            char *text = converted(label ? label : "", label ? static_cast<int>(std::strlen(label)) : 0);
            // The index -1 asks for a sub-menu instead of an option row; the rows added next go
            // into it.
            add_select_menu_row(text, -1, 0);
            mem_free(text);
            if (label) mem_free(label);
            r.group_open = true;
        } else if (tag_named(name, length, "/OPTGROUP")) {
            finish_option(r);
            close_group(r);
        } else if (tag_named(name, length, "/SELECT")) {
            finish_option(r);
            past = after;
            break;
        }
        // Other tags in a select are ignored; the text of a disabled option has no pending option
        // to go to.
    }
    if (r.pending.open && !past) drop_option(r);
    // Taken even when the select is dropped below, because the builder must be closed before the
    // next select can start.
    menu_entry *menu = take_select_menu();
    if (!past || !r.count) {
        free_select_menu(menu);
        free_values(r.values, r.count);
        return past ? past : end;
    }
    // The form was already looked up at the start, so this skips the search that new_form_item
    // would repeat. Menu and values now pass to the item, and free_form_item releases them.
    form_item *item = item_from_context(attributes, control_select, false);
    item->option_count = r.count;
    item->option_values = r.values;
    item->option_labels = mem_calloc_array<char *>(static_cast<std::size_t>(r.count));
    fill_option_labels(menu, "", item->option_labels);
    item->option_menu = menu;
    // For a select this field holds the index of the preselected option, not a flag. The first
    // option is taken when none is marked; count is at least 1 here, so index 0 exists.
    item->checked = r.preselected < 0 ? 0 : r.preselected;
    item->default_value = mem_strdup(item->option_values[item->checked]);

    // The field is as wide as the longest label, counted in characters of the output code page and
    // not in bytes, so that any choice fits.
    int longest = 0;
    for (int i = 0; i < r.count; ++i) {
        const int n = item->option_labels[i]
                          ? text_length_in_chars(h->options->output_codepage, item->option_labels[i])
                          : 0;
        if (n > longest) longest = n;
    }
    // The brackets get an outer element without this item, so just the underscores between them
    // become the control's cells.
    element_state *frame = push_element();
    frame->text_flags |= text_fixed;
    frame->font_size = 3;
    put_text("[", 1);
    element_state *entry = push_control_entry(item);
    put_repeated('_', longest);
    pop_element(entry);
    put_text("]", 1);
    pop_element(frame);
    send_item(item);
    return past;
}

const char *read_textarea(const char *attributes, const char *html, const char *end) {
    html_context *h = current_html;
    const char *p = html;
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
    const char *text_start = p;
    const char *text_end = nullptr, *past = nullptr;
    for (; p < end; ++p) {
        const char *name, *after;
        int length;
        if (*p == '<' && !scan_tag(p, end, &name, &length, nullptr, &after) &&
            tag_named(name, length, "/TEXTAREA")) {
            text_end = p;
            past = after;
            break;
        }
    }
    // Without an end tag no control is made and the rest of the text is consumed.
    if (!past) return end;
    form_item *item = new_form_item(attributes, control_textarea, false);
    // The content is copied as raw bytes, without reading tags or references in it.
    item->default_value = mem_dupz(text_start, static_cast<std::size_t>(text_end - text_start));
    int columns = number_attribute(attributes, "cols");
    // Fewer than 6 columns, or none given, become 40. One cell is added before clipping, so
    // cols=30 gives 31 cells and a missing cols 41.
    if (columns < 6) columns = 40;
    ++columns;
    clip_to_text_width(&columns);
    item->columns = columns;
    int rows = number_attribute(attributes, "rows");
    if (rows < 1) rows = 7;
    // A view height of zero or less would make rows unusable, hence the second lower bound after
    // this one.
    if (rows > h->options->view_height) rows = h->options->view_height;
    if (rows < 1) rows = 1;
    item->rows = rows;
    // 1 is the default wrapping; "hard" or "physical" gives 2 and "off" gives 0. Other words keep
    // the default.
    item->wrap = 1;
    if (char *wrap = tag_attribute_value(attributes, "wrap")) {
        if (!compare_nocase(wrap, "hard") || !compare_nocase(wrap, "physical"))
            item->wrap = 2;
        else if (!compare_nocase(wrap, "off"))
            item->wrap = 0;
        mem_free(wrap);
    }
    // A single row stays in the flow of the text with a space on each side, like an INPUT; more
    // rows get lines of their own.
    if (rows == 1) {
        put_text(" ", 1);
    } else {
        break_lines(1);
        h->special(h->part, special_forced_break, nullptr);
    }
    element_state *entry = push_control_entry(item);
    for (int row = 0; row < rows; ++row) {
        // The break comes before each row but the first, so none follows the last one while the
        // control's element is still open.
        if (row) break_lines(1);
        put_repeated('_', columns);
    }
    pop_element(entry);
    if (rows == 1)
        put_text(" ", 1);
    else
        break_lines(1);
    send_item(item);
    return past;
}

// Three uses share this function: a null label closes a sub-menu, a negative index opens one, and
// an index of 0 or more adds an option row to the innermost open menu.
void add_select_menu_row(const char *label, int option_index, int from_content) {
    if (!builder.depth) start_select_menu();
    if (!label) {
        // Closes the innermost sub-menu; the root stays open until it is taken.
        if (builder.depth > 1) --builder.depth;
        return;
    }
    open_menu_level &level = builder.levels[builder.depth - 1];
    menu_entry *row = append_row(level);
    // Has to follow append_row at once: the row array may have moved, and the parent row would
    // still point at the old block.
    relink_level(builder.depth - 1);
    row->text = menu_label(label);
    if (option_index < 0) {
        // The strings other than text are constants, which is why free_select_menu frees the text
        // alone.
        row->right_text = ">";
        row->hotkey_text = hotkey_from_label;
        row->function = open_select_menu;
        row->opens_submenu = 1;
        if (builder.depth == builder.capacity) {
            builder.capacity *= 2;
            builder.levels = mem_realloc_array(builder.levels, static_cast<std::size_t>(builder.capacity));
        }
        open_menu_level &sub = builder.levels[builder.depth];
        sub = {.rows = mem_calloc_array<menu_entry>(1), .count = 0, .parent_row = level.count - 1};
        ++builder.depth;
        relink_level(builder.depth - 1);
    } else {
        row->right_text = "";
        row->hotkey_text = from_content ? hotkey_from_content : hotkey_from_label;
        row->function = choose_select_option;
        // The option number is stored in the pointer itself; option_index_of reads it back, and it
        // must not be dereferenced or freed.
        row->item_data = reinterpret_cast<void *>(static_cast<std::intptr_t>(option_index));
    }
}

// Passes the root rows to the caller, who frees them with free_select_menu. Sub-menus hang from
// their parent rows, so one still open at this point is part of the tree too.
menu_entry *take_select_menu() {
    if (!builder.depth) start_select_menu();
    menu_entry *rows = builder.levels[0].rows;
    builder.depth = 0;
    return rows;
}

// Walks the menu tree and writes each option's label at its own index. In a group "Fruit", an
// option with the label attribute "Apple" becomes "Fruit Apple", while one whose row came from its
// content stays "Apple". The array must cover every index in the menu.
void fill_option_labels(const menu_entry *rows, const char *prefix, char **labels) {
    for (const menu_entry *row = rows; row->text; ++row) {
        if (is_submenu_row(*row)) {
            char *with_text = joined(prefix, row->text);
            char *next = joined(with_text, " ");
            mem_free(with_text);
            fill_option_labels(static_cast<const menu_entry *>(row->item_data), next, labels);
            mem_free(next);
            continue;
        }
        char *&label = labels[option_index_of(*row)];
        if (label) mem_free(label);
        label = row->hotkey_text[1] ? mem_strdup(row->text) : joined(prefix, row->text);
    }
}

// Sub-menus are freed through their parent row before the array that holds that row, so no pointer
// to them is lost.
void free_select_menu(menu_entry *rows) {
    for (menu_entry *row = rows; row->text; ++row) {
        if (is_submenu_row(*row)) free_select_menu(static_cast<menu_entry *>(row->item_data));
        mem_free(const_cast<char *>(row->text));
    }
    mem_free(rows);
}

// Searches sub-menus as well, which lets open_select_menu highlight the group row that leads to
// the chosen option.
int menu_has_selected_item(const menu_entry *rows, int index) {
    for (const menu_entry *row = rows; row->text; ++row) {
        if (is_submenu_row(*row)) {
            if (menu_has_selected_item(static_cast<const menu_entry *>(row->item_data), index)) return 1;
        } else if (option_index_of(*row) == index) {
            return 1;
        }
    }
    return 0;
}

void open_select_menu(terminal *term, void *item_data, void *menu_data) {
    const auto *rows = static_cast<const menu_entry *>(item_data);
    // Without a hook the choice is -1. Option numbers start at 0, so no row matches and the first
    // row is highlighted.
    const int chosen = menu_hooks.selected_option_index ? menu_hooks.selected_option_index(menu_data) : -1;
    int selected = 0;
    for (int i = 0; rows[i].text; ++i) {
        const menu_entry &row = rows[i];
        const bool holds =
            is_submenu_row(row)
                ? menu_has_selected_item(static_cast<const menu_entry *>(row.item_data), chosen)
                : option_index_of(row) == chosen;
        if (holds) {
            selected = i;
            break;
        }
    }
    open_menu_at(term, rows, menu_data, selected, nullptr, nullptr);
}

// Runs when an option row is picked. The row's item data is the option number, which goes to the
// hook with the menu data; without a hook the choice has no effect.
void choose_select_option(terminal *term, void *item_data, void *menu_data) {
    if (menu_hooks.choose_option)
        menu_hooks.choose_option(term, static_cast<int>(reinterpret_cast<std::intptr_t>(item_data)),
                                 menu_data);
}

} // namespace norvo
