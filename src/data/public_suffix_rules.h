// The built-in copy of the Public Suffix List, generated into public_suffix_rules.cpp by
// tools/make_public_suffix.py.
#pragma once

namespace norvo {

// Lower-case ASCII rules, "xn--" labels, sorted bytewise; wildcards keep their "*." prefix.
extern const char public_suffix_list_version[];
extern const char *const public_suffix_rules[];
extern const int public_suffix_rules_count;
// Exception rules without their '!'.
extern const char *const public_suffix_exceptions[];
extern const int public_suffix_exceptions_count;

} // namespace norvo
