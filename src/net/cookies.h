// Cookies and the cookie file. Stand-ins until cookies exist.
#pragma once

namespace norvo {

void read_cookie_file();
void write_cookie_file();
void drop_all_cookies();
// Appends the "Cookie: " line for the URL to the request text. Stand-in: no cookies, no line.
void add_cookie_header(char **text, int *length, const char *url);
// Takes one Set-Cookie field value of an answer to the URL. Stand-in: ignored.
void parse_set_cookie(const char *value, const char *url);

} // namespace norvo
