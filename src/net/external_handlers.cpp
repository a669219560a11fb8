// mailto, telnet, tn3270, magnet and mms URLs handed to the user's programs. A URL is outside input
// and the command goes through the shell: every part of it is made shell-safe or quoted as one word,
// and a part that begins with '-' (which the program would read as an option) makes the URL bad.
#include "net/external_handlers.h"

#include <cstring>

#include "console/terminal.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "dialogs/message_box.h"
#include "net/programs.h"
#include "net/url.h"

namespace norvo {

// Turns a URL into a command line and runs it on the session's terminal. The session handlers find
// the terminal through the hook and pass it to the run_ functions, which pick the values out of
// the URL or take it whole. These all meet in run_external_program, which fills the configured
// command and starts it. Strings made on the way belong to the function that made them and are
// freed before it returns.
terminal *(*session_terminal_hook)(session *ses) = nullptr;
void (*external_command_hook)(terminal *term, const char *command) = nullptr;

namespace {

terminal *terminal_of(session *ses) {
    return ses && session_terminal_hook ? session_terminal_hook(ses) : nullptr;
}

void report_bad_url(terminal *term, const char *text) {
    message_box(term, nullptr, text_bad_url_syntax, 1, text, nullptr, nullptr, 1, text_cancel, nullptr, 3);
}

// A copy of the part made shell-safe, or null when it is missing, empty or begins with '-'.
char *safe_part(const char *bytes, int length) {
    // Null is the one failure sign for the callers, which report it as a bad URL; otherwise the
    // terminated copy is theirs to free with mem_free.
    if (!bytes || length <= 0 || bytes[0] == '-') return nullptr;
    char *part = mem_dupz(bytes, static_cast<std::size_t>(length));
    sanitize_for_shell(part);
    return part;
}

} // namespace

int run_external_program(terminal *term, program_entry *programs, const char *const *values, int count,
                         const char *protocol_name) {
    const char *program = get_prog(programs);
    // An empty command string means that no program is configured, and the box then names the
    // protocol.
    if (!*program) {
        message_box(term, nullptr, text_no_program, 1, text_no_program_specified_for, " ", protocol_name, ".",
                    nullptr, nullptr, 1, text_cancel, nullptr, 3);
        return -1;
    }
    char *command = substitute_program_values(program, values, count);
    if (!command) return -1;
    char *native = to_native_command(command);
    mem_free(command);
    // The hook replaces the start, and the result is 0 either way. The command is freed right
    // after the call, so a hook that wants to keep it has to copy it.
    if (external_command_hook)
        external_command_hook(term, native);
    else
        start_program_on_terminal(term, native, nullptr, 1);
    mem_free(native);
    return 0;
}

void run_mailto_url(terminal *term, const char *url) {
    url_parts parts;
    char *user = nullptr, *host = nullptr;
    if (!split_url(url, &parts)) {
        user = safe_part(parts.user, parts.user_length);
        host = safe_part(parts.host, parts.host_length);
    }
    // Both pointers start as null, so this one test covers a URL that doesn't split as well as a
    // missing or refused part. One of the two may still be set here, which is why they are freed
    // separately at the end.
    if (!user || !host) {
        report_bad_url(term, text_bad_mailto_url);
    } else {
        char *address = str_new();
        int length = 0;
        str_append(&address, &length, user);
        str_append_char(&address, &length, '@');
        str_append(&address, &length, host);
        const char *values[] = {address};
        run_external_program(term, &mailto_programs, values, 1, text_mail);
        mem_free(address);
    }
    if (user) mem_free(user);
    if (host) mem_free(host);
}

int check_telnet_url(terminal *term, const char *url, program_entry *programs, const char *protocol_name,
                     const char *error_text) {
    url_parts parts;
    char *host = nullptr, *port = nullptr;
    bool good = !split_url(url, &parts);
    if (good) host = safe_part(parts.host, parts.host_length);
    // The port is optional, but one that is present and refused by safe_part fails the URL;
    // dropping it would silently connect to the default port.
    if (good && parts.port) {
        port = safe_part(parts.port, parts.port_length);
        if (!port) good = false;
    }
    // A user name reaches no program, but one that would be an option marks a crafted URL.
    if (good && parts.user && parts.user_length > 0 && parts.user[0] == '-') good = false;
    // Stays -1 for a bad URL, the same result run_external_program gives when nothing ran.
    int result = -1;
    if (!good || !host) {
        report_bad_url(term, error_text);
    } else {
        const char *values[] = {host, port};
        // The count tells the substitution whether a port exists: 2 with host and port, 1 with the
        // host alone, so the null second entry is not counted as a value.
        result = run_external_program(term, programs, values, port ? 2 : 1, protocol_name);
    }
    if (host) mem_free(host);
    if (port) mem_free(port);
    return result;
}

void run_telnet_url(terminal *term, const char *url) {
    check_telnet_url(term, url, &telnet_programs, text_telnet, text_bad_telnet_url);
}

void run_tn3270_url(terminal *term, const char *url) {
    check_telnet_url(term, url, &tn3270_programs, text_tn3270, text_bad_tn3270_url);
}

void run_magnet_url(terminal *term, const char *url) {
    const char *values[] = {url};
    run_external_program(term, &magnet_programs, values, 1, text_magnet);
}

void run_mms_url(terminal *term, const char *url) {
    // The URL is passed on whole here, not split into parts that safe_part could clean, so one
    // with unacceptable characters is refused before any command is built.
    if (verify_url_chars(url)) {
        report_bad_url(term, text_mms_url_contains_inacceptable_characters);
        return;
    }
    const char *values[] = {url};
    run_external_program(term, &mms_programs, values, 1, text_mms);
}

void mailto_handler(session *ses, const char *url) {
    if (terminal *term = terminal_of(ses)) run_mailto_url(term, url);
}

void telnet_handler(session *ses, const char *url) {
    if (terminal *term = terminal_of(ses)) run_telnet_url(term, url);
}

void tn3270_handler(session *ses, const char *url) {
    if (terminal *term = terminal_of(ses)) run_tn3270_url(term, url);
}

void magnet_handler(session *ses, const char *url) {
    if (terminal *term = terminal_of(ses)) run_magnet_url(term, url);
}

void mms_handler(session *ses, const char *url) {
    if (terminal *term = terminal_of(ses)) run_mms_url(term, url);
}

} // namespace norvo
