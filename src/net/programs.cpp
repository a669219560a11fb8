// Associations, extension rules and protocol programs: the lists the configuration files fill and
// write back. Each list is circular with a sentinel head; new records go to the front.
#include "net/programs.h"

#include <cstring>

#include "core/hash_index.h"
#include "core/memory.h"
#include "core/strings.h"

namespace norvo {

association_entry association_list = {.next = &association_list, .prev = &association_list, .depth = -1};
extension_entry extension_list = {.next = &extension_list, .prev = &extension_list, .depth = -1};
program_entry mailto_programs = {.next = &mailto_programs, .prev = &mailto_programs};
program_entry telnet_programs = {.next = &telnet_programs, .prev = &telnet_programs};
program_entry tn3270_programs = {.next = &tn3270_programs, .prev = &tn3270_programs};
program_entry mms_programs = {.next = &mms_programs, .prev = &mms_programs};
program_entry magnet_programs = {.next = &magnet_programs, .prev = &magnet_programs};

template <typename T>
static void unlink_record(T *record) {
    record->prev->next = record->next;
    record->next->prev = record->prev;
}

template <typename T>
static void link_at_front(T *head, T *record) {
    record->next = head->next;
    record->prev = head;
    head->next->prev = record;
    head->next = record;
}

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
static hash_index association_index;
static hash_index extension_index;

static unsigned association_hash(const association_entry *a) {
    unsigned h = hash_text(a->label);
    h = hash_text(a->content_types, false, h);
    h = hash_text(a->program, false, h);
    return hash_number(a->system_id, h);
}

static unsigned extension_hash(const extension_entry *e) {
    return hash_text(e->content_type, false, hash_text(e->extensions));
}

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
    drop_type_list_index();
    type_lists_indexed = true;
    for (association_entry *a = association_list.next; a != &association_list; a = a->next)
        add_to_hash_index(&association_index, association_hash(a), a);
    for (extension_entry *e = extension_list.next; e != &extension_list; e = e->next)
        add_to_hash_index(&extension_index, extension_hash(e), e);
}

void drop_type_list_index() {
    type_lists_indexed = false;
    clear_hash_index(&association_index);
    clear_hash_index(&extension_index);
}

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

void store_association(const association_entry *record) {
    if (!*record->label || !*record->content_types || !*record->program) return;
    if (association_entry *a = find_association(record)) {
        unlink_record(a);
        link_at_front(&association_list, a);
        return;
    }
    auto *copy = static_cast<association_entry *>(mem_alloc(sizeof(association_entry)));
    *copy = *record;
    copy->item_flags = 0;
    copy->depth = 0;
    copy->parent = &association_list;
    copy->label = mem_strdup(record->label);
    copy->content_types = mem_strdup(record->content_types);
    copy->program = mem_strdup(record->program);
    link_at_front(&association_list, copy);
    if (type_lists_indexed) add_to_hash_index(&association_index, association_hash(copy), copy);
}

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

// Stand-in until the built-in extension rules exist.
void add_builtin_extensions() {}

static void free_program_list(program_entry *list) {
    while (list->next != list) {
        program_entry *p = list->next;
        unlink_record(p);
        mem_free(p);
    }
}

void free_type_lists() {
    drop_type_list_index();
    while (association_list.next != &association_list) {
        association_entry *a = association_list.next;
        unlink_record(a);
        mem_free(a->label);
        mem_free(a->content_types);
        mem_free(a->program);
        mem_free(a);
    }
    for (program_entry *list :
         {&mailto_programs, &telnet_programs, &tn3270_programs, &mms_programs, &magnet_programs})
        free_program_list(list);
    while (extension_list.next != &extension_list) {
        extension_entry *e = extension_list.next;
        unlink_record(e);
        mem_free(e->extensions);
        mem_free(e->content_type);
        mem_free(e);
    }
}

} // namespace norvo
