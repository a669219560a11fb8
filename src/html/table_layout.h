// Table layout. Stand-in until it exists: no table is laid out.
#pragma once

namespace norvo {

struct format_part;

// Lays out the TABLE whose content starts at html: 0 and *after set past the table, or -1 when the
// table is not laid out (the loop then treats TABLE as an ordinary element).
int lay_out_table(const char *attributes, const char *html, const char *end, const char **after,
                  format_part *part);

} // namespace norvo
