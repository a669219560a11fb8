// Unicode simple case mappings up to U+FFFF: pairs {from, to} sorted by their first member, one table
// upper to lower case and one lower to upper case. The data file is generated.
#pragma once

namespace norvo {

struct case_pair {
    unsigned short from;
    unsigned short to;
};

extern const case_pair upper_to_lower_table[];
extern const int upper_to_lower_count;
extern const case_pair lower_to_upper_table[];
extern const int lower_to_upper_count;

} // namespace norvo
