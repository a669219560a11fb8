// Stand-ins until cookies exist: nothing is read, so nothing is written back.
#include "net/cookies.h"

namespace norvo {

void read_cookie_file() {}
void write_cookie_file() {}
void drop_all_cookies() {}
void add_cookie_header(char **, int *, const char *) {}
void parse_set_cookie(const char *, const char *) {}

} // namespace norvo
