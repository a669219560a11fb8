// Window requests and session windows. The packet: little-endian 4-byte ints (base session, URL
// length, target length), then the URL and target bytes, no terminator. Lengths are read unsigned
// and each is checked against the packet's size.
#include "view/window_request.h"

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/os.h"
#include "data/text_ids.h"
#include "dialogs/message_box.h"
#include "view/document_keys.h"
#include "view/document_view.h"
#include "view/draw_view.h"

namespace norvo {

namespace {

// Carries a request for a new window from packet to open session. pack_window_request writes the
// packet, read_window_request finds its parts in place without copying, and start_session acts on
// them when a terminal's window gets its start event. session_window_handler passes that window's
// later events to the session kept in window->data and ignores them while that is null. URLs may
// arrive in the '+' form of encode_window_url, which open_bytes undoes. The pointer below is
// shared by all sessions: show_welcome_once clears the int behind it.
int *first_run = nullptr;

void put_int(unsigned char *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t get_uint(const unsigned char *p) {
    // Each byte is widened before its shift: a plain unsigned char promotes to int, and p[3] << 24
    // could then reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // The terminator lands here too, so decode_window_url stops at a '+' that ends the text and
    // reads nothing beyond it.
    return -1;
}

void open_bytes(session *ses, const unsigned char *bytes, unsigned n) {
    // The packet's bytes have no terminator, so a terminated copy comes first.
    char *text = mem_dupz(bytes, n);
    char *url = decode_window_url(text);
    mem_free(text);
    open_typed_url(ses, url);
    mem_free(url);
}

void start_session(ui_window *window) {
    terminal *term = window->term;
    session *ses = create_session(term, window);
    // Stored before the request is read, so even a refused request leaves the session where the
    // close event finds it.
    window->data = ses;
    const unsigned char *payload = term->start_payload;
    std::int32_t size = 0;
    // The payload is an int in the machine's byte order with the packet's size, then the packet at
    // offset 4.
    if (payload) std::memcpy(&size, payload, 4);
    window_request_parts parts{};
    if (!payload || size < 0 || read_window_request(payload + 4, static_cast<unsigned>(size), &parts)) {
        schedule_terminal_close(term);
        return;
    }
    session *base = find_session(parts.base_session);
    // The lookup runs after create_session, so it could return the new session; that one does not
    // count as its own base.
    if (base == ses) base = nullptr;
    if (base) ses->html = base->html;
    // With a base and no URL, the first URL of the base's history is opened and the target is not
    // used.
    if (base && !parts.url_length) {
        if (base->history_first && base->history_first->url) {
            char *url = mem_strdup(base->history_first->url);
            open_url(ses, url);
            mem_free(url);
        }
    } else {
        if (parts.target_length) ses->window_target = mem_dupz(parts.target, parts.target_length);
        if (parts.url_length) {
            open_bytes(ses, parts.url, parts.url_length);
        } else if (!base) {
            const char *home = std::getenv("WWW_HOME");
            if (home && *home) open_typed_url(ses, home);
        }
    }
}

// On the program's first run (the configuration directory was made now), once, above the first
// session's first drawing.
void show_welcome_once(terminal *term) {
    if (!first_run || !*first_run) return;
    *first_run = 0;
    message_box(term, nullptr, text_welcome, 1, text_welcome_to_norvo, "\n\n", text_welcome_text, nullptr,
                nullptr, 1, text_ok, nullptr, 3);
}

void resize_session(session *ses) {
    terminal *term = ses->term;
    move_session_to_front(ses);
    document_view *root = ses->root;
    root->x = 0;
    root->y = 1;
    root->width = term->width;
    // Row 0 and the last row stay outside the document: 25 rows give height 23, rows 1 to 23. A
    // single row gives 0, not -1.
    root->height = term->height > 1 ? term->height - 2 : 0;
    reformat_view_tree(root);
    forget_drawn_position(root);
    redraw_frame_view(root);
}

} // namespace

unsigned char *pack_window_request(int base_session, const char *url, const char *target, int *length) {
    const std::size_t url_length = std::strlen(url);
    const std::size_t target_length = !target || !std::strcmp(target, "_blank") ? 0 : std::strlen(target);
    const std::size_t total = checked_sum_size(checked_sum_size(12, url_length), target_length);
    auto *packet = static_cast<unsigned char *>(mem_alloc(total));
    put_int(packet, static_cast<std::uint32_t>(base_session));
    put_int(packet + 4, static_cast<std::uint32_t>(url_length));
    put_int(packet + 8, static_cast<std::uint32_t>(target_length));
    std::memcpy(packet + 12, url, url_length);
    if (target_length) std::memcpy(packet + 12 + url_length, target, target_length);
    *length = static_cast<int>(total);
    return packet;
}

int read_window_request(const unsigned char *packet, unsigned size, window_request_parts *parts) {
    *parts = {};
    if (size < 12) return -1;
    parts->base_session = static_cast<int>(get_uint(packet));
    const std::uint64_t u = get_uint(packet + 4), t = get_uint(packet + 8);
    // size is at least 12 here, so the subtraction cannot wrap.
    if (u > size - 12) return -1;
    parts->url = packet + 12;
    parts->url_length = static_cast<unsigned>(u);
    // u is at most size - 12 by now. With size 22 and a 9-byte URL one byte is left: a target of 1
    // fits, one of 2 is dropped and the URL still counts.
    if (t && t <= size - 12 - u) {
        parts->target = packet + 12 + u;
        parts->target_length = static_cast<unsigned>(t);
    }
    return 0;
}

char *encode_window_url(const char *url) {
    const std::size_t n = std::strlen(url);
    // Worst case: three bytes for each input byte, plus the prefix and the terminator, so a 5-byte
    // URL reserves 19.
    char *out = static_cast<char *>(mem_alloc(checked_sum_size(4, checked_array_size(n, 3))));
    std::memcpy(out, "+++", 3);
    char *w = out + 3;
    static const char hex[] = "0123456789ABCDEF";
    for (const char *p = url; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // '+' starts an escape, so it is itself escaped: the URL "+" becomes "++++2B".
        if (c != '+' && shell_safe_char(c)) {
            *w++ = static_cast<char>(c);
        } else {
            *w++ = '+';
            *w++ = hex[c >> 4];
            *w++ = hex[c & 15];
        }
    }
    *w = 0;
    return out;
}

char *decode_window_url(const char *text) {
    if (std::strncmp(text, "+++", 3)) return mem_strdup(text);
    // Decoding never lengthens the text, so a copy of the encoded part has room enough.
    char *out = mem_strdup(text + 3);
    char *w = out;
    for (const char *p = text + 3; *p; ++p) {
        int hi, lo;
        // "+2B" gives 2 * 16 + 11 = 43, a '+'. A '+' without two hex digits after it is copied as
        // it stands.
        if (*p == '+' && (hi = hex_digit(p[1])) >= 0 && (lo = hex_digit(p[2])) >= 0) {
            *w++ = static_cast<char>(hi * 16 + lo);
            p += 2;
        } else {
            *w++ = *p;
        }
    }
    *w = 0;
    return out;
}

void session_window_handler(ui_window *window, input_event *event, int) {
    if (event->kind == event_start) {
        start_session(window);
        if (window->data) {
            resize_session(static_cast<session *>(window->data));
            show_welcome_once(window->term);
        }
        return;
    }
    auto *ses = static_cast<session *>(window->data);
    if (!ses) return;
    switch (event->kind) {
    case event_key:
        move_session_to_front(ses);
        session_input_handler(ses, event);
        break;
    case event_mouse:
        // Events whose 0x38 bits equal 0x30 still reach the session but do not bring it to the
        // front.
        if ((event->b & 0x38) != 0x30) move_session_to_front(ses);
        session_input_handler(ses, event);
        break;
    case event_url:
        // URL text events carry a pointer that this input side cannot send: nothing arrives here.
        break;
    case event_redraw:
        redraw_document(ses);
        break;
    case event_resize:
        resize_session(ses);
        break;
    case event_close:
        // The window frees its data after this event: the record goes with free_session instead.
        window->data = nullptr;
        free_session(ses);
        break;
    default:
        break;
    }
}

void set_first_run_flag(int *flag) {
    // The pointer is kept, not the value, so the int must stay alive as long as sessions can
    // start.
    first_run = flag;
}

} // namespace norvo
