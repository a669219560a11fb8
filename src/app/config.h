// Configuration files (name-value lines, the readers and writers of each kind of value), the safe
// replacement of the program's own files, the configuration directory and the URL history file.
#pragma once

namespace norvo {

struct option_entry;
struct terminal;

// The configuration directory ending in '/', or null when none could be found or made.
extern char *config_directory;
extern int config_dir_is_new;

// The path of the system-wide file's directory (no trailing separator).
extern const char *system_config_directory;

// A video_driver entry: kept only to be written back.
struct driver_entry {
    driver_entry *next{};
    driver_entry *prev{};
    char *name{};
    char *parameter{};
    char mode[1024]{};
    int codepage{}; // -1 default
    int flag{};     // 0 or 1
    int set{};      // a file line set it
};
extern driver_entry driver_list;
driver_entry *find_or_add_driver_entry(const char *name);

// Tokens and quoting. read_config_token: skips blanks and tabs, then reads one token (quotes toggle
// quoting, a backslash makes the next byte literal) up to the end of the text; a new heap text, or
// null when nothing but blanks is left. The cursor moves past the token.
char *read_config_token(const char **cursor);
void append_quoted_value(char **text, int *length, const char *value);
// A strict decimal below the limit: digits only, the whole text; -1 otherwise.
int parse_small_decimal(const char *text, int limit);

// Readers.
const char *read_int_option(const option_entry *row, const char *text);
const char *read_codepage_option(const option_entry *row, const char *text);
const char *read_string_option(const option_entry *row, const char *text);
const char *read_ipv4_option(const option_entry *row, const char *text);
const char *read_ipv6_option(const option_entry *row, const char *text);
const char *read_double_option(const option_entry *row, const char *text);
const char *read_language_option(const option_entry *row, const char *text);
const char *read_terminal_option(const option_entry *row, const char *text);
const char *read_terminal2_option(const option_entry *row, const char *text);
const char *read_association_option(const option_entry *row, const char *text);
const char *read_extension_option(const option_entry *row, const char *text);
const char *read_program_option(const option_entry *row, const char *text);
const char *read_imageblock_option(const option_entry *row, const char *text);
const char *read_driver_option(const option_entry *row, const char *text);

// Writers.
void write_option_name(const option_entry *row, char **text, int *length);
void write_int_option(const option_entry *row, char **text, int *length);
void write_codepage_option(const option_entry *row, char **text, int *length);
void write_double_option(const option_entry *row, char **text, int *length);
void write_string_option(const option_entry *row, char **text, int *length);
void write_language_option(const option_entry *row, char **text, int *length);
void write_terminal_lines(const option_entry *row, char **text, int *length);
void write_association_lines(const option_entry *row, char **text, int *length);
void write_extension_lines(const option_entry *row, char **text, int *length);
void write_program_lines(const option_entry *row, char **text, int *length);
void write_imageblock_lines(const option_entry *row, char **text, int *length);
void write_driver_lines(const option_entry *row, char **text, int *length);

// Files.
// What read_whole_file reads at most; a larger file is refused as a whole.
constexpr long whole_file_limit = 64L << 20;
// The file's bytes (NUL bytes as blanks), or none. Only regular files are read (the null device reads
// as empty); a file that is missing gives none silently, any other failure (unreadable, not a regular
// file, larger than whole_file_limit) also prints a message naming the file to standard error. With
// error given, it is set to 0, ENOENT for a missing file, or the error number of the failure.
char *read_whole_file(const char *path, int *error = nullptr);
int remove_file_retry(const char *path);
int write_file_safely(const char *path, const char *text, int sync);

// Reads one file of directory + name (or directory + "." + name), applying every line; answers 1 when
// the file had errors. Messages go to standard error.
int apply_config_file(const char *directory, const char *name);
// Applies a text as if it were the file at path (the path only names it in messages).
int apply_config_text(const char *path, char *text);
void load_all_config_files();

// The file's text for one table, with its header line and CR LF line ends.
char *build_config_text(const option_entry *table);
int save_config_table(const char *directory, const char *name, const option_entry *table, terminal *term);
void save_main_config(terminal *term);
void save_html_config(terminal *term);

void setup_config_directory();
void read_history_file();
void write_history_file();
void free_option_data();

} // namespace norvo
