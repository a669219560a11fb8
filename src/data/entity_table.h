// HTML character reference names with their code points, strictly sorted by the names' bytes
// (case-sensitive) so that lookups can use binary search. The data file is generated.
#pragma once

namespace norvo {

struct entity_row {
    const char *name;
    int code_point;
};

extern const entity_row entity_table[];
extern const int entity_count;

} // namespace norvo
