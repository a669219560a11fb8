// The command line: each "-name" is matched ignoring case against the command-line names of the
// option rows (main table, then HTML table); a value is quoted and handed to the same reader that
// parses a configuration line, so both share one syntax. -help, -version and -lookup answer and exit.
#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "app/options.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "core/texts.h"
#include "net/dns.h"
#include "net/url.h"
#include "menus/option_dialogs.h"

namespace norvo {

namespace {

// Turns the program's arguments into option settings and one URL. parse_command_line takes the
// arguments one at a time, finds the table row for each word that starts with a dash and calls
// that row's handler. The handlers share a cursor and a count of arguments left, and one that
// takes a value must move both together. A null answer from a handler means success, and a text
// ends the parse with an error. Values meant for a row's reader are quoted first, after a check
// and conversion for proxies and domain lists. resolve_graphics_flag belongs after the parse,
// since it weighs several options against each other.
constexpr const char *usage_header = "norvo [options] URL\n"
                                     "\n"
                                     "Options are:\n"
                                     "\n";

// The option blocks; the default lines are written out here, not taken from the tables.
constexpr const char *usage_general_options = R"( -help
  Prints this help screen

 -version
  Prints the Norvo version number and exits.

 -lookup <hostname>
  Does name lookup, like command "host".

 -g
  Run in graphics mode.

 -no-g
  Run in text mode (overrides previous -g).

 -driver <driver name>
  Graphics driver to use.

 -mode <graphics mode>
  Graphics mode to use.

 -display <display>
  Display to use in graphics mode.

 -force-html
  Treat files with unknown type as html rather than text.

 -source <url>
  Write unformatted data stream to stdout.

 -dump <url>
  Write formatted document to stdout.

 -width <number>
  For dump, document width.
    (default: 80)

 -codepage <codepage>
  For dump, convert output to specified character set.
    (default: the terminal's character set)

 -anonymous
  Restrict Norvo so that it can run on an anonymous account.
  No local file browsing. No downloads. Executing viewers
  is allowed, but user can't add or modify entries in
  association table.

 -no-connect
  Runs Norvo as a separate instance - instance of Norvo will not
  connect to existing instance.

 -download-dir <path>
  Default download directory.
    (default: actual dir)

 -language <language>
  Set user interface language.

 -max-connections <max>
  Maximum number of concurrent connections.
    (default: 3)

 -max-connections-to-host <max>
  Maximum number of concurrent connections to a given host.
    (default: 2)

 -retries <retry>
  Number of retries.
    (default: 3)

 -receive-timeout <sec>
  Timeout on receive.
    (default: 120)

 -unrestartable-receive-timeout <sec>
  Timeout on non restartable connections.
    (default: 600)

 -timeout-when-trying-multiple-addresses <sec>
  Timeout when trying multiple addresses.
    (default: 3)

 -bind-address <ip address>
  Use a specific local IP address.

 -bind-address-ipv6 <ipv6 address>
  Use a specific local IPv6 address.

 -no-libevent
  Don't use libevent library.

 -no-openmp
  Don't use OpenMP.

 -async-dns <0>/<1>
  Asynchronous DNS resolver on(1)/off(0).
    (default: 1)

 -download-utime <0>/<1>
  Set time of downloaded files to last modification time reported by server.
    (default: 0)

 -format-cache-size <num>
  Number of formatted document pages cached.
    (default: 5)

 -memory-cache-size <bytes>
  Cache memory in bytes (k and M suffixes allowed).
    (default: 4M)

 -image-cache-size <bytes>
  Image cache in bytes (k and M suffixes allowed).
    (default: 1M)

 -font-cache-size <bytes>
  Font cache in bytes (k and M suffixes allowed).
    (default: 2M)

 -aggressive-cache <0>/<1>
  Always cache everything regardless of server's caching recommendations.
    (default: 1 (yes))

 -address-preference <0>/<1>/<2>/<3>/<4>
  0 - use system default
  1 - prefer IPv4
  2 - prefer IPv6
  3 - use only IPv4
  4 - use only IPv6
    (default: 0)

 -http-proxy <host:port>
  Host and port number of the HTTP proxy, or blank.
    (default: blank)

 -ftp-proxy <host:port>
  Host and port number of the FTP proxy, or blank.
    (default: blank)

 -https-proxy <host:port>
  Host and port number of the HTTPS proxy, or blank.
    (default: blank)

 -socks-proxy <user@host:port>
  Userid, host and port of Socks4a, or blank.
    (default: blank)

 -append-text-to-dns-lookups <text>
  Append text to dns lookups. It is useful for specifying fixed
  tor exit node.
    (default: blank)

 -no-proxy-domains <domain>,<domain>...
  List of domains for which the proxy shouldn't be used.
    (default: blank)

 -only-proxies <0>/<1>
  "1" causes that Norvo won't initiate any non-proxy connection.
  It is useful for anonymization with tor or similar networks.
    (default: 0)

 -ssl.certificates <0>/<1>/<2>
  0 - Accepts all certificates and weak ciphers
  1 - Warns on invalid certificates or weak ciphers
  2 - Rejects invalid certificates and weak ciphers
    (default: 1)

 -ssl.builtin-certificates <0>/<1>
  Use built-in certificates instead of system certificates.
    (default: 1)

 -ssl.client-cert-key <filename>
  Name of the PEM encoded file with the user private key
  for client certificate authentication.

 -ssl.client-cert-crt <filename>
  Name of the PEM encoded file with the user certificate
  for client certificate authentication.

 -ssl.client-cert-password <text>
  Password for the user private key.

 -http-bugs.http10 <0>/<1>
  "1" forces using only HTTP/1.0 protocol. (useful for buggy servers
  that claim to be HTTP/1.1 compliant but are not)
    (default: 0)

 -http-bugs.allow-blacklist <0>/<1>
  "1" defaults to using list of servers that have broken HTTP/1.1 support.
  When Norvo finds such server, it will retry the request with HTTP/1.0.
    (default: 1)

 -http-bugs.bug-no-accept-charset <0>/<1>
  Do not send Accept-Charset field of HTTP header. Because it is too long
  some servers will deny the request. Other servers will convert content
  to plain text when Accept-Charset field is sent.
    (default: 0)

 -http-bugs.no-compression <0>/<1>
  "1" causes that Norvo won't advertise HTTP compression support (but it
  will still accept compressed data).
    (default: 0)

 -http-bugs.retry-internal-errors <0>/<1>
  Retry on internal server errors (50x).
    (default: 0)

 -http.fake-firefox <0>/<1>
  Fake that Norvo is Mozilla Firefox.
    (default: 0)

 -http.do-not-track <0>/<1>
  Send do not track request.
    (default: 0)

 -http.referer <0>/<1>/<2>/<3>/<4>
  0 - do not send referer
  1 - send the requested URL as referer
  2 - send fake referer
  3 - send real referer
  4 - send real referer only to the same server
    (default: 4)

 -http.fake-referer <string>
  Fake referer value.

 -http.fake-user-agent <string>
  Fake user agent value.

 -http.extra-header <string>
  Extra string added to HTTP header.

 -ftp.anonymous-password <string>
  Password for anonymous ftp access.

 -ftp.use-passive <0>/<1>
  Use ftp PASV command to bypass firewalls.
    (default: 1)

 -ftp.use-eprt-epsv <0>/<1>
  Use EPRT and EPSV commands instead of PORT and PASV.
    (default: 0)

 -ftp.set-iptos <0>/<1>
  Set IP Type-of-service to high throughput on ftp connections.
    (default: 1)

 -smb.allow-hyperlinks-to-smb <0>/<1>
  Allow hyperlinks to SMB protocol.
  Disabling this improves security, because internet web
  pages may no longer exploit bugs in the smbclient program.
    (default: 0)

 -menu-font-size <size>
  Size of font in menu.
    (default: 16)

 -menu-background-color 0xRRGGBB
  Set menu background color in graphics mode, RRGGBB are hex.
    (default: 0xe0e0e0)

 -menu-foreground-color 0xRRGGBB
  Set menu foreground color in graphics mode.
    (default: 0x000000)

 -scroll-bar-area-color 0xRRGGBB
  Set color of scroll bar area.
    (default: 0xc0c0c0)

 -scroll-bar-bar-color 0xRRGGBB
  Set color of scroll bar.
    (default: 0x000000)

 -scroll-bar-frame-color 0xRRGGBB
  Set color of scroll bar frame.
    (default: 0x000000)

 -bookmarks-file <file>
  File to store bookmarks.
    (default: bookmark.htm in the configuration directory)

 -bookmarks-codepage <codepage>
  Character set of bookmarks file.
    (default: utf-8)

 -save-url-history <0>/<1>
  Save URL history on exit.
    (default: 1)

 -enable-cookies <0>/<1>
  Enable cookies.
    (default: 1)

 -save-cookies <0>/<1>
  Save cookies to file.
    (default: 1)

 -max-cookie-age <days>
  Maximum age of cookies in days.
  0 - no limit.
    (default: 0)

 -display-red-gamma <fp-value>
  Red gamma of display.
    (default: 2.2)

 -display-green-gamma <fp-value>
  Green gamma of display.
    (default: 2.2)

 -display-blue-gamma <fp-value>
  Blue gamma of display.
    (default: 2.2)

 -user-gamma <fp-value>
  Additional gamma.
    (default: 1)

 -bfu-aspect <fp-value>
  Display aspect ratio.
    (default: 1)

 -dither-letters <0>/<1>
  Do letter dithering.
    (default: 1)

 -dither-images <0>/<1>
  Do image dithering.
    (default: 1)

 -display-optimize <0>/<1>/<2>
  Optimize for CRT (0), LCD RGB (1), LCD BGR (2).
    (default: 0)

 -gamma-correction <0>/<1>/<2>
  Type of gamma correction:
  0 - 8-bit (fast).
  1 - 16-bit (slow).
  2 - automatically detect according to speed of FPU.
    (default: 2)

 -overwrite-instead-of-scroll <0>/<1>
  Overwrite the screen instead of scrolling it.
    (default: 1)
)";

// The raw text opens with a line break, which leaves a blank line after the general options, whose
// block ends in a single line break. usage_text adds no separators of its own, so each block has
// to bring its own spacing.
constexpr const char *usage_html_options = R"(
 -html-assume-codepage <codepage>
  If server didn't specify document character set, assume this.
    (default: ISO-8859-1)

 -html-hard-assume <0>/<1>
  Use always character set from "-html-assume-codepage" no matter
  what server sent.
    (default: 0)

 -html-tables <0>/<1>
  Render tables.
    (default: 1)

 -html-frames <0>/<1>
  Render frames.
    (default: 1)

 -html-break-long-lines <0>/<1>
  Break long lines in <pre> sections.
    (default: 0)

 -html-images <0>/<1>
  Display links to images without alt.
    (default: 0)

 -html-image-names <0>/<1>
  Display filename instead of alt in links to images.
    (default: 0)

 -html-display-images <0>/<1>
  Display images in graphics mode.
    (default: 1)

 -html-image-scale <percent>
  Scale images in graphics mode.
    (default: 100)

 -html-bare-image-autoscale <0>/<1>
  Autoscale images displayed on full screen.
    (default: 0)

 -html-numbered-links <0>/<1>
  Number links in text mode.
    (default: 0)

 -html-table-order <0>/<1>
  In text mode, walk through table by rows (0) or columns (1).
    (default: 0)

 -html-auto-refresh <0>/<1>
  Process refresh to other page (1), or display link to that page (0).
    (default: 0)

 -html-target-in-new-window <0>/<1>
  Allow opening new windows from HTML.
    (default: 0)

 -html-margin <number of spaces>
  Text margin.
    (default: 3)

 -html-user-font-size <size>
  Size of font on pages in graphics mode.
    (default: 20)

 -html-text-color <color 0-15>
  Text color in text mode.
    (default: 7)

 -html-link-color <color 0-15>
  Link color in text mode.
    (default: 3)

 -html-background-color <color 0-7>
  Background color in text mode.
    (default: 0)

 -html-ignore-document-color <0>/<1>
  Ignore colors specified in html document in text mode.
    (default: 0)

 -html-g-text-color 0xRRGGBB
  Text color in graphics mode.
    (default: 0x000000)

 -html-g-link-color 0xRRGGBB
  Link color in graphics mode.
    (default: 0x0000ff)

 -html-g-background-color 0xRRGGBB
  Background color in graphics mode.
    (default: 0xc0c0c0)

 -html-g-ignore-document-color <0>/<1>
  Ignore colors specified in html document in graphics mode.
    (default: 0)
)";

// Starts with a line break for the blank line above the heading, and ends with one so that the
// braille block can follow directly. The doubled backslash in the document source entry prints as
// one.
constexpr const char *usage_keys = "\n"
                                   "Keys:\n"
                                   "\tESC\t  display menu\n"
                                   "\t^C\t  quit\n"
                                   "\t^P, ^N\t  scroll up, down\n"
                                   "\t[, ]\t  scroll left, right\n"
                                   "\tup, down\t  select link\n"
                                   "\t-> or enter\t  follow link\n"
                                   "\t<-, z\t  go back\n"
                                   "\tg\t  go to url\n"
                                   "\tG\t  go to url based on current url\n"
                                   "\t^G\t  go to url based on current link\n"
                                   "\t^R\t  reload\n"
                                   "\t/\t  search\n"
                                   "\t?\t  search back\n"
                                   "\tn\t  find next\n"
                                   "\tN\t  find previous\n"
                                   "\t=\t  document info\n"
                                   "\t\\\t  document source\n"
                                   "\t|\t  HTTP header\n"
                                   "\t*\t  toggle displaying of image links\n"
                                   "\td\t  download\n"
                                   "\ts\t  bookmarks\n"
                                   "\tq\t  quit or close current window\n"
                                   "\t^X\t  cut to clipboard\n"
                                   "\t^B\t  copy to clipboard\n"
                                   "\t^V\t  paste from clipboard\n"
                                   "\t^K\t  cut line (in textarea) or text to the end (in field)\n"
                                   "\t^U\t  cut all text before cursor\n"
                                   "\t^W\t  autocomplete url\n"
                                   "\tAlt-1 .. Alt-9\t  switch virtual screens\n";

// The last block ends without a line break, because print_help_and_exit writes one after the whole
// text. A block added behind this one would have to begin with two line breaks to get a blank
// line.
constexpr const char *usage_braille_keys = "\n"
                                           "Keys for braille terminal:\n"
                                           "\tarrows\t  move the cursor\n"
                                           "\tenter\t  follow link\n"
                                           "\ta\t  cursor to status line\n"
                                           "\tw\t  cursor to title\n"
                                           "\t^Y\t  next link\n"
                                           "\t^T\t  previous link\n"
                                           "\ty\t  next word\n"
                                           "\tt\t  previous word\n"
                                           "\t^O\t  next form entry\n"
                                           "\t{\t  cursor to start of line\n"
                                           "\t}\t  cursor to end of line";

// The name arrives without its first dash, so "--help" is looked up as "-help", which has a row of
// its own. The null pointer ends the list of tables and a row with present 0 ends each table. Rows
// without a handler or a command-line name, such as those meant for configuration files alone, are
// passed over. When a name occurs twice, the earlier row wins.
const option_entry *find_command_row(const char *name) {
    for (const option_entry *const *table = option_tables; *table; ++table)
        for (const option_entry *row = *table; row->present; ++row)
            if (row->command && row->command_name && !compare_nocase(row->command_name, name)) return row;
    // Null makes parse_command_line report an unknown option. A lone "-" ends here too, since it
    // is looked up as an empty name and no row has one.
    return nullptr;
}

using field_check = int (*)(int codepage, char *output, const char *text);

// Quotes the value so that blanks and quote characters reach the reader as one token.
const char *feed_value_to_reader(const option_entry *row, const char *value, char ***cursor, int *left) {
    // A growing heap text that belongs to this function. It is needed just for the reader call and
    // is released on success and on failure alike.
    char *quoted = str_new();
    int length = 0;
    append_quoted_value(&quoted, &length, value);
    // The reader does the parsing and storing, and answers null when it accepted the value. The
    // row must therefore have a reader, so a row with only a handler must not be sent through
    // here.
    const char *message = row->reader(row, quoted);
    // The quoted text is gone before the message is handed on, so a reader's message must not
    // point into it.
    mem_free(quoted);
    // The value counts as consumed only after the reader took it. With "-retries 5 page" the
    // cursor stands on "5" and left is 2; afterwards it stands on "page" and left is 1. On an
    // error both stay put, which does no harm because the parse loop stops there.
    if (!message) {
        ++*cursor;
        --*left;
    }
    return message;
}

// Like feed_argument_to_reader, but the argument first passes a check that also rewrites it. The
// reader gets the converted text, so what is stored can differ from what was typed. The message is
// what the user sees when the check refuses the argument.
const char *checked_argument_to_reader(const option_entry *row, char ***cursor, int *left, field_check check,
                                       const char *message) {
    // Must come before the cursor is read, because with nothing left it stands one past the last
    // copied pointer.
    if (*left <= 0) return "Parameter expected";
    // The check is given no buffer size, so a function passed here must keep its output, ending
    // NUL included, within 1024 bytes.
    char converted[1024];
    // A nonzero answer means refusal. The argument is taken to be in the command line's character
    // set, which is why that set goes along with it.
    if (check(command_line_charset(), converted, **cursor)) return message;
    return feed_value_to_reader(row, converted, cursor, left);
}

} // namespace

// Joins the blocks on the first call and keeps the result for the rest of the run. Later calls
// give the same pointer, so callers must neither free nor change it.
const char *usage_text() {
    static char *text = nullptr;
    if (!text) {
        int length = 0;
        text = str_new();
        // The order of this list is the order on the screen. The blocks are appended as they are,
        // with nothing put between them.
        for (const char *piece :
             {usage_header, usage_general_options, usage_html_options, usage_keys, usage_braille_keys})
            str_append(&text, &length, piece);
    }
    return text;
}

// Serves the rows for -?, -h, -help and --help. It does not return, so arguments after it are not
// looked at, while options before it have already been applied and can have ended the parse with
// an error.
const char *print_help_and_exit(const option_entry *, char ***, int *) {
    std::fputs(usage_text(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::exit(0);
}

// Ends the program like the help handler does. The number is written out here, so a new release
// has to change this line.
const char *print_version_and_exit(const option_entry *, char ***, int *) {
    std::fputs("Norvo 2.22\n", stdout);
    std::fflush(stdout);
    std::exit(0);
}

// Accepts exactly one argument, and it must be the last. The option itself is already taken off
// when the handler runs, so "-lookup host" arrives with left at 1, while "-lookup host extra"
// arrives with 2 and is refused. After these two checks each path ends the program.
const char *lookup_host_option(const option_entry *, char ***cursor, int *left) {
    if (*left <= 0) return "Parameter expected";
    if (*left > 1) return "Too many parameters";
    const char *argument = **cursor;
    ++*cursor;
    --*left;
    // The typed name is in the terminal's character set, while the punycode step works on UTF-8,
    // so this conversion has to come first.
    char *utf8 = convert_between_codepages(command_line_charset(), utf8_codepage, argument, nullptr);
    char *host = punycode_host(utf8, static_cast<int>(std::strlen(utf8)), ".", 0);
    // A null answer from the punycode step is not treated as an error. The UTF-8 name itself is
    // looked up instead, as a copy, so that host can be freed in the same way in both cases.
    if (!host) host = mem_strdup(utf8);
    mem_free(utf8);
    address_list addresses;
    resolve_name_now(host, &addresses);
    mem_free(host);
    // Finding no address goes to standard error with exit status 1, so a script can tell it from a
    // successful lookup, which ends with 0.
    if (!addresses.count) {
        std::fputs("error: host not found\n", stderr);
        std::fflush(stderr);
        std::exit(1);
    }
    // Prints one address per line in the order of the list. An entry that yields no text is left
    // out without a message.
    for (int i = 0; i < addresses.count; ++i)
        if (const char *text = address_to_text(&addresses.entries[i])) std::printf("%s\n", text);
    std::fflush(stdout);
    std::exit(0);
}

// Takes no value and so leaves the cursor and the count alone. The variable must be an int,
// because the untyped pointer is written as one.
const char *set_flag_option(const option_entry *row, char ***, int *) {
    *static_cast<int *>(row->variable) = 1;
    return nullptr;
}

// The counterpart of set_flag_option. The later option wins, so "-g -no-g" leaves the flag at 0
// and "-no-g -g" leaves it at 1.
const char *clear_flag_option(const option_entry *row, char ***, int *) {
    *static_cast<int *>(row->variable) = 0;
    return nullptr;
}

// Copies the argument straight into the row's text, with no quoting, reader or character set
// conversion. The rows for -driver, -target, -mode and -display use it, and they have no reader.
const char *string_arg_option(const option_entry *row, char ***cursor, int *left) {
    if (*left <= 0) return "Parameter expected";
    // row->max is passed as the size of the destination, so a row has to state the real size of
    // its array.
    copy_bounded(static_cast<char *>(row->variable), **cursor, static_cast<std::size_t>(row->max));
    ++*cursor;
    --*left;
    return nullptr;
}

// The row's min field carries the mode instead of a lower bound: 1 for -dump and 2 for -source.
// The URL is not taken here, although the help shows it after the option; the parse loop picks it
// up as an ordinary argument.
const char *select_dump_mode(const option_entry *row, char ***, int *) {
    // Repeating the same option passes. After -dump the mode is 1, so a following -source with min
    // 2 is refused, and the same holds the other way round.
    if (dump_mode && dump_mode != row->min) return "Can't use both -dump and -source";
    dump_mode = row->min;
    // A dump also implies -no-connect, so it runs as its own instance.
    no_connect = 1;
    return nullptr;
}

// The handler of most rows that take a value. The argument is passed on as typed, and checking its
// range or form is left to the row's reader.
const char *feed_argument_to_reader(const option_entry *row, char ***cursor, int *left) {
    if (*left <= 0) return "Parameter expected";
    return feed_value_to_reader(row, **cursor, cursor, left);
}

// parse_proxy_field judges and converts the argument before read_string_option stores it. A
// configuration line goes to the reader directly, without this step.
const char *proxy_option(const option_entry *row, char ***cursor, int *left) {
    return checked_argument_to_reader(row, cursor, left, parse_proxy_field, "Invalid proxy");
}

// Takes the same path as a proxy, with convert_typed_text as the check, so the stored list is the
// converted one.
const char *no_proxy_domains_option(const option_entry *row, char ***cursor, int *left) {
    return checked_argument_to_reader(row, cursor, left, convert_typed_text, "Invalid list of domains");
}

const char *parse_command_line(int count, char **arguments) {
    // A negative count is treated as no arguments, which then answers "" like an empty command
    // line.
    if (count < 0) count = 0;
    // Tested before the allocation, where the count is multiplied by the size of a pointer.
    if (count >= 536870912) fatal_block_too_large();
    // Only the pointers are copied, not the texts. Handlers get the address of the cursor and work
    // on this copy, so the caller's array keeps its contents.
    char **copy = mem_alloc_array<char *>(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) copy[i] = arguments[i];
    char **cursor = copy;
    int left = count;
    const char *url = nullptr;
    const char *result = nullptr;
    bool failed = false;
    while (left > 0 && !failed) {
        // The cursor and the count move together here, so a handler finds the cursor on its first
        // value and left as the number of arguments behind the option.
        const char *argument = *cursor++;
        --left;
        // Whatever lacks a leading dash is the URL. An empty argument falls in this case too, and
        // then counts as the URL given.
        if (argument[0] != '-') {
            // Only one URL is accepted. A second one is reported with the same words as an unknown
            // option and ends the parse.
            if (url) {
                std::fprintf(stderr, "Unknown option %s\n", argument);
                failed = true;
            } else {
                url = argument;
            }
            continue;
        }
        const option_entry *row = find_command_row(argument + 1);
        if (!row) {
            std::fprintf(stderr, "Unknown option %s\n", argument);
            failed = true;
            continue;
        }
        // The handler may consume values, so cursor and left can have moved when it returns. What
        // earlier options stored is kept when a later one fails.
        if (const char *message = row->command(row, &cursor, &left)) {
            // An empty message still counts as a failure but prints nothing.
            if (*message) std::fprintf(stderr, "Error parsing option %s: %s\n", argument, message);
            failed = true;
        }
    }
    // The empty text keeps "no URL" apart from null, which stands for an error, so callers have to
    // test for null first.
    if (!failed) result = url ? url : "";
    std::fflush(stderr);
    // Freeing the copy leaves the answer valid, because url points to the argument's own text and
    // not into this array.
    mem_free(copy);
    return result;
}

// The order of the two tests sets the priority. "-no-g -driver x" ends with the flag at 1, since a
// driver text overrides -no-g, while "-driver x -dump page" first sets it to 1 and then back to 0.
void resolve_graphics_flag() {
    if (graphics_driver[0] || graphics_mode[0]) graphics_flag = 1;
    if (dump_mode) graphics_flag = 0;
}

} // namespace norvo
