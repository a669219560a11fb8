// HTTP answers: reading and interpreting the response head, storing it and the body (plain, with a
// known length, until the server closes, or chunked) into the connection's cached object, and
// ending the exchange with the socket kept alive when the protocol allows.
#include "net/http_response.h"

#include <climits>
#include <cstring>

#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "net/cache.h"
#include "net/connect.h"
#include "net/cookies.h"
#include "net/http_request.h"
#include "net/keepalive.h"
#include "net/scheduler.h"
#include "net/states.h"
#include "net/tls.h"
#include "net/url.h"

namespace norvo {

namespace {

struct server_workaround {
    const char *server;
    int bits;
};

constexpr server_workaround server_workarounds[] = {
    {"mod_czech/3.1.0", 0x1}, {"Purveyor", 0x1}, {"Netscape-Enterprise", 0x3}, {"Apache Coyote", 0x1},
    {"lighttpd", 0x1},        {"FORPSI", 0x8},   {"Sausalito", 0x1},
};

constexpr char headless_answer[] = "HTTP/0.9 200 OK\r\nContent-Type: text/html\r\n\r\n";
// The largest body offset, length or chunk size taken from a server: far past any real object, and
// far enough below the 64-bit limit that adding one read to it cannot overflow.
constexpr std::int64_t largest_body_offset = std::int64_t{1} << 62;

http_exchange *exchange_of(net_connection *c) {
    return static_cast<http_exchange *>(c->protocol_state);
}

void fail(net_connection *c, int state) {
    post_connection_state(c, state);
    end_connection(c);
}

void fail_and_retry(net_connection *c, int state) {
    post_connection_state(c, state);
    requeue_connection(c);
}

char *request_host(net_connection *c) {
    return url_host_copy(strip_proxy_key(c->key));
}

void set_request_host_flags(net_connection *c, int bits, bool on) {
    char *host = request_host(c);
    if (!host) return;
    if (on)
        set_host_flags(host, bits);
    else
        clear_host_flags(host, bits);
    mem_free(host);
}

void read_more(net_connection *c, socket_inbuf *b, read_completion completion, int state) {
    start_socket_read(c, c->socket, b, completion);
    post_connection_state(c, state);
}

int clamp_to_int(std::int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The decimal number at the start of the text as atoi reads it (blanks, a sign, digits), saturating
// instead of overflowing.
std::int64_t saturating_decimal(const char *text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value > INT64_MAX / 10 - 1 ? INT64_MAX : value * 10 + (*text - '0');
    return negative ? -value : value;
}

// A time in the future or past as an expiry: 0 means "never" and 1 "at once", so times at or before
// the first second of 1970 count as expired.
int expiry_from_time(std::int64_t t) {
    return t < 1 ? 1 : clamp_to_int(t);
}

void apply_expiry(cached_object *o, const char *head, int code, bool post) {
    if (char *expires = header_field_value(head, "Expires", nullptr)) {
        std::int64_t t = parse_http_time(expires);
        if (t != -1 && o->expiry != 1) o->expiry = expiry_from_time(t);
        mem_free(expires);
    }
    if (char *pragma = header_field_value(head, "Pragma", nullptr)) {
        if (!differs_nocase_n(pragma, "no-cache", 8)) o->expiry = 1;
        mem_free(pragma);
    }
    if (char *control = header_field_value(head, "Cache-Control", nullptr)) {
        for (char *word = control; *word;) {
            std::size_t n = std::strcspn(word, ", ");
            if (!n) {
                ++word;
                continue;
            }
            if (!differs_nocase_n(word, "no-cache", 8) || !differs_nocase_n(word, "must-revalidate", 15)) {
                o->expiry = 1;
            } else if (!differs_nocase_n(word, "max-age=", 8) && o->expiry != 1) {
                std::int64_t age = saturating_decimal(word + 8);
                o->expiry = expiry_from_time(saturating_add(current_time_seconds(), age));
            }
            word += n;
        }
        mem_free(control);
    }
    if ((code == 302 || code == 303 || code == 307 || code == 511) && !o->expiry) o->expiry = 1;
    if (post && !o->expiry) o->expiry = 1;
}

// Whether the request's credentials may go to the redirect target: the same host and port, and the
// same scheme or http to https. Another port or a downgrade to http is another server as far as the
// password is concerned.
bool credentials_may_follow(const char *url, const url_parts &request, const char *target,
                            const url_parts &to) {
    if (!to.host || !to.host_length || to.user || to.host_length != request.host_length ||
        differs_nocase_n(to.host, request.host, static_cast<std::size_t>(to.host_length)))
        return false;
    bool same_scheme = request.scheme_length == to.scheme_length &&
                       !differs_nocase_n(url, target, static_cast<std::size_t>(to.scheme_length));
    bool upgrade = !url_prefix_differs(url, "http:") && !url_prefix_differs(target, "https:");
    if (!same_scheme && !upgrade) return false;
    if (upgrade)
        return (!request.port && !to.port) ||
               (request.port && to.port && url_port_number(url) == url_port_number(target));
    return url_port_number(url) == url_port_number(target);
}

// The Location of a redirect, with the request's user and password carried over to the same server,
// and the POST part carried over for 307 and 308.
char *redirect_target(const char *url, const char *location, int code) {
    char *target = mem_strdup(location);
    url_parts request;
    url_parts to;
    if (!split_url(url, &request) && request.user && !split_url(target, &to) &&
        credentials_may_follow(url, request, target, to)) {
        char *with = str_new();
        int n = 0;
        str_append_bytes(&with, &n, target, static_cast<int>(to.host - target));
        str_append_bytes(&with, &n, request.user, request.user_length);
        str_append_char(&with, &n, ':');
        if (request.password) str_append_bytes(&with, &n, request.password, request.password_length);
        str_append_char(&with, &n, '@');
        str_append(&with, &n, to.host);
        mem_free(target);
        target = with;
    }
    if (code == 307 || code == 308)
        if (const char *post = std::strchr(url, 1)) heap_str_concat(&target, post);
    return target;
}

// A decimal text of 0..largest_body_offset and nothing else; -1 otherwise.
long long strict_decimal(const char *text) {
    if (!*text) return -1;
    long long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        if (v > (largest_body_offset - (*p - '0')) / 10) return -1;
        v = v * 10 + (*p - '0');
    }
    return v;
}

// Stores count bytes of the buffer at the start offset; false when the connection ended.
bool store_body_bytes(net_connection *c, socket_inbuf *b, int count) {
    if (count <= 0) return true;
    if (c->start_offset > largest_body_offset - count) {
        fail(c, state_too_large_file);
        return false;
    }
    c->received_bytes += count;
    int r = store_cache_chunk(c->object, c->start_offset, inbuf_bytes(b), count);
    if (r < 0) {
        fail(c, r);
        return false;
    }
    if (r == 1) c->tries = 0;
    c->start_offset += count;
    kill_buffer_data(b, count);
    return true;
}

// The chunk framing; false when the connection or the exchange ended, true to read more.
bool read_chunks(net_connection *c, socket_inbuf *b, http_exchange *x) {
    for (;;) {
        chunk_step step = next_chunk_step(x->chunk_remaining, inbuf_bytes(b), b->length);
        // Set before the action: finishing or failing may free the exchange.
        x->chunk_remaining = step.state;
        switch (step.action) {
        case chunk_action::need_more:
            return true;
        case chunk_action::framing:
            kill_buffer_data(b, step.count);
            break;
        case chunk_action::data:
            if (!store_body_bytes(c, b, step.count)) return false;
            break;
        case chunk_action::done:
            kill_buffer_data(b, step.count);
            http_finish_request(c, 0, 0, state_ok);
            return false;
        case chunk_action::malformed:
            fail(c, state_bad_http_response);
            return false;
        }
    }
}

// Interprets a stored head: expiry, redirect, keep-alive, ranges, length, chunking, Last-Modified.
// False when the connection ended or was requeued.
bool interpret_head(net_connection *c, socket_inbuf *b, http_exchange *x, const char *head, int code,
                    int version, int previous_code) {
    cached_object *o = c->object;
    const char *url = strip_proxy_key(c->key);
    bool post = std::strchr(url, 1) != nullptr;
    apply_expiry(o, head, code, false);
    if (c->tls && c->tls != tls_wanted) {
        if (o->tls_cipher) mem_free(o->tls_cipher);
        o->tls_cipher = tls_cipher_text(c->tls);
        if (o->certificate_chain) mem_free(o->certificate_chain);
        o->certificate_chain = c->tls->chain_text ? mem_strdup(c->tls->chain_text) : nullptr;
    }
    if (o->redirect_url) {
        mem_free(o->redirect_url);
        o->redirect_url = nullptr;
    }
    if (code == 301 || code == 302 || code == 303 || code == 307 || code == 308)
        if (char *location = header_field_value(head, "Location", nullptr)) {
            o->redirect_url = redirect_target(url, location, code);
            mem_free(location);
        }
    if (post && !o->expiry) o->expiry = 1;

    char *connection = header_field_value(head, "Connection", nullptr);
    if (!connection) connection = header_field_value(head, "Proxy-Connection", nullptr);
    if (connection) {
        if (!compare_nocase(connection, "close")) x->close = 1;
        mem_free(connection);
    } else if (version < 11) {
        x->close = 1;
    }
    x->body_length = body_until_close;
    x->response_version = version;

    std::int64_t asked = c->start_offset;
    c->start_offset = 0;
    if (char *range = header_field_value(head, "Content-Range", nullptr)) {
        long long start = content_range_start(range);
        if (start >= 0) c->start_offset = start;
        mem_free(range);
    } else if (code == 206) {
        c->start_offset = asked;
    }
    if (asked && !c->start_offset && !c->unrestartable) c->unrestartable = 1;
    if (c->start_offset > asked) {
        fail(c, state_bad_http_response);
        return false;
    }
    // Bytes before the asked offset already went to the consumer: anything but the rest of the same
    // object would be joined to them.
    if (c->released_offset && (code != 206 || c->start_offset != asked)) {
        fail(c, code == 206 ? state_bad_http_response : state_data_modified);
        return false;
    }

    bool chunked = head_is_chunked(head);
    x->missing_before_close = -1;
    long long length = chunked ? -1 : declared_body_length(head);
    if (length == body_length_conflict) {
        fail(c, state_bad_http_response);
        return false;
    }
    if (length >= 0) {
        if (!(x->close && version < 11 && !(code >= 300 && code <= 399)))
            x->body_length = length;
        else
            x->missing_before_close = length;
        if (c->start_offset <= largest_body_offset - length) c->expected_length = c->start_offset + length;
    }

    char *ranges = header_field_value(head, "Accept-Ranges", nullptr);
    if (((!ranges && !c->start_offset) || (ranges && !compare_nocase(ranges, "none")) ||
         (x->host_flags & host_flag_no_range)) &&
        !c->unrestartable)
        c->unrestartable = 1;
    if (ranges) mem_free(ranges);

    if (chunked) {
        x->body_length = body_chunked;
        x->chunk_remaining = chunk_size_line;
    }
    if (x->body_length == body_until_close) x->close = 1;

    if (char *modified = header_field_value(head, "Last-Modified", nullptr)) {
        if (o->last_modified && compare_nocase(o->last_modified, modified)) {
            if (c->released_offset) {
                // Fetching the new version from byte 0 would join it to the old one's start.
                mem_free(modified);
                fail(c, state_data_modified);
                return false;
            }
            clear_object_data(o);
            if (c->start_offset) {
                mem_free(modified);
                c->start_offset = 0;
                fail_and_retry(c, state_data_modified);
                return false;
            }
        }
        if (!o->last_modified)
            o->last_modified = modified;
        else
            mem_free(modified);
    } else if (!o->last_modified) {
        o->last_modified = header_field_value(head, "Date", nullptr);
    }

    if (x->body_length == body_until_close || (version < 11 && x->close)) b->end_of_stream = eof_allowed;
    if (head_has_field(head, "Content-Encoding") || previous_code == 401 || previous_code == 407)
        truncate_object(o, c->start_offset, 0);
    return true;
}

} // namespace

static_assert(chunk_size_line == chunk_state_size_line && chunk_trailer == chunk_state_trailer);

int response_head_length(const unsigned char *bytes, int n) {
    for (int i = 0; i < n; ++i) {
        unsigned char c = bytes[i];
        if (c == 0) return -1;
        if (c == '\r' && i + 1 < n && bytes[i + 1] != '\n') return -1;
        if (c != '\n' || i + 1 >= n) continue;
        if (bytes[i + 1] == '\n') return i + 2;
        if (bytes[i + 1] == '\r') {
            if (i + 2 >= n) return 0;
            if (bytes[i + 2] != '\n') return -1;
            return i + 3;
        }
    }
    return 0;
}

// The body length that the Content-Length fields give (RFC 9112): -1 when there is none or it is not
// a number; body_length_conflict when the fields disagree or a number does not fit, which leaves the end
// of the body unknowable. A list of equal values counts as that value.
long long declared_body_length(const char *head) {
    long long length = -1;
    char *position = nullptr;
    for (const char *from = head; char *value = header_field_value(from, "Content-Length", &position);
         from = position) {
        bool conflict = false;
        for (char *item = value; *item && !conflict;) {
            std::size_t n = std::strcspn(item, ",");
            char *end = item + n;
            bool last = !*end;
            *end = 0;
            while (*item == ' ' || *item == '\t') ++item;
            for (char *e = end; e > item && (e[-1] == ' ' || e[-1] == '\t');) *--e = 0;
            long long v = strict_decimal(item);
            if (v < 0 && *item && std::strspn(item, "0123456789") == std::strlen(item)) conflict = true;
            if (v >= 0 && length >= 0 && v != length) conflict = true;
            if (v >= 0) length = v;
            item = last ? end : end + 1;
        }
        mem_free(value);
        if (conflict) return body_length_conflict;
    }
    return length;
}

// Whether the body is chunked: chunked is the last transfer coding (RFC 9112), so that a body
// compressed and then chunked is still read by its chunks.
bool head_is_chunked(const char *head) {
    char *last = nullptr;
    char *position = nullptr;
    for (const char *from = head; char *value = header_field_value(from, "Transfer-Encoding", &position);
         from = position) {
        if (last) mem_free(last);
        last = value;
    }
    if (!last) return false;
    const char *coding = std::strrchr(last, ',');
    coding = coding ? coding + 1 : last;
    while (*coding == ' ' || *coding == '\t') ++coding;
    bool chunked = !compare_nocase(coding, "chunked");
    mem_free(last);
    return chunked;
}

long long content_range_start(const char *value) {
    if (std::strlen(value) <= 6 || differs_nocase_n(value, "bytes", 5) || value[6] < '0' || value[6] > '9')
        return -1;
    long long start = 0;
    for (const char *p = value + 6; *p >= '0' && *p <= '9'; ++p) {
        if (start > (largest_body_offset - (*p - '0')) / 10) return -1;
        start = start * 10 + (*p - '0');
    }
    return start;
}

chunk_step next_chunk_step(std::int64_t state, const unsigned char *bytes, int length) {
    if (state == chunk_state_done) return {chunk_action::done, 0, state};
    if (state == chunk_state_malformed) return {chunk_action::malformed, 0, state};
    constexpr chunk_step malformed{chunk_action::malformed, 0, chunk_state_malformed};
    if (state == chunk_state_size_line || state == chunk_state_trailer) {
        int n = find_line_end(bytes, length);
        if (n == 0) return {chunk_action::need_more, 0, state};
        if (n < 0) return malformed;
        // An empty line ends the trailer and the body.
        if (state == chunk_state_trailer)
            return n <= 2 ? chunk_step{chunk_action::done, n, chunk_state_done}
                          : chunk_step{chunk_action::framing, n, state};
        int text_length = n - (n >= 2 && bytes[n - 2] == '\r' ? 2 : 1);
        long long size = parse_chunk_size(bytes, text_length, largest_body_offset);
        if (size < 0) return malformed;
        return {chunk_action::framing, n, size ? size : chunk_state_trailer};
    }
    if (state > 0) {
        int count = length < state ? length : static_cast<int>(state);
        if (!count) return {chunk_action::need_more, 0, state};
        return {chunk_action::data, count, state - count};
    }
    // The chunk's data is complete: its line end follows.
    if (length == 0) return {chunk_action::need_more, 0, state};
    if (bytes[0] == '\n') return {chunk_action::framing, 1, chunk_state_size_line};
    if (bytes[0] != '\r') return malformed;
    if (length < 2) return {chunk_action::need_more, 0, state};
    if (bytes[1] != '\n') return malformed;
    return {chunk_action::framing, 2, chunk_state_size_line};
}

void http_start_reading(net_connection *c) {
    set_first_answer_timeout(c);
    socket_inbuf *b = new_socket_inbuf();
    b->end_of_stream = eof_allowed;
    // A retry for a consumer that takes the bytes as they come reads no more than may wait for it.
    int allowance = read_allowance(c);
    if (allowance < socket_read_burst) b->burst = allowance > 0 ? allowance : 1;
    start_socket_read(c, c->socket, b, http_handle_response_head);
}

void http_handle_response_head(net_connection *c, socket_inbuf *b) {
    set_connection_timeout(c);
    http_exchange *x = exchange_of(c);
    int waiting = c->state == state_server_processing ? state_server_processing : state_getting_headers;
    if (b->end_of_stream == eof_reached) {
        if (c->tries == 0) {
            if (!(x->host_flags & host_flag_no_accept_charset)) {
                set_request_host_flags(c, host_flag_no_accept_charset, true);
                c->tries = -1;
            } else {
                set_request_host_flags(c, host_flag_no_accept_charset, false);
            }
        }
        fail_and_retry(c, state_socket_read_error);
        return;
    }
    b->end_of_stream = eof_is_error;
    for (;;) {
        const unsigned char *bytes = inbuf_bytes(b);
        int n = b->length;
        bool agrees = !std::memcmp(bytes, "HTTP", static_cast<std::size_t>(n < 4 ? n : 4));
        if (n < 4 && agrees) {
            read_more(c, b, http_handle_response_head, waiting);
            return;
        }
        char *head;
        if (!agrees) {
            head = mem_strdup(headless_answer);
        } else {
            int end = response_head_length(bytes, n);
            if (end < 0 || (end == 0 && n >= max_response_head)) {
                fail(c, state_bad_http_response);
                return;
            }
            if (end == 0) {
                read_more(c, b, http_handle_response_head, waiting);
                return;
            }
            head = mem_dupz(bytes, static_cast<std::size_t>(end));
            kill_buffer_data(b, end);
        }
        int code;
        int version;
        if (parse_status_line(head, &code, &version) || (code >= 101 && code <= 199 && code != 100)) {
            mem_free(head);
            fail(c, state_bad_http_response);
            return;
        }
        if (http_bugs_allow_blacklist && !x->http10) {
            int bits = 0;
            if (char *server = header_field_value(head, "Server", nullptr)) {
                for (const auto &row : server_workarounds)
                    if (std::strstr(server, row.server)) bits |= row.bits;
                mem_free(server);
            }
            if (bits) {
                set_request_host_flags(c, bits, true);
                if ((bits & ~host_flag_no_range) && may_retry_connection(c)) {
                    mem_free(head);
                    fail_and_retry(c, state_must_restart);
                    return;
                }
            }
        }
        if (code == 100) {
            mem_free(head);
            waiting = state_server_processing;
            continue;
        }
        const char *url = strip_proxy_key(c->key);
        if (!x->connect) {
            if (code != 401 && code != 407) {
                char *position = nullptr;
                for (const char *from = head;
                     char *cookie = header_field_value(from, "Set-Cookie", &position); from = position) {
                    parse_set_cookie(cookie, url);
                    mem_free(cookie);
                }
            }
        } else if (code < 300) {
            mem_free(head);
            mem_free(c->protocol_state);
            c->protocol_state = nullptr;
            c->free_protocol_state = nullptr;
            c->tls = tls_wanted;
            continue_on_connected_socket(c, &c->socket, http_build_request);
            return;
        } else if (code != 407) {
            mem_free(head);
            fail(c, state_https_forwarding_failed);
            return;
        }
        if (code == 204) {
            mem_free(head);
            http_finish_request(c, 0, 0, state_no_content);
            return;
        }
        if (code == 304) {
            mem_free(head);
            // "Not modified" answers only a request that revalidated a copy; to any other there is
            // nothing it could leave unchanged.
            if (!x->conditional) {
                fail(c, state_bad_http_response);
                return;
            }
            http_finish_request(c, 1, 0, state_ok);
            return;
        }
        if (code == 416 && c->start_offset) {
            mem_free(head);
            http_finish_request(c, 0, 1, state_ok);
            return;
        }
        if (code == 431 && !(x->host_flags & host_flag_no_accept_charset)) {
            mem_free(head);
            set_request_host_flags(c, host_flag_no_accept_charset, true);
            c->tries = -1;
            fail_and_retry(c, state_must_restart);
            return;
        }
        if ((code == 500 || code == 502 || code == 503 || code == 504) && http_bugs_retry_internal_errors &&
            may_retry_connection(c)) {
            mem_free(head);
            if (is_final_try(c)) set_request_host_flags(c, host_flag_no_bzip2, true);
            fail_and_retry(c, state_must_restart);
            return;
        }
        if (!c->object) {
            if (attach_connection_object(c)) {
                mem_free(head);
                fail(c, state_out_of_memory);
                return;
            }
            c->object->lock_count--;
        }
        cached_object *o = c->object;
        int previous_code = o->http_code;
        o->http_code = code;
        if (o->head) mem_free(o->head);
        o->head = head;
        if (!interpret_head(c, b, x, head, code, version, previous_code)) return;
        if (x->connect) {
            http_finish_request(c, 0, 1, state_ok);
            return;
        }
        http_read_body(c, b);
        return;
    }
}

void http_read_body(net_connection *c, socket_inbuf *b) {
    set_connection_timeout(c);
    http_exchange *x = exchange_of(c);
    if (b->end_of_stream == eof_reached) {
        if (x->missing_before_close > 0) {
            // The server closed before the length it announced: the body is cut short.
            fail_and_retry(c, state_socket_read_error);
            return;
        }
        http_finish_request(c, 0, 0, state_ok);
        return;
    }
    if (x->body_length == body_chunked) {
        if (!read_chunks(c, b, x)) return;
    } else {
        int count = b->length;
        if (x->body_length >= 0 && count > x->body_length) count = static_cast<int>(x->body_length);
        if (!store_body_bytes(c, b, count)) return;
        if (x->missing_before_close > 0)
            x->missing_before_close -= count < x->missing_before_close ? count : x->missing_before_close;
        if (x->body_length >= 0) {
            x->body_length -= count;
            if (x->body_length == 0) {
                http_finish_request(c, 0, 0, state_ok);
                return;
            }
        }
    }
    start_socket_read(c, c->socket, b, http_read_body);
    // A consumer that takes the bytes as they come bounds what may wait for it: read no more than
    // the allowance, and none at all until it has caught up.
    int allowance = read_allowance(c);
    b->burst = allowance < socket_read_burst ? allowance : 0;
    if (allowance <= 0) {
        b->burst = 0;
        pause_connection_reading(c);
    }
    post_connection_state(c, state_transferring);
}

void http_finish_request(net_connection *c, int keep_data, int force_close, int result) {
    if (result == state_ok && c->object) {
        if (!keep_data) truncate_object(c->object, c->start_offset, 0);
        c->object->incomplete = 0;
    }
    post_connection_state(c, result);
    http_exchange *x = exchange_of(c);
    if (x && !x->close && !x->ask_close && !force_close && c->socket != -1) {
        keep_socket_alive(c, http_keepalive_timeout_ms, 0);
        return;
    }
    end_connection(c);
}

} // namespace norvo
