// Public-suffix rules: the built-in copy of the Public Suffix List (generated into src/data/ by
// tools/make_public_suffix.py), the cookie-domain check and the top-level-domain guess for typed text.
#pragma once

#include "data/public_suffix_rules.h"

namespace norvo {

int sorted_table_search(const char *const *table, int count, const char *name);
int suffix_rule_match(const char *const *table, int count, const char *name);
int cookie_domain_allowed(const char *host, const char *domain);
int looks_like_tld(const char *label);

} // namespace norvo
