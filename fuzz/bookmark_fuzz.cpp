// Fuzzes the bookmark file reader: the first byte chooses the file's code page, the rest is the file.
// Every node must hold no blanked control byte and sit one level below its parent; the tree written
// back must read into exactly the same text again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/codepages.h"
#include "core/memory.h"
#include "menus/bookmarks.h"

using namespace norvo;

namespace {

void check_tree() {
    for (list_item *p = bookmark_list.next; p != &bookmark_list; p = p->next) {
        auto *node = reinterpret_cast<bookmark_node *>(p);
        const int parent_depth = p->parent == &bookmark_list ? -1 : p->parent->depth;
        if (parent_depth != p->depth - 1 ||
            (p->parent != &bookmark_list && !(p->parent->flags & list_item_folder)))
            __builtin_trap();
        if ((p->flags & list_item_folder) && *node->url) __builtin_trap();
        for (const char *text : {node->title, node->url})
            for (const char *c = text; *c; ++c)
                if (*c == 1 || *c == 9 || *c == 10 || *c == 12 || *c == 13) __builtin_trap();
    }
}

// The file's text in the page, read the way the program reads it.
void read_text(const char *bytes, int page) {
    char *text = convert_between_codepages(page, utf8_codepage, bytes, nullptr);
    parse_bookmark_text(text, 0);
    mem_free(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (utf8_codepage <= 0) init_utf8_codepage_index();
    static const char *const pages[] = {"UTF-8", "ISO-8859-1", "us-ascii", "KOI8-R"};
    const int page = find_codepage_by_name(pages[size ? data[0] % 4 : 0]);
    char *bytes = mem_dupz(size ? data + 1 : data, size ? size - 1 : 0);
    // read_whole_file gives NUL bytes as blanks.
    for (std::size_t i = 0; i + 1 < size; ++i)
        if (!bytes[i]) bytes[i] = ' ';
    read_text(bytes, page);
    mem_free(bytes);
    check_tree();

    char *written = bookmark_file_text(page);
    free_bookmark_tree();
    read_text(written, page);
    check_tree();
    char *again = bookmark_file_text(page);
    if (std::strcmp(written, again)) __builtin_trap();
    mem_free(written);
    mem_free(again);
    free_bookmark_tree();
    return 0;
}
