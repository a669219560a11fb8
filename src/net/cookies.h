// Cookies and the cookie file. Stand-ins until cookies exist.
#pragma once

namespace norvo {

void read_cookie_file();
void write_cookie_file();
void drop_all_cookies();

} // namespace norvo
