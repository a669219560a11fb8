// Public-suffix rules: the built-in copy of the Public Suffix List (generated into src/data/ by
// tools/make_public_suffix.py), the cookie-domain check and the top-level-domain guess for typed text.
#pragma once

namespace norvo {

// Lower-case ASCII rules, "xn--" labels, sorted bytewise; wildcards keep their "*." prefix.
extern const char public_suffix_list_version[];
extern const char *const public_suffix_rules[];
extern const int public_suffix_rules_count;
// Exception rules without their '!'.
extern const char *const public_suffix_exceptions[];
extern const int public_suffix_exceptions_count;

int sorted_table_search(const char *const *table, int count, const char *name);
int suffix_rule_match(const char *const *table, int count, const char *name);
int cookie_domain_allowed(const char *host, const char *domain);
int looks_like_tld(const char *label);

} // namespace norvo
