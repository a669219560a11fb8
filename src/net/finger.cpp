// finger:// URLs (RFC 1288): writes "/W", the URL's user name when it has one, CR LF, and stores
// everything the server sends until it closes. The reply has no head; its type comes from the name.
#include "net/finger.h"

#include <cstring>

#include "core/memory.h"
#include "core/strings.h"
#include "net/cache.h"
#include "net/connect.h"
#include "net/scheduler.h"
#include "net/states.h"
#include "net/url.h"

namespace norvo {

namespace {

void finger_store_reply(net_connection *c, socket_inbuf *inbuf) {
    set_connection_timeout(c);
    if (!c->object) {
        if (attach_connection_object(c)) {
            post_connection_state(c, state_out_of_memory);
            end_connection(c);
            return;
        }
        c->object->lock_count--;
    }
    cached_object *o = c->object;
    if (inbuf->end_of_stream == eof_reached) {
        truncate_object(o, c->start_offset, 0);
        o->incomplete = 0;
        post_connection_state(c, state_ok);
        end_connection(c);
        return;
    }
    long long end = static_cast<long long>(c->start_offset) + inbuf->length;
    if (end > 0x7FFFFFFF) {
        post_connection_state(c, state_too_large_file);
        end_connection(c);
        return;
    }
    int stored = store_cache_chunk(o, c->start_offset, inbuf_bytes(inbuf), inbuf->length);
    if (stored < 0) {
        post_connection_state(c, stored);
        end_connection(c);
        return;
    }
    if (stored == 1) c->tries = 0;
    c->start_offset += inbuf->length;
    c->received_bytes += inbuf->length;
    kill_buffer_data(inbuf, inbuf->length);
    // The socket layer stops reading before it calls this; arm it again.
    start_socket_read(c, c->socket, inbuf, finger_store_reply);
    post_connection_state(c, state_transferring);
}

void finger_start_reading(net_connection *c) {
    set_connection_timeout(c);
    socket_inbuf *inbuf = new_socket_inbuf();
    inbuf->end_of_stream = eof_allowed;
    start_socket_read(c, c->socket, inbuf, finger_store_reply);
}

void finger_send_query(net_connection *c) {
    char *line = finger_query_line(c->key);
    queue_socket_write(c, c->socket, line, static_cast<int>(std::strlen(line)), finger_start_reading);
    mem_free(line);
    post_connection_state(c, state_request_sent);
}

} // namespace

char *finger_query_line(const char *url) {
    char *line = str_new();
    int length = 0;
    str_append(&line, &length, "/W");
    char *user = url_user_copy(url);
    if (user && *user) {
        str_append_char(&line, &length, ' ');
        str_append(&line, &length, user);
    }
    if (user) mem_free(user);
    str_append(&line, &length, "\r\n");
    return line;
}

void finger_protocol_handler(net_connection *c) {
    int port = url_port_number(c->key);
    if (port <= 0) {
        post_connection_state(c, state_bad_url);
        end_connection(c);
        return;
    }
    // The user name goes into the query line as it is: a CR or LF would end it early.
    char *user = url_user_copy(c->key);
    bool breaks_line = user && std::strpbrk(user, "\r\n");
    if (user) mem_free(user);
    if (breaks_line) {
        post_connection_state(c, state_bad_url);
        end_connection(c);
        return;
    }
    c->start_offset = 0;
    start_connecting(c, port, &c->socket, finger_send_query);
}

} // namespace norvo
