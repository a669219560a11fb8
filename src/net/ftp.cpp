// FTP client (RFC 959; EPSV and EPRT of RFC 2428; REST of RFC 3659). A request logs in (anonymous
// unless the URL names a user), then sends its commands one line at a time, each after the previous
// answer: TYPE, the data-channel command, CWD, REST and RETR or LIST. File bytes go to the memory
// cache at the start offset; listings of Unix, DOS and VMS servers become an HTML page. The
// control connection is kept for 600 s after every successful request.
//
// Callbacks: every step may end or requeue the connection (post_connection_state and what follows
// it free the net_connection); a step that goes on after calling out checks connection_exists.
#include "net/ftp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "net/cache.h"
#include "net/connect.h"
#include "net/keepalive.h"
#include "net/scheduler.h"
#include "net/states.h"
#include "net/url.h"

namespace norvo {

namespace {

// Size of the kept listing text and of the stack buffer for file bytes. It also bounds a listing
// line: ftp_list_to_html converts 16384 bytes without a line feed as one line, so the listing
// buffer cannot stay full.
constexpr int listing_buffer_size = 16384;
// What a browser that this one imitates sends as the anonymous password.
constexpr const char *imitated_browser_password = "mozilla@example.com";

// State of one request on the control connection, hung on protocol_state. It has to start zeroed:
// a null command_text means that no commands were built yet, name_column 0 that the listing format
// is unknown, end_state 0 that nothing has finished.
struct ftp_transfer {
    // Starts equal to command_count and drops by one per answered command. At 1 the answer to RETR
    // or LIST is the one awaited, and ftp_final_reply takes over.
    int pending_replies;
    int command_count;
    int passive;
    int extended;
    int listing;
    // REST was sent and not refused; a byte count in the server's next message is then not taken
    // as the size of the file.
    int rest_sent;
    // The session's working directory is the root, so "CWD /" can be left out. It survives the
    // request: ftp_finish_request hands it to the kept socket. For a listing it also says that
    // there is no parent to link to.
    int at_root;
    // The final reply and the end of the data can come in either order. Whichever comes second
    // finds the other's mark here and calls ftp_finish_request.
    int end_state; // 0 running, 1 final reply received, 2 data connection closed
    // In active mode data_socket is first the listener; while this is 0, ftp_read_data accepts a
    // connection instead of reading.
    int data_connected;
    // 0 while the listing format is unknown, -1 once a VMS entry was seen, otherwise the column
    // where the last detected name began.
    int name_column;
    // Bytes at the start of listing_bytes that belong to a line whose end has not arrived.
    int listing_length;
    unsigned char listing_bytes[listing_buffer_size];
    char *command_text; // lines not yet sent, each ending in CR LF
    char last_verb[5];  // the verb of the line last sent
    int page_started;
    int parent_written;      // the ".." entry of the listing has been written
    std::int64_t data_bytes; // bytes that came over the data connection in this request
};

// Matches the free_protocol_state hook, so it takes an untyped pointer. The unsent command lines
// belong to the state and go with it.
void free_ftp_transfer(void *state) {
    auto *t = static_cast<ftp_transfer *>(state);
    if (t->command_text) mem_free(t->command_text);
    mem_free(t);
}

ftp_transfer *transfer_of(net_connection *c) {
    return static_cast<ftp_transfer *>(c->protocol_state);
}

// Ends the request with this state. The connection may be gone afterwards, so callers return at
// once.
void fail_end(net_connection *c, int state) {
    post_connection_state(c, state);
    end_connection(c);
}

// Like fail_end, but the request goes back to the queue for another try; used for failures that
// may pass, such as a busy server or a broken socket.
void fail_retry(net_connection *c, int state) {
    post_connection_state(c, state);
    requeue_connection(c);
}

bool is_blank(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Value of a hexadecimal digit, or -1 for any other byte; decoded_ftp_path relies on the -1 to
// leave a stray "%" as it is.
int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The URL's data part up to the POST part, percent-decoded (decoded NUL bytes dropped).
char *decoded_ftp_path(const char *url) {
    const char *data = url_data_part(url);
    if (!data) data = "";
    std::size_t n = std::strcspn(data, "\001");
    char *path = str_new();
    int length = 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(data[i]);
        // Decodes only when two hexadecimal digits follow inside the path: "%41" gives 4 * 16 + 1
        // = 65, "A", while "%4" at the end or "%zz" stays literal.
        if (c == '%' && i + 2 < n && hex_digit(static_cast<unsigned char>(data[i + 1])) >= 0 &&
            hex_digit(static_cast<unsigned char>(data[i + 2])) >= 0) {
            c = static_cast<unsigned char>(hex_digit(static_cast<unsigned char>(data[i + 1])) * 16 +
                                           hex_digit(static_cast<unsigned char>(data[i + 2])));
            i += 2;
            if (!c) continue;
        }
        str_append_char(&path, &length, c);
    }
    return path;
}

void set_type_of_service(int fd) {
    // The setting is only a hint to the network, so a failure other than an interrupted call is
    // ignored.
    if (!ftp_set_iptos || fd == -1) return;
    int tos = IPTOS_THROUGHPUT;
    int r;
    do r = setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    while (r == -1 && errno == EINTR);
}

bool uses_socks(net_connection *c) {
    return c->socks_proxy && c->socks_proxy[0];
}

// Declared ahead because the steps name each other as completions: each one starts a read or a
// write and passes on the function that continues.
void ftp_send_user(net_connection *c, socket_inbuf *inbuf);
void ftp_send_pass(net_connection *c, socket_inbuf *inbuf);
void ftp_pass_reply(net_connection *c, socket_inbuf *inbuf);
void ftp_send_commands(net_connection *c);
void ftp_transfer_reply(net_connection *c, socket_inbuf *inbuf);
void ftp_final_reply(net_connection *c, socket_inbuf *inbuf);
void ftp_read_data(void *data);
void resume_data_reading(net_connection *c, int burst);

// The socket layer stops reading before it calls a completion: a step that waits for more of a
// reply arms the read again.
void read_more(net_connection *c, socket_inbuf *inbuf, read_completion completion) {
    start_socket_read(c, c->socket, inbuf, completion);
}

// Called when a write has gone out or the connection stands: the next reply is collected in a new
// buffer, and the completion parses it.
void read_control_with(net_connection *c, read_completion completion) {
    socket_inbuf *inbuf = new_socket_inbuf();
    start_socket_read(c, c->socket, inbuf, completion);
}

// An FTP server speaks first. Nothing is written until its greeting has been read, and
// ftp_send_user, despite its name, begins by reading that greeting.
void ftp_connected(net_connection *c) {
    post_connection_state(c, state_request_sent);
    read_control_with(c, ftp_send_user);
}

void ftp_user_sent(net_connection *c) {
    read_control_with(c, ftp_send_pass);
}

void ftp_pass_sent(net_connection *c) {
    read_control_with(c, ftp_pass_reply);
}

// Passive mode only: the data socket is an outgoing connection and can be read at once. In active
// mode accept_data_connection does the same work for the accepted socket.
void ftp_data_connected(net_connection *c) {
    set_type_of_service(c->data_socket);
    transfer_of(c)->data_connected = 1;
    set_handlers(c->data_socket, ftp_read_data, nullptr, c);
}

void ftp_command_sent(net_connection *c) {
    read_control_with(c, ftp_transfer_reply);
}

void write_line(net_connection *c, const char *verb, const char *argument, connect_continuation then) {
    char *line = str_new();
    int length = 0;
    str_append(&line, &length, verb);
    str_append(&line, &length, argument);
    str_append(&line, &length, "\r\n");
    queue_socket_write(c, c->socket, line, length, then);
    mem_free(line);
}

void ftp_send_user(net_connection *c, socket_inbuf *inbuf) {
    // Mode 0 skips preliminary replies, so a 120 greeting ("ready in a few minutes") is dropped
    // and the step waits for the 220 that follows.
    int code = read_ftp_reply(c, inbuf, 0);
    if (code == -1) return fail_end(c, state_bad_ftp_response);
    if (code == 0) return read_more(c, inbuf, ftp_send_user);
    if (code >= 400) return fail_retry(c, state_ftp_unavailable);
    char *user = url_user_copy(c->key);
    write_line(c, "USER ", user && *user ? user : "anonymous", ftp_user_sent);
    if (user) mem_free(user);
    post_connection_state(c, state_request_sent);
}

void ftp_send_pass(net_connection *c, socket_inbuf *inbuf) {
    int code = read_ftp_reply(c, inbuf, 0);
    if (code == -1) return fail_end(c, state_bad_ftp_response);
    if (code == 0) return read_more(c, inbuf, ftp_send_pass);
    // A refusal of the user name requeues the request; the same codes after PASS end it, in
    // ftp_pass_reply.
    if (code >= 530 && code <= 539) return fail_retry(c, state_bad_ftp_login);
    if (code >= 400) return fail_retry(c, state_ftp_unavailable);
    // A 2xx answer to USER means that the server wants no password; PASS is skipped and the
    // commands start at once.
    if (code >= 200 && code <= 299) {
        transfer_of(c)->at_root = 0;
        post_connection_state(c, state_getting_headers);
        ftp_send_commands(c);
        return;
    }
    char *password = url_password_copy(c->key);
    // The URL's password comes first. Without one, the imitated browser's address is sent when
    // only_proxies or fake_firefox is set, so that the configured anonymous password stays private
    // in those modes.
    const char *sent = password && *password          ? password
                       : only_proxies || fake_firefox ? imitated_browser_password
                                                      : ftp_anonymous_password;
    write_line(c, "PASS ", sent, ftp_pass_sent);
    if (password) mem_free(password);
    post_connection_state(c, state_logging_in);
}

void ftp_pass_reply(net_connection *c, socket_inbuf *inbuf) {
    int code = read_ftp_reply(c, inbuf, 0);
    if (code == -1) return fail_end(c, state_bad_ftp_response);
    if (code == 0) {
        read_more(c, inbuf, ftp_pass_reply);
        return post_connection_state(c, state_logging_in);
    }
    if (code >= 530 && code <= 539) return fail_end(c, state_bad_ftp_login);
    if (code >= 400) return fail_end(c, state_ftp_unavailable);
    // A login may land in a home directory, so the root is not assumed and "CWD /" will be sent.
    transfer_of(c)->at_root = 0;
    post_connection_state(c, state_getting_headers);
    ftp_send_commands(c);
}

// Each command line is added here so that the count matches the lines in the text;
// ftp_transfer_reply finds out from that count which command a reply belongs to.
void add_command(char **text, int *length, int *count, const char *verb, const char *argument) {
    str_append(text, length, verb);
    str_append(text, length, argument);
    str_append(text, length, "\r\n");
    ++*count;
}

// Appends the one command that sets up the data channel. Passive forms take no argument and ignore
// address and port; active forms announce the listener that ftp_send_commands has opened.
void add_data_channel_command(char **text, int *length, int *count, ftp_transfer *t,
                              const unsigned char address[4], const unsigned char port[2]) {
    if (t->passive) {
        add_command(text, length, count, t->extended ? "EPSV" : "PASV", "");
        return;
    }
    char argument[64];
    char *a = argument;
    int n = 0;
    char number[16];
    auto put = [&](const char *s) {
        std::size_t k = std::strlen(s);
        std::memcpy(a + n, s, k);
        n += static_cast<int>(k);
        a[n] = 0;
    };
    argument[0] = 0;
    if (t->extended) {
        put("|1|");
        for (int i = 0; i < 4; ++i) {
            format_unsigned(number, sizeof number, address[i]);
            put(number);
            put(i < 3 ? "." : "|");
        }
        format_unsigned(number, sizeof number, static_cast<unsigned>(port[0] << 8 | port[1]));
        put(number);
        put("|");
        add_command(text, length, count, "EPRT ", argument);
    } else {
        for (int i = 0; i < 4; ++i) {
            format_unsigned(number, sizeof number, address[i]);
            put(number);
            put(",");
        }
        format_unsigned(number, sizeof number, port[0]);
        put(number);
        put(",");
        format_unsigned(number, sizeof number, port[1]);
        put(number);
        add_command(text, length, count, "PORT ", argument);
    }
}

// Writes the first kept command line and drops it from the text.
void send_next_command(net_connection *c) {
    // Precondition: at least one line is left. It holds because the last line goes out when
    // pending_replies falls to 1, and from then on ftp_transfer_reply no longer comes back here.
    ftp_transfer *t = transfer_of(c);
    char *text = t->command_text;
    char *end = std::strstr(text, "\r\n");
    if (!end) internal_error("ftp command text without a line end");
    auto n = static_cast<int>(end - text) + 2;
    // The verb ends at the blank before an argument or at the CR of a bare command: "REST 500"
    // gives "REST", "LIST" gives "LIST". ftp_transfer_reply compares it to tell a refused REST
    // from a refused CWD.
    std::size_t verb = std::strcspn(text, " \r");
    if (verb > 4) verb = 4;
    std::memcpy(t->last_verb, text, verb);
    t->last_verb[verb] = 0;
    queue_socket_write(c, c->socket, text, n, ftp_command_sent);
    // Moves the remaining lines to the front together with the closing NUL, hence the + 1. After
    // the last command an empty string is left.
    std::memmove(text, text + n, std::strlen(text + n) + 1);
}

void ftp_send_commands(net_connection *c) {
    ftp_transfer *t = transfer_of(c);
    // The first call for a request builds all command lines and sends the first; each later call,
    // made after an answer, finds the text and sends the next line.
    if (t->command_text) {
        send_next_command(c);
        return;
    }
    set_first_answer_timeout(c);
    // Active mode needs the server to connect back to a listener here, which does not fit a
    // control connection that runs through a SOCKS proxy; passive mode is forced then.
    t->passive = ftp_use_passive || uses_socks(c);
    t->extended = ftp_use_eprt_epsv;
    unsigned char address[4] = {};
    unsigned char port[2] = {};
    if (!t->passive) {
        // A failure has been posted and the request requeued.
        if (open_data_listener(c, c->socket, &c->data_socket, address, port)) return;
        set_type_of_service(c->data_socket);
    }
    char *path = decoded_ftp_path(c->key);
    // Leading slashes are dropped because the path is used relative to the root, which "CWD /" or
    // a kept session at the root provides.
    const char *p = path;
    while (*p == '/') ++p;
    std::size_t n = std::strlen(p);
    char *text = str_new();
    int length = 0;
    int count = 0;
    // An empty path or one ending in "/" is a directory. For "/pub/docs/" on a new passive session
    // the lines are TYPE A, PASV (or EPSV), CWD /, CWD pub/docs, LIST; for a file they end in
    // RETR.
    if (!n || p[n - 1] == '/') {
        t->listing = 1;
        add_command(&text, &length, &count, "TYPE A", "");
        // Must stay the second command: ftp_transfer_reply treats the reply with index 1 as the
        // one that sets up the data channel.
        add_data_channel_command(&text, &length, &count, t, address, port);
        if (!t->at_root) add_command(&text, &length, &count, "CWD /", "");
        // Records where the session will stand once the commands have succeeded. A refused CWD
        // ends the request, so a wrong value does not reach a kept socket.
        t->at_root = 1;
        if (n) {
            // n - 1 leaves out the closing slash: "pub/docs/" is sent as "pub/docs".
            char *directory = mem_dupz(p, n - 1);
            add_command(&text, &length, &count, "CWD ", directory);
            mem_free(directory);
            t->at_root = 0;
        }
        add_command(&text, &length, &count, "LIST", "");
        // A listing page is built anew from the first line, so an offset left from an earlier try
        // must not be used.
        c->start_offset = 0;
    } else {
        add_command(&text, &length, &count, "TYPE I", "");
        add_data_channel_command(&text, &length, &count, t, address, port);
        if (!t->at_root) add_command(&text, &length, &count, "CWD /", "");
        t->at_root = 1;
        // Resumes only when bytes are already there and the cache mode is at most 1; otherwise the
        // file is fetched from byte 0. If the server refuses REST, ftp_transfer_reply sets the
        // offset back.
        if (c->start_offset && c->cache_mode <= 1) {
            char number[24];
            format_unsigned(number, sizeof number, static_cast<unsigned long long>(c->start_offset));
            add_command(&text, &length, &count, "REST ", number);
            t->rest_sent = 1;
        } else {
            c->start_offset = 0;
        }
        // RETR gets the whole path instead of a CWD into its directory. The session stays at the
        // root, and the next request on it can skip "CWD /".
        add_command(&text, &length, &count, "RETR ", p);
    }
    mem_free(path);
    t->command_text = text;
    t->command_count = count;
    t->pending_replies = count;
    send_next_command(c);
}

// Searches the whole line, not just its start: "150 Opening data connection for a.txt (12345
// bytes)" gives 12345. The value is written only on success.
bool starts_with_byte_count(const unsigned char *line, int n, long long *value) {
    // "(" digits, blanks, then "byte" ignoring case.
    for (int i = 0; i < n; ++i) {
        if (line[i] != '(') continue;
        int j = i + 1;
        long long v = 0;
        int digits = 0;
        while (j < n && is_digit(line[j])) {
            // Further digits are passed over once v has reached 2^40, which keeps the
            // multiplication far from overflow however long the number is.
            if (v < (1LL << 40)) v = v * 10 + (line[j] - '0');
            ++j;
            ++digits;
        }
        // A parenthesis without a number, as in "(ASCII)" or one inside a file name, does not end
        // the search; a later one may match.
        if (!digits) continue;
        while (j < n && line[j] == ' ') ++j;
        if (j + 4 <= n && !differs_nocase_n(reinterpret_cast<const char *>(line + j), "byte", 4)) {
            *value = v;
            return true;
        }
    }
    return false;
}

void ftp_transfer_reply(net_connection *c, socket_inbuf *inbuf) {
    ftp_transfer *t = transfer_of(c);
    if (t->pending_replies > 1) {
        // Position of the answered command in the list. With 5 commands, 5 pending replies give
        // index 0 (TYPE), 4 give index 1 (the data channel), 3 give index 2 (the first CWD, if
        // sent).
        int index = t->command_count - t->pending_replies;
        int data_port = -1;
        // The port has to be read out before read_ftp_reply removes the reply from the buffer. An
        // incomplete reply leaves data_port at -1, but then code is 0 as well and the step runs
        // again with more bytes.
        if (index == 1 && t->passive) {
            int reply_length = 0;
            int peeked = parse_ftp_reply(inbuf_bytes(inbuf), inbuf->length, &reply_length);
            if (peeked > 0) data_port = ftp_passive_port(inbuf_bytes(inbuf), reply_length, t->extended);
        }
        int code = read_ftp_reply(c, inbuf, 0);
        if (code == -1) return fail_end(c, state_bad_ftp_response);
        if (code == 0) {
            read_more(c, inbuf, ftp_transfer_reply);
            return post_connection_state(c, state_getting_headers);
        }
        t->pending_replies--;
        if (index == 1) {
            // The answer to TYPE, index 0, is not examined; from the data-channel command on, a
            // refusal matters.
            if (code >= 400) return fail_end(c, state_ftp_port_failed);
            if (t->passive) {
                if (data_port <= 0) return fail_retry(c, state_bad_ftp_response);
                // start_connecting may fail at once and free the connection. The id is copied
                // first, because connection_exists has to be asked without touching c.
                std::uint64_t id = c->id;
                start_connecting(c, data_port, &c->data_socket, ftp_data_connected);
                if (!connection_exists(c, id)) return;
            }
        } else if (index >= 2 && code >= 400) {
            // From index 2 on, the commands answered here are CWD and REST. A refused CWD means
            // that the directory does not exist or cannot be entered; REST is the one that the
            // request can do without.
            if (std::strcmp(t->last_verb, "REST")) return fail_end(c, state_file_not_found);
            // The server cannot resume: fetch the file from its start.
            c->start_offset = 0;
            t->rest_sent = 0;
        }
        ftp_send_commands(c);
        return;
    }
    // Mode 2 only looks at the reply and leaves it in the buffer, so that ftp_final_reply can read
    // it again along with anything behind it.
    int code = read_ftp_reply(c, inbuf, 2);
    if (code == -1) return fail_end(c, state_bad_ftp_response);
    if (code == 0) {
        read_more(c, inbuf, ftp_transfer_reply);
        return post_connection_state(c, state_getting_headers);
    }
    if (code < 200) {
        // Only the first line of the preliminary reply is searched for the size.
        const unsigned char *line = inbuf_bytes(inbuf);
        int n = 0;
        while (n < inbuf->length && line[n] != '\n') ++n;
        long long size = 0;
        // After REST the number may stand for the remaining bytes instead of the whole file, so it
        // is not taken as the expected length.
        if (!t->rest_sent && starts_with_byte_count(line, n, &size) && size > 0) c->expected_length = size;
    }
    // In active mode the listener is watched from here on, once the server has answered RETR or
    // LIST. In passive mode ftp_data_connected installs the handler.
    if (!t->passive) set_handlers(c->data_socket, ftp_read_data, nullptr, c);
    // The control connection may close after the final reply; that is not an error then.
    inbuf->end_of_stream = eof_allowed;
    ftp_final_reply(c, inbuf);
}

// Runs when both the final reply and the end of the data are in. It marks the object complete and
// either keeps the control socket for a later request or ends the connection.
void ftp_finish_request(net_connection *c) {
    if (!c->object) {
        if (attach_connection_object(c)) return fail_end(c, state_out_of_memory);
        c->object->lock_count--;
    }
    // Cuts the object at the last byte received, so that a longer earlier copy leaves no tail
    // behind.
    truncate_object(c->object, c->start_offset, 0);
    c->object->incomplete = 0;
    // Copied before the state is posted, because posting may free the connection and the transfer
    // state with it.
    int at_root = transfer_of(c)->at_root;
    std::uint64_t id = c->id;
    post_connection_state(c, state_ok);
    if (!connection_exists(c, id)) return;
    // ftp_final_reply has closed the control socket when the server hung up along with its last
    // reply; there is nothing to keep then.
    if (c->socket == -1) {
        end_connection(c);
        return;
    }
    keep_socket_alive(c, ftp_keepalive_timeout_ms, at_root);
}

// Looks at the URL as written, before any POST part. It keeps the redirect in ftp_final_reply from
// repeating: the target ends in "/" and is not redirected again.
bool url_ends_in_slash(const char *url) {
    std::size_t n = std::strcspn(url, "\001");
    return n && url[n - 1] == '/';
}

// Servers answer RETR on a directory with different codes. A missing file can give the same 550:
// "/a" is then redirected to "/a/", where the refused CWD reports that the file was not found.
bool is_directory_refusal(int code) {
    return code == 450 || code == 425 || code == 550 || code == 500 || code == 501;
}

void ftp_final_reply(net_connection *c, socket_inbuf *inbuf) {
    ftp_transfer *t = transfer_of(c);
    // Taken before the buffer is parsed, because a final reply may arrive together with the end of
    // the stream and must still be used.
    bool closed = inbuf->end_of_stream == eof_reached;
    int code = read_ftp_reply(c, inbuf, 0);
    if (code == -1) return fail_end(c, state_bad_ftp_response);
    if (code == 0) {
        if (closed) {
            // The server closed the control connection: after the final reply that only means the
            // connection cannot be kept; before it, the request failed.
            if (t->end_state != 1) return fail_retry(c, state_socket_read_error);
            close_handle(&c->socket);
            return;
        }
        read_more(c, inbuf, ftp_final_reply);
        // Data may already be flowing while the final reply is awaited; the transferring state
        // must not be set back to an earlier one.
        if (c->state != state_transferring) post_connection_state(c, state_getting_headers);
        return;
    }
    if (code >= 400) {
        if (is_directory_refusal(code) && !url_ends_in_slash(c->key)) {
            // RETR named a directory: go to the URL with "/".
            if (!c->object) {
                if (attach_connection_object(c)) return fail_end(c, state_out_of_memory);
                c->object->lock_count--;
            }
            std::size_t n = std::strcspn(c->key, "\001");
            // Two extra bytes: the added slash and the closing NUL. A POST part of the URL is left
            // out.
            char *target = static_cast<char *>(mem_alloc(checked_sum_size(n, 2)));
            std::memcpy(target, c->key, n);
            target[n] = '/';
            target[n + 1] = 0;
            if (c->object->redirect_url) mem_free(c->object->redirect_url);
            c->object->redirect_url = target;
            c->object->incomplete = 0;
            return fail_end(c, state_ok);
        }
        return fail_end(c, state_ftp_file_error);
    }
    // If the data connection has already closed (2), this reply completes the request. Otherwise
    // the mark 1 tells ftp_read_data to finish when the data ends.
    int previous = t->end_state;
    t->end_state = 1;
    if (closed) close_handle(&c->socket);
    if (previous == 2) ftp_finish_request(c);
}

// Stores the page head of a listing before its first line.
int start_listing_page(net_connection *c, ftp_transfer *t) {
    cached_object *o = c->object;
    if (o->head) mem_free(o->head);
    o->head = mem_strdup("\r\nContent-Type: text/html\r\n");
    const char *data = url_data_part(c->key);
    if (!data) data = "";
    auto n = static_cast<int>(std::strcspn(data, "\001"));
    char *page = str_new();
    int length = 0;
    str_append(&page, &length, "<html><head><title>/");
    add_escaped_to_str(&page, &length, data, n, escape_decode_html_text);
    str_append(&page, &length, "</title></head><body><h2>Directory /");
    add_escaped_to_str(&page, &length, data, n, escape_decode_html_text);
    str_append(&page, &length, "</h2><pre>");
    int stored = store_cache_chunk(o, c->start_offset, reinterpret_cast<unsigned char *>(page), length);
    mem_free(page);
    if (stored < 0) return stored;
    if (stored == 1) c->tries = 0;
    // The listing lines are stored from here on; ftp_list_to_html advances the same offset.
    c->start_offset += length;
    t->page_started = 1;
    return 0;
}

void accept_data_connection(net_connection *c) {
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    int fd = accept_connection(c->data_socket, reinterpret_cast<sockaddr *>(&peer), &peer_length);
    if (fd == -1) {
        // No connection is waiting, or the peer gave up before it was accepted. The listener stays
        // and its handler will be called again.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return;
        return fail_retry(c, state_from_errno(errno));
    }
    // Only the server of the control connection may connect: anyone else could hand us a file.
    sockaddr_in server{};
    socklen_t server_length = sizeof server;
    // If the control connection's peer cannot be determined, the connection is turned away too.
    // The listener stays open in either case, so the server can still connect.
    if (getpeername(c->socket, reinterpret_cast<sockaddr *>(&server), &server_length) ||
        peer.sin_family != AF_INET || server.sin_family != AF_INET ||
        std::memcmp(&peer.sin_addr, &server.sin_addr, sizeof peer.sin_addr)) {
        close(fd);
        return;
    }
    // ftp_read_data runs from the event loop and expects EAGAIN when nothing is there; a blocking
    // socket would stall the whole program.
    set_nonblocking(fd);
    // The listener is closed before its field takes the accepted socket; one connection is enough
    // for a transfer.
    close_handle(&c->data_socket);
    c->data_socket = fd;
    transfer_of(c)->data_connected = 1;
    set_handlers(fd, ftp_read_data, nullptr, c);
}

// Both sockets stop until detach_connection calls resume_data_reading: the final reply waits in
// the control socket meanwhile, and no receive time-out runs.
void pause_data_reading(net_connection *c) {
    pause_connection_reading(c);
    set_handlers(c->data_socket, nullptr, nullptr, nullptr);
    c->resume_reading = resume_data_reading;
}

void resume_data_reading(net_connection *c, int burst) {
    ftp_transfer *t = transfer_of(c);
    // After the final reply the control socket is no longer read, so only the data side is started
    // again. Before it, both sides continue.
    if (t->end_state != 1) resume_socket_read(c, burst);
    if (c->data_socket != -1) set_handlers(c->data_socket, ftp_read_data, nullptr, c);
}

// Handler of the data socket, with one read per call. File bytes go straight to the cache, listing
// bytes through the line converter. The end of the data finishes the request or leaves that to
// ftp_final_reply.
void ftp_read_data(void *data) {
    auto *c = static_cast<net_connection *>(data);
    ftp_transfer *t = transfer_of(c);
    set_connection_timeout(c);
    if (!t->data_connected) return accept_data_connection(c);
    if (!c->object) {
        if (attach_connection_object(c)) return fail_end(c, state_out_of_memory);
        c->object->lock_count--;
    }
    if (t->listing && !t->page_started) {
        int stored = start_listing_page(c, t);
        if (stored < 0) return fail_end(c, stored);
    }
    unsigned char file_buffer[listing_buffer_size];
    // New listing bytes go behind the unfinished line kept from the last call.
    unsigned char *into = t->listing ? t->listing_bytes + t->listing_length : file_buffer;
    // Must not be 0, because read would then return 0 and look like the end of the data.
    // ftp_list_to_html ensures this by consuming a full buffer even without a line feed.
    int room = t->listing ? listing_buffer_size - t->listing_length : listing_buffer_size;
    ssize_t r;
    do r = read(c->data_socket, into, static_cast<std::size_t>(room));
    while (r == -1 && errno == EINTR);
    if (r == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (r < 0) {
        // Saved because the calls below may change errno.
        int error = errno;
        // A file transfer that breaks before its first byte is taken as closed without data. The
        // server's final reply then decides, for example a 550 that leads to the directory
        // redirect.
        if (!t->end_state && !t->listing && !t->data_bytes) {
            close_handle(&c->data_socket);
            t->end_state = 2;
            return;
        }
        return fail_retry(c, state_from_errno(error));
    }
    if (r > 0) {
        t->data_bytes += r;
        c->received_bytes += r;
        if (t->listing) {
            t->listing_length += static_cast<int>(r);
            // The 0 for final keeps an incomplete last line back. With "a\r\nb" in the buffer, 3
            // bytes are used and "b" moves to the front for the next read.
            int used = ftp_list_to_html(c->object, &c->start_offset, &t->name_column, t->listing_bytes,
                                        t->listing_length, 0, t->at_root, &c->tries, &t->parent_written);
            if (used < 0) return fail_end(c, used);
            std::memmove(t->listing_bytes, t->listing_bytes + used,
                         static_cast<std::size_t>(t->listing_length - used));
            t->listing_length -= used;
        } else {
            // Written as a subtraction so that the test itself cannot overflow.
            if (c->start_offset > INT64_MAX / 2 - r) return fail_end(c, state_too_large_file);
            int stored = store_cache_chunk(c->object, c->start_offset, file_buffer, static_cast<int>(r));
            if (stored < 0) return fail_end(c, stored);
            if (stored == 1) c->tries = 0;
            c->start_offset += r;
        }
        // A consumer that takes the bytes as they come (-source) is far behind: wait for it. The
        // state change below lets it take them, and may end the connection.
        if (read_allowance(c) <= 0) pause_data_reading(c);
        // Last step on purpose: the connection may not exist any more when this returns.
        post_connection_state(c, state_transferring);
        return;
    }
    // The end of the data. A last line without a line feed is converted now, with final set to 1.
    if (t->listing) {
        int used = ftp_list_to_html(c->object, &c->start_offset, &t->name_column, t->listing_bytes,
                                    t->listing_length, 1, t->at_root, &c->tries, &t->parent_written);
        if (used < 0) return fail_end(c, used);
        t->listing_length = 0;
    }
    close_handle(&c->data_socket);
    // Counterpart of ftp_final_reply: the second of the two events finishes the request, the first
    // only leaves its mark.
    if (t->end_state == 1) return ftp_finish_request(c);
    t->end_state = 2;
}

// ---- Listing lines ----

struct line_view {
    const unsigned char *bytes;
    int length;
};

// Index of the first match at or after from, or -1. The loop bound keeps each comparison inside
// the line.
int find_text(line_view line, int from, const char *text, bool ignore_case) {
    auto n = static_cast<int>(std::strlen(text));
    for (int i = from; i + n <= line.length; ++i) {
        const char *at = reinterpret_cast<const char *>(line.bytes + i);
        if (ignore_case ? !differs_nocase_n(at, text, static_cast<std::size_t>(n))
                        : !std::memcmp(at, text, static_cast<std::size_t>(n)))
            return i;
    }
    return -1;
}

// False outside the line, so callers can step backwards past column 0 without a check of their
// own.
bool blank_at(line_view line, int i) {
    return i >= 0 && i < line.length && is_blank(line.bytes[i]);
}

bool digit_at(line_view line, int i) {
    return i >= 0 && i < line.length && is_digit(line.bytes[i]);
}

// A year ends at p: " 19xx" or " 20xx" before p, preceded by a day after a month name or ':'.
bool year_ends_at(line_view line, int p) {
    // p is the blank right after the year, so the year takes p - 4 to p - 1 and the blank before
    // it is at p - 5.
    if (p < 5 || !blank_at(line, p - 5)) return false;
    const unsigned char *y = line.bytes + p - 4;
    if (!((y[0] == '1' && y[1] == '9') || (y[0] == '2' && y[1] == '0')) || !is_digit(y[2]) || !is_digit(y[3]))
        return false;
    // ls pads the year to five columns: "Jan 15  2019".
    int d = p - 6;
    while (blank_at(line, d)) --d;
    // In "Jan 15  2019 a.txt" p is 12 and d has moved from 6 over the blanks to 5, the last digit
    // of the day. One more digit and the blank are stepped over, and the "n" of the month confirms
    // the date.
    if (!digit_at(line, d)) return false;
    --d;
    if (digit_at(line, d)) --d;
    // Accepts a time with seconds before the year, as in "12:34:56 2019", where the two digits
    // stepped over are the seconds.
    if (d >= 0 && line.bytes[d] == ':') return true;
    if (!blank_at(line, d)) return false;
    while (blank_at(line, d)) --d;
    return d >= 0 && is_letter(line.bytes[d]);
}

// A time of day ends at p: " hh:mm" (the first digit 0-2 or a blank).
bool time_ends_at(line_view line, int p) {
    if (p < 6) return false;
    const unsigned char *s = line.bytes + p - 6;
    // The hour may be padded with a blank instead of a zero: both " 09:05" and "  9:05" match.
    return is_blank(s[0]) && ((s[1] >= '0' && s[1] <= '2') || is_blank(s[1])) && is_digit(s[2]) &&
           s[3] == ':' && s[4] >= '0' && s[4] <= '5' && is_digit(s[5]);
}

// Finds the name behind the date of a Unix line: in "-rw-r--r-- 1 ftp ftp 123 Jan 15 12:30 a.txt"
// the blank after the time is at 37 and the result is 38. Returns -1 when no date is found.
int unix_name_column(line_view line) {
    int end = line.length;
    while (end > 0 && is_blank(line.bytes[end - 1])) --end;
    int found = -1;
    for (int p = end - 1; p >= 10; --p) {
        if (!is_blank(line.bytes[p])) continue;
        // The scan runs from right to left and overwrites found, so the leftmost date wins. A name
        // that itself contains something like " 10:45 " does not move the column.
        if (year_ends_at(line, p) || time_ends_at(line, p)) found = p;
    }
    if (found < 0) return -1;
    int start = found + 1;
    // A single extra blank after the date is padding. With two or more, the blanks are kept as the
    // start of the name.
    if (blank_at(line, found + 1) && found + 2 < line.length && !is_blank(line.bytes[found + 2]))
        start = found + 2;
    return start < line.length ? start : -1;
}

// Column of the name in a DOS line: behind "<DIR>", or behind the size, taken to be the longest
// word made of digits alone. In "01-15-19  12:30PM  12345 a.txt" only 12345 qualifies. Returns -1
// without such a word.
int dos_name_column(line_view line) {
    int dir = find_text(line, 0, "<DIR>", true);
    if (dir >= 0 && blank_at(line, dir + 5)) {
        int i = dir + 5;
        while (i < line.length && is_blank(line.bytes[i])) ++i;
        if (i < line.length) return i;
    }
    int best_start = -1, best_length = 0;
    for (int i = 0; i < line.length;) {
        if (is_blank(line.bytes[i])) {
            ++i;
            continue;
        }
        int j = i;
        bool digits = true;
        while (j < line.length && !is_blank(line.bytes[j])) {
            if (!is_digit(line.bytes[j])) digits = false;
            ++j;
        }
        // The strict comparison keeps the first of equally long numbers, so a name made of digits
        // does not replace a size of the same length.
        if (digits && j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    if (best_start < 0) return -1;
    int i = best_start + best_length;
    while (i < line.length && is_blank(line.bytes[i])) ++i;
    return i < line.length ? i : -1;
}

// Last resort for unknown formats: the start of the last word, or -1 for a blank line. For "x name
// -> file" the result is the start of "name", because the arrow is stepped over like part of the
// word.
int last_word_column(line_view line) {
    int end = line.length;
    while (end > 0 && is_blank(line.bytes[end - 1])) --end;
    int i = end;
    while (i > 0) {
        if (!is_blank(line.bytes[i - 1])) {
            --i;
            continue;
        }
        // The blanks of " -> " belong to the word.
        if (i >= 4 && !std::memcmp(line.bytes + i - 4, " -> ", 4)) {
            i -= 4;
            continue;
        }
        if (i >= 1 && i + 3 <= end && !std::memcmp(line.bytes + i - 1, " -> ", 4)) {
            i -= 1;
            continue;
        }
        break;
    }
    return i < end ? i : -1;
}

// Lines that name no entry: "total 12" of ls, the "Directory " heading, and blank lines. They must
// not be used to detect the name column.
bool is_plain_text_line(line_view line) {
    if (line.length > 5 && !differs_nocase_n(reinterpret_cast<const char *>(line.bytes), "total", 5))
        return true;
    if (line.length > 10 && !std::memcmp(line.bytes, "Directory ", 10)) return true;
    for (int i = 0; i < line.length; ++i)
        if (!is_blank(line.bytes[i])) return false;
    return true;
}

void append_page_text(char **out, int *length, const unsigned char *bytes, int n) {
    add_escaped_to_str(out, length, reinterpret_cast<const char *>(bytes), n, escape_html_text);
}

// Indents the ".." link by as many blanks as the name column, so that it lines up with the entries
// below.
void append_parent_link(char **out, int *length, int column) {
    for (int i = 0; i < column; ++i) str_append(out, length, "&nbsp;");
    str_append(out, length, "<a href=\"../\">..</a>\n");
}

// The server lists "." or ".." itself, so no parent link of our own is needed.
bool names_dot_entry(const unsigned char *name, int n) {
    return (n == 1 && name[0] == '.') || (n == 2 && name[0] == '.' && name[1] == '.');
}

// Writes one line: the text before start, the link over start to name_end, then the text from
// shown_end. The "./" keeps a name such as "a:b" from being read as a URL scheme.
void append_entry(char **out, int *length, line_view line, int start, int name_end, int shown_end,
                  bool directory) {
    append_page_text(out, length, line.bytes, start);
    str_append(out, length, "<a href=\"./");
    add_escaped_to_str(out, length, reinterpret_cast<const char *>(line.bytes + start), name_end - start,
                       escape_url_in_html);
    // The slash makes the link a directory URL, which ftp_send_commands answers with LIST instead
    // of RETR.
    if (directory) str_append_char(out, length, '/');
    str_append(out, length, "\">");
    append_page_text(out, length, line.bytes + start, name_end - start);
    str_append(out, length, "</a>");
    append_page_text(out, length, line.bytes + shown_end, line.length - shown_end);
    str_append_char(out, length, '\n');
}

// no: not a VMS entry, other formats may be tried. entry: the line has been written. plain: VMS
// form but no usable name, to be shown as text.
enum class vms_line { no, entry, plain };

// A VMS entry: "NAME.EXT;version ..." with ".DIR" marking a directory.
vms_line convert_vms_line(char **out, int *length, line_view line, int *name_column, int no_parent,
                          int *parent_written) {
    int i = 0;
    while (i < line.length && !is_blank(line.bytes[i])) {
        if (line.bytes[i] == ';' && i > 0 && i + 1 < line.length && line.bytes[i + 1] >= '1' &&
            line.bytes[i + 1] <= '9')
            break;
        ++i;
    }
    // Without a version number before the first blank the line is not a VMS entry.
    if (i >= line.length || line.bytes[i] != ';') return vms_line::no;
    int name_end = i;
    bool directory = false;
    // "DOCS.DIR;1" has its semicolon at 8; without the 4 bytes of ".DIR" the link is "DOCS/", and
    // ".DIR;1" follows it as text. A bare ".DIR" would leave an empty name and is shown as plain
    // text.
    if (name_end >= 4 && !std::memcmp(line.bytes + name_end - 4, ".DIR", 4)) {
        if (name_end == 4) return vms_line::plain;
        directory = true;
        name_end -= 4;
    }
    // Column 0 means that this is the first entry recognised, the place for the parent link. The
    // column then becomes -1, which keeps the Unix and DOS rules away from the rest of the
    // listing.
    if (*name_column == 0 && !no_parent) {
        append_parent_link(out, length, 0);
        *parent_written = 1;
    }
    *name_column = -1;
    append_entry(out, length, line, 0, name_end, name_end, directory);
    return vms_line::entry;
}

// Converts one line and learns the format on the way: name_column and parent_written carry over
// from line to line and from one network read to the next.
void convert_listing_line(char **out, int *length, line_view line, int *name_column, int no_parent,
                          int *parent_written) {
    vms_line vms = vms_line::no;
    // VMS is tried while the format is open or known to be VMS. Once a Unix or DOS column has been
    // found, a name like "a;1" is no longer mistaken for a VMS entry.
    if (*name_column == 0 || *name_column == -1) {
        vms = convert_vms_line(out, length, line, name_column, no_parent, parent_written);
        if (vms == vms_line::entry) return;
    }
    int start = -1;
    bool fresh = false;
    if (*name_column == -1 || vms == vms_line::plain) {
        start = -1;
    } else if (*name_column > 0 && *name_column < line.length && is_blank(line.bytes[*name_column - 1])) {
        // The column of the earlier lines is used again as long as a blank stands before it. A
        // line shifted by a wide size or owner fails that test and is examined anew.
        start = *name_column;
    } else if (!is_plain_text_line(line)) {
        // From the most specific rule to the loosest; last_word_column finds something in any line
        // that is not blank, so it has to come last.
        start = unix_name_column(line);
        if (start < 0) start = dos_name_column(line);
        if (start < 0) start = last_word_column(line);
        if (start >= 0) {
            fresh = *name_column == 0;
            // A name at column 0 is not recorded, because 0 means that the format is unknown. The
            // next line is then examined from scratch, and parent_written prevents a second parent
            // link.
            if (start > 0) *name_column = start;
        }
    }
    if (start < 0) {
        append_page_text(out, length, line.bytes, line.length);
        str_append_char(out, length, '\n');
        return;
    }
    // For a symbolic link only the name becomes the link; " -> target" stays as text behind it.
    int name_end = find_text(line, start, " -> ", false);
    if (name_end < 0) name_end = line.length;
    bool directory = (line.length && line.bytes[0] == 'd') ||
                     find_text(line_view{line.bytes, start}, 0, "<DIR>", true) >= 0;
    if (fresh && !no_parent && !names_dot_entry(line.bytes + start, name_end - start)) {
        append_parent_link(out, length, start);
        *parent_written = 1;
    }
    append_entry(out, length, line, start, name_end, name_end, directory);
}

} // namespace

// Returns the code of a complete reply at the start of the bytes and its length including the line
// end, 0 when more bytes are needed, or -1 when this is no FTP reply. On 0 and -1 the length is
// not written.
int parse_ftp_reply(const unsigned char *bytes, int count, int *reply_length) {
    const unsigned char *newline =
        static_cast<const unsigned char *>(std::memchr(bytes, '\n', static_cast<std::size_t>(count)));
    if (!newline) return 0;
    if (count < 4 || !is_digit(bytes[0]) || !is_digit(bytes[1]) || !is_digit(bytes[2]) || is_digit(bytes[3]))
        return -1;
    int code = (bytes[0] - '0') * 100 + (bytes[1] - '0') * 10 + (bytes[2] - '0');
    if (code < 100) return -1;
    int end = static_cast<int>(newline - bytes) + 1;
    if (bytes[3] == '-') {
        // Multi-line: ends with a line that starts with the same code and a blank.
        for (;;) {
            // "230-Welcome", "230-more", "230 OK" is one reply that ends after the third line.
            // Lines in between may hold any text, even other numbers, because the code must match
            // the first one.
            if (end + 4 <= count && !std::memcmp(bytes + end, bytes, 3) && bytes[end + 3] == ' ') {
                const void *last = std::memchr(bytes + end, '\n', static_cast<std::size_t>(count - end));
                if (!last) return 0;
                end = static_cast<int>(static_cast<const unsigned char *>(last) - bytes) + 1;
                break;
            }
            const void *next = std::memchr(bytes + end, '\n', static_cast<std::size_t>(count - end));
            if (!next) return 0;
            end = static_cast<int>(static_cast<const unsigned char *>(next) - bytes) + 1;
        }
    }
    *reply_length = end;
    return code;
}

// Mode 0 removes replies up to and including the first one that is not preliminary; mode 1 removes
// and returns the next reply of any kind; mode 2 returns it and leaves it in place. 0 and -1 are
// passed on from parse_ftp_reply.
int read_ftp_reply(net_connection *c, socket_inbuf *inbuf, int mode) {
    if (c) set_connection_timeout(c);
    for (;;) {
        int reply_length = 0;
        int code = parse_ftp_reply(inbuf_bytes(inbuf), inbuf->length, &reply_length);
        if (code <= 0 || mode == 2) return code;
        kill_buffer_data(inbuf, reply_length);
        // With "150 ..." and "226 ..." in the same buffer, mode 0 drops the 150 and goes round
        // again to return 226.
        if (mode == 1 || code >= 200) return code;
    }
}

// Gets the data port out of a PASV or EPSV reply, or -1. An address in the reply is not returned,
// so the caller has just the port to connect to.
int ftp_passive_port(const unsigned char *bytes, int count, int extended) {
    if (extended) {
        for (int i = 0; i + 4 < count; ++i) {
            if (bytes[i] != '(') continue;
            unsigned char d = bytes[i + 1];
            // The delimiter may be any byte but a digit, and it must stand three times:
            // "(|||5000|)" gives 5000.
            if (is_digit(d) || bytes[i + 2] != d || bytes[i + 3] != d) continue;
            int j = i + 4;
            long port = 0;
            int digits = 0;
            // Stops as soon as the value exceeds 65535, so a long row of digits cannot overflow;
            // the test below then rejects it.
            while (j < count && is_digit(bytes[j]) && port <= 65535) {
                port = port * 10 + (bytes[j] - '0');
                ++j;
                ++digits;
            }
            if (digits && port <= 65535 && j < count && bytes[j] == d) return static_cast<int>(port);
        }
        return -1;
    }
    // Starts behind the three digits of the reply code. In "227 Entering Passive Mode
    // (127,0,0,1,19,136)" the six numbers begin at 127, and the port is 19 * 256 + 136 = 5000.
    int i = 3;
    while (i < count && !is_digit(bytes[i])) ++i;
    int numbers[6];
    int found = 0;
    while (i < count && is_digit(bytes[i])) {
        int value = 0;
        while (i < count && is_digit(bytes[i])) {
            value = value * 10 + (bytes[i] - '0');
            if (value > 255) return -1;
            ++i;
        }
        if (found == 6) return -1;
        numbers[found++] = value;
        if (i + 1 < count && bytes[i] == ',' && is_digit(bytes[i + 1]))
            ++i;
        else
            break;
    }
    if (found == 6) return numbers[4] * 256 + numbers[5];
    if (found == 2) return numbers[0] * 256 + numbers[1];
    return -1;
}

// Converts the complete lines and stores each in the object. Returns the number of bytes used,
// which the caller removes from its buffer, or a negative state.
int ftp_list_to_html(cached_object *o, std::int64_t *offset, int *name_column, const unsigned char *bytes,
                     int count, int final, int at_root, int *retry_counter, int *parent_written) {
    int consumed = 0;
    while (consumed < count) {
        const unsigned char *start = bytes + consumed;
        int rest = count - consumed;
        const void *newline = std::memchr(start, '\n', static_cast<std::size_t>(rest));
        int line_length;
        int used;
        if (newline) {
            line_length = static_cast<int>(static_cast<const unsigned char *>(newline) - start);
            used = line_length + 1;
        } else if (final || rest > listing_buffer_size - 1) {
            line_length = rest;
            used = rest;
        } else {
            break;
        }
        if (line_length && start[line_length - 1] == '\r') --line_length;
        char *out = str_new();
        int length = 0;
        // No parent link at the root, nor a second one when an earlier line has written it.
        convert_listing_line(&out, &length, line_view{start, line_length}, name_column,
                             at_root || *parent_written, parent_written);
        // Checked before storing, so the page does not grow past 2147483647 bytes.
        if (static_cast<long long>(*offset) + length > 0x7FFFFFFF) {
            mem_free(out);
            return state_too_large_file;
        }
        int stored = store_cache_chunk(o, *offset, reinterpret_cast<unsigned char *>(out), length);
        mem_free(out);
        if (stored < 0) return stored;
        if (stored == 1 && retry_counter) *retry_counter = 0;
        *offset += length;
        consumed += used;
    }
    return consumed;
}

void ftp_protocol_handler(net_connection *c) {
    // A CR or LF in the path, user or password would end the command and start another one of the
    // URL's choosing.
    char *path = decoded_ftp_path(c->key);
    // User and password are checked as well as the path, since each of them ends up in a command
    // line.
    char *user = url_user_copy(c->key);
    char *password = url_password_copy(c->key);
    bool injects = std::strpbrk(path, "\r\n") || (user && std::strpbrk(user, "\r\n")) ||
                   (password && std::strpbrk(password, "\r\n"));
    mem_free(path);
    if (user) mem_free(user);
    if (password) mem_free(password);
    if (injects) return fail_end(c, state_bad_url);
    // A request that was requeued may still carry the state of its last try; it is freed before a
    // new one takes its place.
    if (c->protocol_state && c->free_protocol_state) c->free_protocol_state(c->protocol_state);
    c->protocol_state = mem_calloc(sizeof(ftp_transfer));
    c->free_protocol_state = free_ftp_transfer;
    int at_root = 0;
    // A result of 0 means that a kept control connection was found. It is logged in already, so
    // USER and PASS are skipped, and its at_root tells whether "CWD /" is needed.
    if (!take_idle_socket(c, &at_root)) {
        transfer_of(c)->at_root = at_root;
        post_connection_state(c, state_request_sent);
        ftp_send_commands(c);
        return;
    }
    int port = url_port_number(c->key);
    if (port <= 0) return fail_end(c, state_bad_url);
    start_connecting(c, port, &c->socket, ftp_connected);
}

} // namespace norvo
