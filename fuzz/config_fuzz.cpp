// Fuzzes the readers of configuration lines: the input is the rest of a line after an option's name,
// handed to the reader of every row of both option tables (numbers with their suffixes, quoted texts
// with escapes, code pages, addresses, terminal profiles, associations, extensions, protocol programs,
// block patterns), then the files are written out again from what was read.
#include <cstddef>
#include <cstdint>

#include "app/config.h"
#include "app/options.h"
#include "console/terminal.h"
#include "core/memory.h"
#include "net/block_list.h"
#include "net/programs.h"

using namespace norvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    char *text = mem_dupz(data, size);
    for (const option_entry *const *table = option_tables; *table; ++table)
        for (const option_entry *row = *table; row->present; ++row)
            if (row->reader) (void)row->reader(row, text);
    const char *cursor = text;
    while (char *token = read_config_token(&cursor)) mem_free(token);
    mem_free(build_config_text(main_options));
    mem_free(build_config_text(html_options_table));
    mem_free(text);
    // The list lines add records; start every input from empty lists.
    release_terminal_profiles();
    free_type_lists();
    free_block_list();
    return 0;
}
