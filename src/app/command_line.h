// The command line: options matched ignoring case against the option tables, one URL, the handlers of
// the option rows, and the usage text.
#pragma once

namespace norvo {

struct option_entry;

// Parses the arguments after the program name. Answers the URL argument, "" when there is none, or
// null after an error whose message is already on standard error. The answer points into the
// arguments (or to a static empty text).
const char *parse_command_line(int count, char **arguments);
// Sets the -g flag when a -driver or -mode text is given, and clears it in dump mode.
void resolve_graphics_flag();

// The usage text that -help prints, without its trailing newline.
const char *usage_text();

// Command-line handlers of the option rows.
const char *print_help_and_exit(const option_entry *row, char ***cursor, int *left);
const char *print_version_and_exit(const option_entry *row, char ***cursor, int *left);
const char *lookup_host_option(const option_entry *row, char ***cursor, int *left);
const char *set_flag_option(const option_entry *row, char ***cursor, int *left);
const char *clear_flag_option(const option_entry *row, char ***cursor, int *left);
const char *string_arg_option(const option_entry *row, char ***cursor, int *left);
const char *select_dump_mode(const option_entry *row, char ***cursor, int *left);
const char *feed_argument_to_reader(const option_entry *row, char ***cursor, int *left);
const char *proxy_option(const option_entry *row, char ***cursor, int *left);
const char *no_proxy_domains_option(const option_entry *row, char ***cursor, int *left);

} // namespace norvo
