// HTTP cookies (the Netscape model with a public-suffix check on domains): the cookie list, the
// Set-Cookie reader, the Cookie request line and the file "cookies.txt" of persistent cookies in the
// configuration directory. The HTTP code hands fields in and asks for the line; start-up and shut-down
// read and write the file.
#pragma once

#include <cstdint>

namespace norvo {

struct cookie_record {
    cookie_record *next{};
    cookie_record *prev{};
    char *name{};
    char *value{}; // null when the Set-Cookie pair had no '='
    char *server{};
    char *path{};
    char *domain{}; // without a leading '.', ASCII (punycode) form
    std::int64_t created{};
    std::int64_t expires{}; // -1: a session cookie; compared unsigned, so -1 never expires
    int secure{};
    int from_file{};
};

// Sentinel head, newest first.
extern cookie_record cookie_list;

// Takes one Set-Cookie field value of an answer to the URL; nothing while cookies are disabled.
void parse_set_cookie(const char *value, const char *url);
// Appends the "Cookie: " line for the URL to the request text, or nothing. May free cookies that
// have grown too old.
void add_cookie_header(char **text, int *length, const char *url);
// Takes ownership of a filled record: replaces the cookies of the same name and domain, or only
// removes them when the record is a deletion.
void store_cookie(cookie_record *record);
void free_cookie_record(cookie_record *record);
// The number of cookies freed that were not too old.
int drop_all_cookies();

void read_cookie_file();
void write_cookie_file();
void delete_cookie_file();
// Drops every cookie and marks the store as no longer the file's (leaving or entering proxy-only
// mode): write_cookie_file then never replaces the saved cookies with it.
void forget_cookie_store();
// The reader of the file's text (changed in place) and the text the writer would write (a new
// string); the file functions add only the mode checks and the path.
void read_cookie_text(char *text);
char *make_cookie_file_text();

// Seconds, or -1 with a message on standard error.
std::int64_t parse_cookie_time(const char *text);
int cookie_domain_matches(const char *domain, const char *host);
int cookie_path_matches(const char *cookie_path, const char *url_path);
int cookie_too_old(const cookie_record *record, std::int64_t now);

// The largest time the file holds: its readers keep 32-bit unsigned numbers, and all ones would read
// back as the session marker.
constexpr std::int64_t cookie_file_time_limit = 4294967294;

// What the cookie file needs of the configuration code above it: the configuration directory (ending
// in '/', or null), the whole-file reader, the safe replacement, removal, and the token reader and
// quoting that the configuration files share. Registered at start-up; unset, there is no cookie file.
struct cookie_file_access {
    char *const *directory;
    char *(*read_whole_file)(const char *path, int *error);
    int (*write_file_safely)(const char *path, const char *text, int sync);
    int (*remove_file)(const char *path);
    char *(*read_token)(const char **cursor);
    void (*append_quoted)(char **text, int *length, const char *value);
};
void set_cookie_file_access(const cookie_file_access *access);

// Test seam: the calendar clock of the cookie code (none: the real clock).
void set_cookie_clock_hook(std::int64_t (*hook)());

} // namespace norvo
