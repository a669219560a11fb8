// Table layout. Stand-in until it exists: every TABLE is an ordinary element.
#include "html/table_layout.h"

namespace norvo {

int lay_out_table(const char *, const char *, const char *, const char **, format_part *) {
    return -1;
}

} // namespace norvo
