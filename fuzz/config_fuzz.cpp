// Fuzzes the readers of configuration lines: the first two bytes pick a row of the option tables
// that has a reader (numbers with their suffixes, quoted texts with escapes, code pages, addresses,
// terminal profiles, associations, extensions, protocol programs, block patterns), the rest is the
// line after the option's name; the row's writer then writes back what was read, and the token
// reader walks the same text. One row an input keeps a run short; the fuzzer reaches every row.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/config.h"
#include "app/options.h"
#include "console/terminal.h"
#include "core/memory.h"
#include "core/strings.h"
#include "net/block_list.h"
#include "net/programs.h"

using namespace norvo;

namespace {

const std::vector<const option_entry *> &rows_with_readers() {
    static const std::vector<const option_entry *> rows = [] {
        std::vector<const option_entry *> found;
        for (const option_entry *const *table = option_tables; *table; ++table)
            for (const option_entry *row = *table; row->present; ++row)
                if (row->reader) found.push_back(row);
        return found;
    }();
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    const auto &rows = rows_with_readers();
    const option_entry *row = rows[(data[0] | data[1] << 8) % rows.size()];
    char *text = mem_dupz(data + 2, size - 2);
    (void)row->reader(row, text);
    if (row->writer) {
        char *written = str_new();
        int length = 0;
        row->writer(row, &written, &length);
        mem_free(written);
    }
    const char *cursor = text;
    while (char *token = read_config_token(&cursor)) mem_free(token);
    mem_free(text);
    // The list lines add records and the readers set variables: start every input from the values at
    // program start and empty lists.
    reset_options_for_tests();
    release_terminal_profiles();
    free_type_lists();
    free_block_list();
    free_option_data();
    return 0;
}
