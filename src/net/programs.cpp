// Associations, extension rules and protocol programs: the lists the configuration files fill and
// write back, and their list-editor callbacks and dialogs. Each list is circular with a sentinel
// head; new records go to the front.
#include "net/programs.h"

#include <cstddef>
#include <cstring>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/hash_index.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "dialogs/message_box.h"
#include "net/content_type.h"

namespace norvo {

// Stores put each association or extension rule once: a record equal to one already present moves
// that one to the front, so list order reflects the latest store. Duplicates are found by walking
// the list or, between start_type_list_index and drop_type_list_index, through hash indexes over
// the same nodes. Queries then pick the records of this_system_id, and substitute_program_values
// turns a program text into a shell command. The editor callbacks work directly on the list nodes
// through their common item head, and the two specs near the end hand them to the list windows.
// free_type_lists returns everything to empty lists.
association_entry association_list = {.next = &association_list, .prev = &association_list, .depth = -1};
extension_entry extension_list = {.next = &extension_list, .prev = &extension_list, .depth = -1};
program_entry mailto_programs = {.next = &mailto_programs, .prev = &mailto_programs};
program_entry telnet_programs = {.next = &telnet_programs, .prev = &telnet_programs};
program_entry tn3270_programs = {.next = &tn3270_programs, .prev = &tn3270_programs};
program_entry mms_programs = {.next = &mms_programs, .prev = &mms_programs};
program_entry magnet_programs = {.next = &magnet_programs, .prev = &magnet_programs};

// Needs no test for the ends, because in a circular list both neighbours exist; when the record is
// the only one, both are the head, which then points at itself again. The record keeps its old
// links, so it must be freed or linked again afterwards.
template <typename T>
static void unlink_record(T *record) {
    record->prev->next = record->next;
    record->next->prev = record->prev;
}

template <typename T>
static void link_at_front(T *head, T *record) {
    // The old first record is reached through head->next, so that link is overwritten last. On an
    // empty list head->next is the head itself, and the third line then sets the head's own prev.
    record->next = head->next;
    record->prev = head;
    head->next->prev = record;
    head->next = record;
}

// Equality covers the texts, byte for byte, and every flag and the system id, so two records that
// differ in a single checkbox are both kept. The links, item_flags, depth and parent do not count.
static bool same_association(const association_entry *a, const association_entry *b) {
    return !std::strcmp(a->label, b->label) && !std::strcmp(a->content_types, b->content_types) &&
           !std::strcmp(a->program, b->program) && a->run_on_terminal == b->run_on_terminal &&
           a->run_in_xwindow == b->run_in_xwindow && a->block_terminal == b->block_terminal &&
           a->ask_before_opening == b->ask_before_opening && a->accepts_http == b->accepts_http &&
           a->accepts_ftp == b->accepts_ftp && a->system_id == b->system_id;
}

// While the configuration files are read, every record of the two lists is in an index, so that a
// file of many lines is read in linear time; nothing else changes the lists meanwhile.
static bool type_lists_indexed = false;
// The indexes hold pointers to the list nodes themselves, so a node may not be freed, nor its
// texts changed, while it is indexed.
static hash_index association_index;
static hash_index extension_index;

// Leaves out the flags: records that differ only there share a hash and are told apart by
// same_association. A field may be hashed only if same_association compares it, or equal records
// would get different hashes and be stored twice.
static unsigned association_hash(const association_entry *a) {
    unsigned h = hash_text(a->label);
    h = hash_text(a->content_types, false, h);
    h = hash_text(a->program, false, h);
    return hash_number(a->system_id, h);
}

static unsigned extension_hash(const extension_entry *e) {
    return hash_text(e->content_type, false, hash_text(e->extensions));
}

// Gives the index an untyped comparison. The casts are unchecked, so this one belongs with
// association_index and same_extension_record with extension_index.
static bool same_association_record(const void *a, const void *b) {
    return same_association(static_cast<const association_entry *>(a),
                            static_cast<const association_entry *>(b));
}

static bool same_extension(const extension_entry *a, const extension_entry *b) {
    return !std::strcmp(a->extensions, b->extensions) && !std::strcmp(a->content_type, b->content_type);
}

static bool same_extension_record(const void *a, const void *b) {
    return same_extension(static_cast<const extension_entry *>(a), static_cast<const extension_entry *>(b));
}

void start_type_list_index() {
    // Clears what an earlier start left behind, as the loops below would otherwise add each node a
    // second time. Records already in the lists are indexed too, so a file that repeats them finds
    // them.
    drop_type_list_index();
    type_lists_indexed = true;
    for (association_entry *a = association_list.next; a != &association_list; a = a->next)
        add_to_hash_index(&association_index, association_hash(a), a);
    for (extension_entry *e = extension_list.next; e != &extension_list; e = e->next)
        add_to_hash_index(&extension_index, extension_hash(e), e);
}

// The lists stay as they are; later searches walk them again. It also runs when no index is
// active, from start_type_list_index and free_type_lists.
void drop_type_list_index() {
    type_lists_indexed = false;
    clear_hash_index(&association_index);
    clear_hash_index(&extension_index);
}

// Both ways decide by same_association, so the index changes the speed of the search and not which
// records count as equal.
static association_entry *find_association(const association_entry *record) {
    if (type_lists_indexed)
        return static_cast<association_entry *>(find_in_hash_index(
            &association_index, association_hash(record), same_association_record, record));
    for (association_entry *a = association_list.next; a != &association_list; a = a->next)
        if (same_association(a, record)) return a;
    return nullptr;
}

static extension_entry *find_extension(const extension_entry *record) {
    if (type_lists_indexed)
        return static_cast<extension_entry *>(
            find_in_hash_index(&extension_index, extension_hash(record), same_extension_record, record));
    for (extension_entry *e = extension_list.next; e != &extension_list; e = e->next)
        if (same_extension(e, record)) return e;
    return nullptr;
}

// A record with an empty label, type list or program is dropped silently. The three texts are read
// at once, so none may be null.
void store_association(const association_entry *record) {
    if (!*record->label || !*record->content_types || !*record->program) return;
    // The existing node is moved, not replaced: its address and hash stay the same, so its index
    // entry remains valid without an update.
    if (association_entry *a = find_association(record)) {
        unlink_record(a);
        link_at_front(&association_list, a);
        return;
    }
    auto *copy = static_cast<association_entry *>(mem_alloc(sizeof(association_entry)));
    *copy = *record;
    // The struct assignment also brought in the caller's links, editor state and text pointers.
    // These lines and link_at_front replace all of them, so the new node shares no text with the
    // caller's record.
    copy->item_flags = 0;
    copy->depth = 0;
    copy->parent = &association_list;
    copy->label = mem_strdup(record->label);
    copy->content_types = mem_strdup(record->content_types);
    copy->program = mem_strdup(record->program);
    link_at_front(&association_list, copy);
    // Indexes the copy, since the caller's record may be gone after the call. The hash is taken
    // from the texts, so they must be in place by now.
    if (type_lists_indexed) add_to_hash_index(&association_index, association_hash(copy), copy);
}

// Works like store_association, but on a zeroed node that takes only the two texts; whatever else
// the caller's record holds is ignored.
void store_extension(const extension_entry *record) {
    if (!*record->extensions || !*record->content_type) return;
    if (extension_entry *e = find_extension(record)) {
        unlink_record(e);
        link_at_front(&extension_list, e);
        return;
    }
    auto *copy = static_cast<extension_entry *>(mem_calloc(sizeof(extension_entry)));
    copy->parent = &extension_list;
    copy->extensions = mem_strdup(record->extensions);
    copy->content_type = mem_strdup(record->content_type);
    link_at_front(&extension_list, copy);
    if (type_lists_indexed) add_to_hash_index(&extension_index, extension_hash(copy), copy);
}

// Keeps one entry per system id in each list. A repeated id overwrites the text in place and
// leaves the entry where it is, so a pointer handed out by get_prog stays valid and shows the new
// text.
void store_protocol_program(program_entry *list, const char *program, int system_id) {
    for (program_entry *p = list->next; p != list; p = p->next)
        if (p->system_id == system_id) {
            copy_bounded(p->program, program, sizeof p->program);
            return;
        }
    auto *entry = static_cast<program_entry *>(mem_calloc(sizeof(program_entry)));
    copy_bounded(entry->program, program, sizeof entry->program);
    entry->system_id = system_id;
    link_at_front(list, entry);
}

namespace {

struct builtin_rule {
    const char *extensions;
    const char *content_type;
};

// The rows run backwards, from xpm to aif, because each one is stored at the front: added to an
// empty list, they read from aif to xpm. A new row belongs at its place in this reversed order.
constexpr builtin_rule builtin_extensions[] = {
    {"xpm", "image/x-xpixmap"},
    {"xls", "application/excel"},
    {"xbm", "image/x-xbitmap"},
    {"wav", "audio/x-wav"},
    {"tiff,tif", "image/tiff"},
    {"tga", "image/targa"},
    {"sxw", "application/x-openoffice"},
    {"swf", "application/x-shockwave-flash"},
    {"svg", "image/svg+xml"},
    {"sch", "application/gschem"},
    {"rtf", "application/rtf"},
    {"ra,rm,ram", "audio/x-pn-realaudio"},
    {"qt,mov", "video/quicktime"},
    {"ps,eps,ai", "application/postscript"},
    {"ppt", "application/powerpoint"},
    {"ppm", "image/x-portable-pixmap"},
    {"pnm", "image/x-portable-anymap"},
    {"png", "image/png"},
    {"pgp", "application/pgp-signature"},
    {"pgm", "image/x-portable-graymap"},
    {"pdf", "application/pdf"},
    {"pcb", "application/pcb"},
    {"pbm", "image/x-portable-bitmap"},
    {"mpeg,mpg,mpe", "video/mpeg"},
    {"mp3", "audio/mpeg"},
    {"mid,midi", "audio/midi"},
    {"jpg,jpeg,jpe", "image/jpeg"},
    {"grb", "application/gerber"},
    {"gl", "video/gl"},
    {"gif", "image/gif"},
    {"gbr", "application/gerber"},
    {"g", "application/brlcad"},
    {"fli", "video/fli"},
    {"dxf", "application/dxf"},
    {"dvi", "application/x-dvi"},
    {"dl", "video/dl"},
    {"deb", "application/x-debian-package"},
    {"avi", "video/x-msvideo"},
    {"au,snd", "audio/basic"},
    {"aif,aiff,aifc", "audio/x-aiff"},
};

} // namespace

// Calling it again adds no twins, since store_extension moves equal rules to the front. Rules
// stored later land ahead of these, while differing rules already in the list end up behind them.
void add_builtin_extensions() {
    for (const builtin_rule &rule : builtin_extensions) {
        extension_entry record = {};
        // Casting const away is possible because store_extension only reads the texts and
        // duplicates them; the literals are never written to or freed.
        record.extensions = const_cast<char *>(rule.extensions);
        record.content_type = const_cast<char *>(rule.content_type);
        store_extension(&record);
    }
}

// The first round looks for this system's entry; if there is none, an empty one is stored and the
// second round returns it. The pointer leads into the list node and lasts until free_type_lists.
char *get_prog(program_entry *list) {
    for (int round = 0; round < 2; ++round) {
        for (program_entry *p = list->next; p != list; p = p->next)
            if (p->system_id == this_system_id) return p->program;
        store_protocol_program(list, "", this_system_id);
    }
    // Reached only if the entry just stored cannot be found, which would mean that the list or
    // store_protocol_program is broken.
    internal_error("get_prog: program was not added");
}

// A null terminal counts as a text one, so run_on_terminal decides. The copies are shallow: their
// label, content_types and program pointers go stale once the list record is edited or deleted,
// because replace_text and assoc_list_delete free those texts.
int associations_for_type(terminal *term, const char *content_type, association_entry **matches) {
    bool xwindow = term && (term->environment & 1);
    int count = 0;
    association_entry *array = nullptr;
    for (association_entry *a = association_list.next; a != &association_list; a = a->next) {
        if (a->system_id != this_system_id || !(xwindow ? a->run_in_xwindow : a->run_on_terminal) ||
            !comma_list_has(a->content_types, content_type, static_cast<int>(std::strlen(content_type))))
            continue;
        // The array grows by one record per match. Before the first match there is no block to
        // resize, so zero_size_block stands in for it, and with no match at all nothing is
        // allocated.
        array = static_cast<association_entry *>(
            mem_realloc(array ? array : static_cast<association_entry *>(zero_size_block),
                        checked_array_size(static_cast<std::size_t>(count) + 1, sizeof(association_entry))));
        array[count++] = *a;
    }
    *matches = count ? array : nullptr;
    return count;
}

namespace {

enum class quoting { none, single, double_quotes };

// Writes one value so that the shell reads it back unchanged in the quoting state around the '%'.
// Inside single quotes nothing can be escaped, so a quote in the value closes the string, adds an
// escaped quote and opens it again: it's becomes it'\''s. Inside double quotes only the four
// characters still special there get a backslash: a$b becomes a\$b.
void append_value(char **out, int *length, const char *value, quoting context) {
    if (context == quoting::none) {
        char *word = quote_for_shell(value);
        str_append(out, length, word);
        mem_free(word);
        return;
    }
    // The loop ends before the NUL, so strchr is not asked for it; it would find the terminator of
    // the set and report a match.
    for (const char *p = value; *p; ++p) {
        if (context == quoting::single && *p == '\'')
            str_append(out, length, "'\\''");
        else if (context == quoting::double_quotes && std::strchr("\\$`\"", *p)) {
            str_append_char(out, length, '\\');
            str_append_char(out, length, static_cast<unsigned char>(*p));
        } else
            str_append_char(out, length, static_cast<unsigned char>(*p));
    }
}

} // namespace

// Copies the program text while following the shell's quoting, so that each '%' is filled in for
// the state it stands in. For example, view "%" with the value a$b gives view "a\$b". The caller
// frees the result.
char *substitute_program_values(const char *program, const char *const *values, int count) {
    // All values are checked before anything is allocated, so the null return leaves nothing to
    // free. An empty value passes, as its first byte is the NUL.
    for (int i = 0; i < count; ++i)
        if (values[i][0] == '-') return nullptr;
    char *out = str_new();
    int length = 0;
    quoting context = quoting::none;
    for (const char *p = program; *p; ++p) {
        char c = *p;
        if (c == '%') {
            // With a count of 0 the '%' simply disappears from the command.
            for (int i = 0; i < count; ++i) {
                if (i) str_append_char(&out, &length, ' ');
                append_value(&out, &length, values[i], context);
            }
            continue;
        }
        str_append_char(&out, &length, static_cast<unsigned char>(c));
        // Must come before the backslash test, because a backslash has no meaning inside single
        // quotes: in 'a\' the second quote ends the string. Outside them a backslash takes the
        // next byte along, so an escaped quote does not change the state; the p[1] test keeps the
        // step from passing the terminator.
        if (context == quoting::single) {
            if (c == '\'') context = quoting::none;
        } else if (c == '\\' && p[1]) {
            // The escaped byte is the shell's (a backslash and '%' give a plain '%'): a value put right after
            // a backslash would lose its first quote.
            str_append_char(&out, &length, static_cast<unsigned char>(*++p));
        } else if (context == quoting::double_quotes) {
            // A single quote is plain text here, so "it's %" is still in double quotes when the
            // '%' is reached.
            if (c == '"') context = quoting::none;
        } else if (c == '\'') {
            context = quoting::single;
        } else if (c == '"') {
            context = quoting::double_quotes;
        }
    }
    return out;
}

// Both records begin with the list editor's item head.
static_assert(offsetof(association_entry, depth) == offsetof(list_item, depth) &&
              offsetof(association_entry, parent) == offsetof(list_item, parent) &&
              offsetof(association_entry, item_flags) == offsetof(list_item, flags));
// The casts between list_item and the two records rest on these offsets. Moving one of the three
// fields in a single struct stops the build here instead of letting the list editor write into the
// wrong field.
static_assert(offsetof(extension_entry, depth) == offsetof(list_item, depth) &&
              offsetof(extension_entry, parent) == offsetof(list_item, parent) &&
              offsetof(extension_entry, item_flags) == offsetof(list_item, flags));

namespace {

// The cast is unchecked: the item must come from the association list or from assoc_list_new. The
// same holds for as_ext and the extension list.
association_entry *as_assoc(list_item *item) {
    return reinterpret_cast<association_entry *>(item);
}
extension_entry *as_ext(list_item *item) {
    return reinterpret_cast<extension_entry *>(item);
}
// Takes any pointer, so the compiler will not notice one that does not begin with the item head.
list_item *item_of(void *record) {
    return static_cast<list_item *>(record);
}

input_history assoc_search_history{}, ext_search_history{};

// The old text is freed before the new one is duplicated, so text must not point into the field
// being replaced.
void replace_text(char **field, const char *text) {
    mem_free(*field);
    *field = mem_strdup(text);
}

// The item's line in the terminal's code page.
char *shown_text(terminal *term, const char *text) {
    // Returns a separate string: the callers free their own text and pass this one on.
    return convert_between_codepages(0, terminal_code_page(term), text, nullptr);
}

// The program text is not searched, so a program's name finds an association only if the label or
// the types contain it too.
bool assoc_matches_text(list_item *item, const char *text) {
    return contains_nocase(as_assoc(item)->label, text) ||
           contains_nocase(as_assoc(item)->content_types, text);
}

bool ext_matches_text(list_item *item, const char *text) {
    return contains_nocase(as_ext(item)->extensions, text) ||
           contains_nocase(as_ext(item)->content_type, text);
}

// The field numbers must match the order in which assoc_edit_dialog fills the form. Checkboxes are
// missing here because the form gets pointers straight to the record's flags.
void store_association_texts(const list_edit_form *form, list_item *item) {
    association_entry *a = as_assoc(item);
    replace_text(&a->label, form->field_text[0]);
    replace_text(&a->content_types, form->field_text[1]);
    replace_text(&a->program, form->field_text[2]);
}

// Field 0 is the extension list and field 1 the type, as set up in ext_edit_dialog.
void store_extension_texts(const list_edit_form *form, list_item *item) {
    extension_entry *e = as_ext(item);
    replace_text(&e->extensions, form->field_text[0]);
    replace_text(&e->content_type, form->field_text[1]);
}

} // namespace

// The item is not linked yet: its zeroed next pointer is how assoc_list_delete recognises that.
// The empty texts are real allocations, so that they can be read as strings and freed like any
// other. The http and ftp flags stay 0.
list_item *assoc_list_new(void *) {
    auto *a = static_cast<association_entry *>(mem_calloc(sizeof(association_entry)));
    a->label = mem_strdup("");
    a->content_types = mem_strdup("");
    a->program = mem_strdup("");
    a->run_on_terminal = a->run_in_xwindow = a->block_terminal = a->ask_before_opening = 1;
    a->system_id = this_system_id;
    return item_of(a);
}

// An item that was never put in the list has a null next and skips the unlinking. The list head
// must not be passed, as it is a static object.
void assoc_list_delete(list_item *item) {
    association_entry *a = as_assoc(item);
    if (a->next) unlink_record(a);
    mem_free(a->label);
    mem_free(a->content_types);
    mem_free(a->program);
    mem_free(a);
}

// Copies the content but not the links, item_flags, depth or parent, so the destination keeps its
// place in the list. Source and destination must be different records, since replace_text frees
// the old text first.
void assoc_list_copy(list_item *source, list_item *destination) {
    association_entry *from = as_assoc(source), *to = as_assoc(destination);
    to->run_on_terminal = from->run_on_terminal;
    to->run_in_xwindow = from->run_in_xwindow;
    to->block_terminal = from->block_terminal;
    to->ask_before_opening = from->ask_before_opening;
    to->accepts_http = from->accepts_http;
    to->accepts_ftp = from->accepts_ftp;
    to->system_id = from->system_id;
    replace_text(&to->label, from->label);
    replace_text(&to->content_types, from->content_types);
    replace_text(&to->program, from->program);
}

char *assoc_list_text(terminal *term, list_item *item, int short_form) {
    // The head's texts are null, so it has to be handled before they are appended. The title is
    // duplicated so that the caller can free the result in either case.
    if (item == item_of(&association_list)) return mem_strdup(translate_text(text_associations, term));
    association_entry *a = as_assoc(item);
    char *text = str_new();
    int length = 0;
    // Marks a record of another system, which associations_for_type skips. A record of this system
    // with label PNG, type image/png and program view % reads "PNG: image/png -> view %", and its
    // short form stops after the type.
    if (a->system_id != this_system_id) str_append(&text, &length, "XX ");
    str_append(&text, &length, a->label);
    str_append(&text, &length, ": ");
    str_append(&text, &length, a->content_types);
    if (!short_form && *a->program) {
        str_append(&text, &length, " -> ");
        str_append(&text, &length, a->program);
    }
    char *shown = shown_text(term, text);
    mem_free(text);
    return shown;
}

list_item *assoc_list_find(list_item *start, const char *text, int direction) {
    return find_matching_item(item_of(&association_list), start, direction, assoc_matches_text, text);
}

// Texts are edited in the form's bounded copies and reach the record through
// store_association_texts, while the checkboxes point into the record, which must therefore
// outlive the form's use of them. run_on_terminal, run_in_xwindow and block_terminal are not
// offered and keep their values, 1 in a new item.
void assoc_edit_dialog(dialog_state *list_dialog, list_item *item, list_edit_completion completion,
                       void *completion_data, int is_new) {
    if (is_new != 0 && is_new != 1) internal_error("Unsupported dialog title.\n");
    association_entry *a = as_assoc(item);
    list_edit_form form = {};
    form.title = is_new ? text_add_association : text_edit_association;
    form.fields = 3;
    form.field_labels[0] = text_label;
    form.field_labels[1] = text_content_types_comma_separated;
    form.field_labels[2] = text_program_percent_is_replaced;
    copy_bounded(form.field_text[0], a->label, sizeof form.field_text[0]);
    copy_bounded(form.field_text[1], a->content_types, sizeof form.field_text[1]);
    copy_bounded(form.field_text[2], a->program, sizeof form.field_text[2]);
    form.checkboxes = 3;
    form.checkbox_labels[0] = text_ask_before_opening;
    form.checkbox_labels[1] = text_accepts_http_urls;
    form.checkbox_labels[2] = text_accepts_ftp_urls;
    form.checkbox_data[0] = &a->ask_before_opening;
    form.checkbox_data[1] = &a->accepts_http;
    form.checkbox_data[2] = &a->accepts_ftp;
    form.codepage = 0;
    form.apply = store_association_texts;
    open_list_edit_form(list_dialog, item, completion, completion_data, &form);
}

list_item *ext_list_new(void *) {
    auto *e = static_cast<extension_entry *>(mem_calloc(sizeof(extension_entry)));
    e->extensions = mem_strdup("");
    e->content_type = mem_strdup("");
    return item_of(e);
}

// As with associations, a null next marks an item that was never linked.
void ext_list_delete(list_item *item) {
    extension_entry *e = as_ext(item);
    if (e->next) unlink_record(e);
    mem_free(e->extensions);
    mem_free(e->content_type);
    mem_free(e);
}

void ext_list_copy(list_item *source, list_item *destination) {
    replace_text(&as_ext(destination)->extensions, as_ext(source)->extensions);
    replace_text(&as_ext(destination)->content_type, as_ext(source)->content_type);
}

// The head is answered first because its texts are null. The short-form argument is ignored, since
// the line has no optional part.
char *ext_list_text(terminal *term, list_item *item, int) {
    if (item == item_of(&extension_list)) return mem_strdup(translate_text(text_file_extensions, term));
    extension_entry *e = as_ext(item);
    char *text = str_new();
    int length = 0;
    str_append(&text, &length, e->extensions);
    str_append(&text, &length, ": ");
    str_append(&text, &length, e->content_type);
    char *shown = shown_text(term, text);
    mem_free(text);
    return shown;
}

list_item *ext_list_find(list_item *start, const char *text, int direction) {
    return find_matching_item(item_of(&extension_list), start, direction, ext_matches_text, text);
}

// The last argument is ignored: adding and editing a rule show the same title.
void ext_edit_dialog(dialog_state *list_dialog, list_item *item, list_edit_completion completion,
                     void *completion_data, int) {
    extension_entry *e = as_ext(item);
    list_edit_form form = {};
    form.title = text_extension_title;
    form.fields = 2;
    form.field_labels[0] = text_extensions_comma_separated;
    form.field_labels[1] = text_content_type;
    copy_bounded(form.field_text[0], e->extensions, sizeof form.field_text[0]);
    copy_bounded(form.field_text[1], e->content_type, sizeof form.field_text[1]);
    form.codepage = 0;
    form.apply = store_extension_texts;
    open_list_edit_form(list_dialog, item, completion, completion_data, &form);
}

// The callbacks of one spec must all handle the record type of its head, because they cast the
// bare list_item without a check.
list_editor_spec assoc_list_spec = {
    .kind = list_flat,
    .head = item_of(&association_list),
    .new_item = assoc_list_new,
    .edit_item = assoc_edit_dialog,
    .delete_item = assoc_list_delete,
    .copy_item = assoc_list_copy,
    .item_text = assoc_list_text,
    .find_item = assoc_list_find,
    .search_history = &assoc_search_history,
    .codepage = 0,
    .lines_shown = 15,
    .item_noun = text_association,
    .in_use_text = text_associations_are_already_in_use,
    .title = text_associations_manager,
    .delete_title = text_delete_association,
};

list_editor_spec ext_list_spec = {
    .kind = list_flat,
    .head = item_of(&extension_list),
    .new_item = ext_list_new,
    .edit_item = ext_edit_dialog,
    .delete_item = ext_list_delete,
    .copy_item = ext_list_copy,
    .item_text = ext_list_text,
    .find_item = ext_list_find,
    .search_history = &ext_search_history,
    .codepage = 0,
    .lines_shown = 15,
    .item_noun = text_extension,
    .in_use_text = text_extensions_are_already_in_use,
    .title = text_extensions_manager,
    .delete_title = text_delete_extension,
};

void open_assoc_manager(terminal *term, session *ses) {
    open_list_window(&assoc_list_spec, item_of(&association_list), term, ses);
}

void open_ext_manager(terminal *term, session *ses) {
    open_list_window(&ext_list_spec, item_of(&extension_list), term, ses);
}

// The program text lies inside the node, so one free per entry is enough. The head is static and
// is left pointing at itself, ready to be filled again.
static void free_program_list(program_entry *list) {
    while (list->next != list) {
        program_entry *p = list->next;
        unlink_record(p);
        mem_free(p);
    }
}

void free_type_lists() {
    // The indexes go first, as they point to the nodes about to be freed.
    drop_type_list_index();
    while (association_list.next != &association_list) assoc_list_delete(item_of(association_list.next));
    for (program_entry *list :
         {&mailto_programs, &telnet_programs, &tn3270_programs, &mms_programs, &magnet_programs})
        free_program_list(list);
    while (extension_list.next != &extension_list) ext_list_delete(item_of(extension_list.next));
    free_history_lines(&assoc_search_history);
    free_history_lines(&ext_search_history);
    // The window states pointed into the lists.
    for (list_editor_spec *spec : {&assoc_list_spec, &ext_list_spec}) {
        spec->cursor = spec->first_shown = nullptr;
        spec->cursor_line = 0;
    }
}

} // namespace norvo
