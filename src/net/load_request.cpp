// Load requests: redirects, credentials, the owner's outcome and the throttled upcall timer.
// Ownership: a request locks the object its status names (held) and the object it shows (data);
// both locks go when the last reference does. The upcall runs only from the timer, so it may free
// the request or start others.
#include "net/load_request.h"

#include <cstring>
#include <vector>

#include "console/terminal.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "data/text_ids.h"
#include "dialogs/dialog.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"
#include "net/auth.h"
#include "net/cache.h"
#include "net/keepalive.h"
#include "net/states.h"
#include "net/tls.h"
#include "net/url.h"

namespace norvo {

namespace {

// The head is a whole load_request linked to itself, so an empty list needs no special case. It is
// not a request, and loops must stop at it.
load_request request_list = {.next = &request_list, .prev = &request_list};
// Ids count up and are not handed out again when a request ends. Dialogs keep an id and not a
// pointer, so an answer that comes after its request is gone finds nothing instead of freed
// memory.
std::uint64_t next_request_id = 0;

constexpr std::uint64_t transferring_tick_ms = 100;
constexpr std::uint64_t waiting_tick_ms = 1000;

load_request *list_end() {
    return &request_list;
}

// The status can be given another cache entry while the request lives, so the lock is moved over
// whenever the handler or the timer looks at it. The early return keeps one object from being
// locked twice through this field.
void sync_held_object(load_request *r) {
    cached_object *now = r->status.cache_entry;
    if (r->held_object == now) return;
    if (r->held_object) r->held_object->lock_count--;
    r->held_object = now;
    if (now) now->lock_count++;
}

// The timer has fired, so its handle is dropped before anything could cancel it. The upcall may
// free the request, hence nothing follows the call.
void notify_timer(void *data) {
    auto *r = static_cast<load_request *>(data);
    r->timer = nullptr;
    notify_load_request(r);
}

// Keeps a request to a single pending timer. A delay of 0 still goes through the timer, so the
// upcall does not run inside the caller.
void restart_timer(load_request *r, std::uint64_t ms) {
    if (r->timer) cancel_timer(r->timer);
    r->timer = start_timer(ms, notify_timer, r);
}

// The first object taken stays for the life of the request; later calls change nothing. Its lock
// is separate from that of held_object, so when both fields name one object it is locked twice,
// and unref_load_request gives back both.
void take_data_object(load_request *r, cached_object *object) {
    if (r->data_object || !object) return;
    r->data_object = object;
    object->lock_count++;
}

// Takes over the new text and frees the old one, so text must not point into what the slot held.
void replace_text(char **slot, char *text) {
    if (*slot) mem_free(*slot);
    *slot = text;
}

// Counts one more followed redirect or retry; false (and the state "Cyclic redirect") past the limit.
bool count_redirect(load_request *r) {
    // The count is tested before it grows: exactly max_followed_redirects steps pass and the next
    // one is refused. Repeated fetches with stored credentials count as well, which keeps a server
    // that goes on refusing them from causing an endless loop.
    if (r->redirect_count++ >= max_followed_redirects) {
        r->status.state = state_cyclic_redirect;
        return false;
    }
    return true;
}

// Asks for the same URL again. The status must let go of its old watch before fetch_url attaches
// it to a new one.
void refetch(load_request *r, int cache_mode, int allow_bits) {
    move_status_watch(&r->status, nullptr, priority_background);
    fetch_url(r->current_url, r->referer, &r->status, r->priority, cache_mode, 0, allow_bits, 0);
}

// Follows the redirect of the status's object; false when the redirect cannot be followed.
bool follow_redirect(load_request *r, const char *location) {
    // Location may be relative, so it is resolved against the URL that redirected. The result is
    // owned here until current_url takes it over.
    char *target = resolve_url(r->current_url, location);
    if (!target) {
        r->status.state = state_bad_url;
        return false;
    }
    // A target without a fragment leaves the one from an earlier redirect in force.
    if (char *fragment = url_fragment_part(target)) replace_text(&r->fragment, fragment);
    // A redirect back to the current or the first URL raises a lower cache mode to 3. For A to B
    // to A, the second fetch of A therefore differs from the first if that used a lower mode. The
    // redirect has already been counted by now, so the rule for long chains starts with the tenth.
    int mode = r->cache_mode;
    if (mode < 3 && (!std::strcmp(target, r->current_url) || !std::strcmp(target, r->first_url) ||
                     r->redirect_count >= 10))
        mode = 3;
    // Taken before current_url is replaced: the access class must be that of the redirecting URL,
    // not of the target.
    int allow = url_access_class(r->current_url);
    replace_text(&r->current_url, target);
    move_status_watch(&r->status, nullptr, priority_background);
    fetch_url(r->current_url, r->referer, &r->status, r->priority, mode, 0, allow, 0);
    return true;
}

// Whether a 407 came from the proxy asked to open a tunnel (CONNECT) for an https URL: such an
// answer has no page of the server to show.
bool refused_tunnel(const load_request *r) {
    return !url_prefix_differs(r->current_url, "https:") && proxy_for_url(r->current_url);
}

// The 401 and 407 step; true when a new fetch started.
bool handle_credentials(load_request *r, cached_object *object) {
    // True means that the status already belongs to a new fetch. False covers the rest: the state
    // says failed, the answer stands as the result, or a dialog is open and r->dialog is 1. In
    // those cases the status handler goes on and tells the owner.
    int proxy = object->http_code == 407;
    if (proxy && !terminal_by_id(r->terminal_id) && refused_tunnel(r)) {
        // Nobody can be asked for the proxy's password, and the refusal is not the object that was
        // asked for: the fetch failed.
        r->status.state = state_https_forwarding_failed;
        return false;
    }
    // Without a Basic challenge that can be read there is nothing to ask for, and the 401 or 407
    // page itself becomes the result.
    char *realm = parse_basic_realm(r->current_url, object->head ? object->head : "", proxy);
    if (!realm) {
        r->state = request_done;
        return false;
    }
    // For a server, a zero answer from lookup_credentials leads to a new fetch without a question.
    // This step is counted as a redirect; past the limit the request ends as cyclic.
    if (!proxy && !lookup_credentials(r->current_url, realm)) {
        mem_free(realm);
        if (!count_redirect(r)) return false;
        refetch(r, 3, 0);
        return true;
    }
    // A 401 for a URL that names a user itself is not asked about either. For a proxy the user in
    // the URL plays no part.
    url_parts parts;
    bool user_in_url = !split_url(r->current_url, &parts) && parts.user;
    terminal *term = terminal_by_id(r->terminal_id);
    if ((!proxy && user_in_url) || !term) {
        // Without a terminal nobody can be asked: the answer stands as the result.
        r->state = request_done;
        mem_free(realm);
        return false;
    }
    auto *dialog = static_cast<credential_dialog *>(mem_calloc(sizeof(credential_dialog)));
    char *host = credential_host_text(term, r->current_url, proxy);
    dialog->text = credential_dialog_text(term, realm, host);
    if (host) mem_free(host);
    // The realm now belongs to the dialog record, so unlike on the paths above it is not freed
    // here.
    dialog->realm = realm;
    dialog->proxy = proxy;
    dialog->request_id = r->id;
    // While this is set, notify_load_request leaves the request's state alone. The redirect count
    // starts again, so that the fetch after the user's answer has the full allowance.
    r->dialog = 1;
    r->redirect_count = 0;
    show_credential_dialog(term, dialog);
    return false;
}

// Maps a failed TLS result to the flag that would permit it. 0 means that the user cannot decide
// about this result, and ask_about_certificate then leaves it as a plain error.
int accept_bit_of(int result) {
    switch (result) {
    case state_invalid_certificate:
        return host_flag_accept_invalid_certificate;
    case state_downgraded_tls:
        return host_flag_accept_downgraded_method;
    case state_insecure_cipher:
        return host_flag_accept_insecure_cipher;
    default:
        return 0;
    }
}

// The certificate step: true when the request now waits on a question.
bool ask_about_certificate(load_request *r, load_status *status) {
    // A question is asked just when nothing was received, the result is one a user may accept, the
    // option is set to ask, a terminal exists and the host is not marked "never ask". On false the
    // failure goes on to the owner as an error.
    int bit = accept_bit_of(status->state);
    if (status->cache_entry || !bit || ssl_certificates != 1) return false;
    terminal *term = terminal_by_id(r->terminal_id);
    if (!term) return false;
    char *host = url_host_copy(r->current_url);
    if (!host) return false;
    if (get_host_flags(host) & host_flag_never_ask_certificate) {
        mem_free(host);
        return false;
    }
    // Set before the search for an open box: answer_cert_question finds the waiting requests by
    // this value, including those that share a box opened for another.
    r->dialog = 2;
    r->redirect_count = 0;
    auto *q = static_cast<cert_question *>(mem_calloc(sizeof(cert_question)));
    q->terminal_id = r->terminal_id;
    // The question takes over the host text; the paths that open no box must free it.
    q->host = host;
    q->accept_bit = bit;
    q->result = status->state;
    q->port = url_port_number(r->current_url);
    // The fingerprint is looked up under the name the TLS client uses, which can differ from the
    // host shown. It is kept in the question, so that a later yes applies to this certificate. The
    // other two results need none.
    if (q->result == state_invalid_certificate) {
        char *tls_host = tls_host_copy(r->current_url);
        q->has_fingerprint = tls_shown_fingerprint(tls_host, q->port, q->fingerprint);
        mem_free(tls_host);
    }
    if (cert_question_open(term, q)) {
        // The open box answers for this request too.
        mem_free(q->host);
        mem_free(q);
        return true;
    }
    show_cert_question(term, q);
    return true;
}

// Credential dialog.

constexpr int credential_field_count = 2;
constexpr unsigned char dialog_text_attribute = 56;
constexpr unsigned char braille_text_attribute = 7;

// Runs when the dialog closes, before the toolkit frees the edit buffers and the pointer list: the
// password must not stay behind in freed memory.
void wipe_credential_dialog(dialog_state *dialog) {
    // The password can be in two places, the edit buffer of the password item and the field of the
    // record, and both are overwritten. data_length is the size of the whole buffer, so remains of
    // a longer earlier entry go too.
    auto *record = static_cast<credential_dialog *>(dialog->spec->udata);
    for (int i = 0; i < dialog->count; ++i) {
        dialog_item_state *item = &dialog->items[i];
        if (item->spec->kind == item_password && item->buffer)
            std::memset(item->buffer, 0, static_cast<std::size_t>(item->spec->data_length));
    }
    std::memset(record->password, 0, sizeof record->password);
}

// OK, after the fields were copied back into the record.
void credentials_entered(void *record) {
    auth_dialog_ok(static_cast<credential_dialog *>(record));
}

int cancel_credentials(dialog_state *dialog, dialog_item_state *) {
    // The window is fetched first and removed last: the record, reached through the dialog, must
    // still exist while the request is being settled.
    ui_window *window = dialog->window;
    auth_dialog_cancel(static_cast<credential_dialog *>(dialog->spec->udata));
    remove_window(window);
    return 0;
}

// Certificate question.

bool same_cert_question(void *argument, void *udata2) {
    // The first argument is the question about to be asked, the second that of an open box, which
    // may be null. One box serves all requests with the same terminal, host and kind of failure.
    auto *wanted = static_cast<const cert_question *>(argument);
    auto *open = static_cast<const cert_question *>(udata2);
    return open && open->result == wanted->result && open->terminal_id == wanted->terminal_id &&
           !std::strcmp(open->host, wanted->host);
}

void answer_cert_yes(void *question) {
    answer_cert_question(static_cast<cert_question *>(question), cert_answer::yes);
}

void answer_cert_no(void *question) {
    answer_cert_question(static_cast<cert_question *>(question), cert_answer::no);
}

void answer_cert_never(void *question) {
    answer_cert_question(static_cast<cert_question *>(question), cert_answer::never);
}

} // namespace

int load_request_count() {
    int n = 0;
    for (load_request *r = request_list.next; r != list_end(); r = r->next) ++n;
    return n;
}

// Null when the request has ended; callers holding an id from a dialog must expect that.
load_request *find_load_request(std::uint64_t id) {
    for (load_request *r = request_list.next; r != list_end(); r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

// Creates a request with one reference, which belongs to the caller, and starts its first fetch.
// The texts are copied, so the caller's may go afterwards. Without a terminal the id is 0.
void start_load_request(terminal *term, const char *url, const char *referer, int priority, int cache_mode,
                        int allow_bits, load_upcall upcall, void *data, load_request **result) {
    auto *r = static_cast<load_request *>(mem_calloc(sizeof(load_request)));
    r->references = 1;
    r->id = next_request_id++;
    r->terminal_id = term ? term->id : 0;
    r->status.end_callback = load_request_status_handler;
    r->status.callback_data = r;
    r->first_url = mem_strdup(url);
    r->current_url = mem_strdup(url);
    r->referer = referer ? mem_strdup(referer) : nullptr;
    r->priority = priority;
    r->cache_mode = cache_mode;
    r->allow_bits = allow_bits;
    r->upcall = upcall;
    r->upcall_data = data;
    // Set a second back, so that the throttle in notify_load_request does not hold up the first
    // upcall.
    r->last_upcall_ms = interval_time_ms() - 1000;
    r->next = request_list.next;
    r->prev = list_end();
    request_list.next->prev = r;
    request_list.next = r;
    // The request is linked and the caller's slot filled before the fetch starts, so that whatever
    // the fetch sets off finds both in place.
    if (result) *result = r;
    fetch_url(url, referer, &r->status, priority, cache_mode, 0, allow_bits, 0);
}

void ref_load_request(load_request *request, load_request **out) {
    // Each reference taken here needs its own call of unref_load_request or drop_load_request.
    request->references++;
    *out = request;
}

// Gives up one reference and clears the caller's slot, so the same slot can be passed again
// without harm. new_status matters just for the last reference: the watch then moves to it, and a
// running transfer can go on for another owner.
void unref_load_request(load_request **slot, load_status *new_status, int new_priority) {
    load_request *r = *slot;
    if (!r) return;
    *slot = nullptr;
    if (--r->references > 0) return;
    if (r->references < 0) internal_error("load request reference count underflow");
    // The status lies inside the request and its callback points at it, so the watch must be gone
    // before the memory is.
    move_status_watch(&r->status, new_status, new_priority);
    if (r->timer) {
        cancel_timer(r->timer);
        r->timer = nullptr;
    }
    // The two fields hold separate locks even when they name the same object, so each is given
    // back on its own.
    if (r->held_object) r->held_object->lock_count--;
    if (r->data_object) r->data_object->lock_count--;
    mem_free(r->first_url);
    mem_free(r->current_url);
    if (r->referer) mem_free(r->referer);
    if (r->fragment) mem_free(r->fragment);
    r->prev->next = r->next;
    r->next->prev = r->prev;
    mem_free(r);
}

void drop_load_request(load_request **request) {
    unref_load_request(request, nullptr, priority_background);
}

void detach_object_connection(load_request *request, long long offset) {
    if (request->state == request_loading || request->state == request_error)
        internal_error("detach_object_connection: no data received");
    // With other references left nothing is detached, since their holders still depend on the
    // transfer.
    if (request->references != 1) return;
    detach_connection(&request->status, offset, 0, 1);
}

// Runs when the status changes and decides what an ended fetch leads to: a certificate question, a
// redirect, credentials or a result. Only a request still in request_loading goes through these
// steps, so one already settled is not fetched again. The owner is not called from here but
// through a timer.
void load_request_status_handler(load_status *status, void *data) {
    auto *r = static_cast<load_request *>(data);
    sync_held_object(r);
    cached_object *object = status->cache_entry;
    if (status->state < 0 && r->state == request_loading) {
        if (ask_about_certificate(r, status)) {
            // The answer decides; the owner hears of it through the timer.
        } else if (object && object->redirect_url) {
            // If the redirect is over the limit or cannot be resolved, the state set by the helper
            // stands and control falls through to the timer, which reports it.
            if (count_redirect(r)) {
                // follow_redirect moves the status away from this object, so it works on its own
                // copy of the location.
                char *location = mem_strdup(object->redirect_url);
                bool started = follow_redirect(r, location);
                mem_free(location);
                if (started) return;
            }
        } else if (object && (object->http_code == 401 || object->http_code == 407)) {
            if (handle_credentials(r, object)) return;
        }
    }
    // Redirects and the 401 and 407 answers are kept from counting as page data here. An answer of
    // the latter kind becomes the result through handle_credentials or auth_dialog_cancel, which
    // set request_done.
    if ((status->state == state_transferring || status->state < 0) && object && !object->redirect_url &&
        object->http_code != 401 && object->http_code != 407 && r->state >= request_loading)
        r->state = request_data;
    if (r->state == request_data || r->state == request_done) take_data_object(r, object);
    restart_timer(r, 0);
}

// Works out the request's state from its status and calls the owner, at once for an ended fetch
// and throttled for a running one. The owner may drop the request in the upcall, so r is not read
// after it.
int notify_load_request(load_request *r) {
    r->timer = nullptr;
    sync_held_object(r);
    std::int64_t previous_length = r->last_length;
    if (r->data_object) r->last_length = r->data_object->length;
    std::uint64_t now = interval_time_ms();
    int state = r->status.state;
    if (state < 0) {
        // With an open dialog the state stays as it is until the answer. Otherwise, no object
        // gives request_error, and an object without a redirect gives request_done on success or
        // request_error_with_data on failure. A cyclic redirect is an error even when there is an
        // object.
        if (!r->dialog) {
            if (!r->held_object)
                r->state = request_error;
            else if (!r->held_object->redirect_url)
                r->state = state == state_cyclic_redirect ? request_error
                           : state == state_ok            ? request_done
                                                          : request_error_with_data;
            else if (state == state_cyclic_redirect)
                r->state = request_error;
        }
        // Counted as a second ago, so that a fetch started after this one is reported without
        // delay.
        r->last_upcall_ms = now - 1000;
        return r->upcall ? r->upcall(r, r->upcall_data) : 0;
    }
    if (state == state_transferring) {
        // Armed before the upcalls: if the owner drops the request, unref_load_request cancels it.
        // stream_upcall must leave the request alive, because r is read again after it.
        r->timer = start_timer(transferring_tick_ms, notify_timer, r);
        if (r->stream_upcall && r->data_object) r->stream_upcall(r, r->upcall_data);
        // Growing data is reported at most every 100 ms, unchanged data once a second. At 300 ms
        // since the last upcall, a longer object leads to a call and one of the same length does
        // not; at 1000 ms the call comes in both cases.
        std::uint64_t d = now - r->last_upcall_ms;
        if (d < 1000 && (d < 100 || !r->data_object || r->data_object->length == previous_length)) return 0;
        r->last_upcall_ms = now;
        return r->upcall ? r->upcall(r, r->upcall_data) : 0;
    }
    // Before data flows, the owner hears once a second and without throttling, so that it can show
    // the state of the connection.
    r->timer = start_timer(waiting_tick_ms, notify_timer, r);
    r->last_upcall_ms = now - 1000;
    return r->upcall ? r->upcall(r, r->upcall_data) : 0;
}

text_id credential_dialog_title(int proxy) {
    return proxy ? text_proxy_authorization_required : text_authorization_required;
}

// Builds the prompt with the realm and, on a second line, the host when there is one. The caller
// owns the text.
char *credential_dialog_text(terminal *term, const char *realm, const char *host_text) {
    char *text = str_new();
    int length = 0;
    str_append(&text, &length, translate_text(text_enter_username_for, term));
    str_append(&text, &length, realm);
    if (host_text) {
        str_append_char(&text, &length, '\n');
        str_append(&text, &length, translate_text(text_at_host, term));
        str_append(&text, &length, host_text);
    }
    return text;
}

char *credential_host_text(terminal *term, const char *url, int proxy) {
    // For a proxy the setting itself is shown, as it names the server that asks. Otherwise it is
    // the host in display form with the port only if the URL spells one out, such as
    // "example.org:8080". Null when neither can be had; the prompt then leaves out its second
    // line.
    if (proxy) {
        const char *setting = proxy_for_url(url);
        return setting ? mem_strdup(setting) : nullptr;
    }
    char *host = url_host_copy(url);
    if (!host) return nullptr;
    char *text = idn_host_text(term, host);
    mem_free(host);
    if (char *port = url_port_text_copy(url)) {
        heap_str_concat(&text, ":");
        heap_str_concat(&text, port);
        mem_free(port);
    }
    return text;
}

void show_credential_dialog(terminal *term, credential_dialog *record) {
    // The two fields come first and the two buttons after them; lay_out_credential_dialog splits
    // the items by that order. The fields point into the record, which must therefore live as long
    // as the dialog.
    dialog_spec *spec = new_dialog_spec(credential_field_count + 2);
    spec->title = credential_dialog_title(record->proxy);
    spec->layout = lay_out_credential_dialog;
    spec->close_hook = wipe_credential_dialog;
    spec->udata = record;
    spec->after_ok = credentials_entered;
    spec->after_ok_argument = record;
    dialog_item_spec *items = spec->items;
    items[0] = {.kind = item_field, .data_length = sizeof record->user, .data = record->user};
    items[1] = {.kind = item_password, .data_length = sizeof record->password, .data = record->password};
    items[2] = {.kind = item_button, .group = button_on_enter, .function = confirm_dialog, .label = text_ok};
    items[3] = {
        .kind = item_button, .group = button_on_escape, .function = cancel_credentials, .label = text_cancel};
    // Freed when the dialog closes, after the close hook has wiped the password. The list ends at
    // the first null: the strings that could be missing come last.
    open_dialog(term, spec, collect_pointer_list(record, spec, record->text, record->realm));
}

// One routine does both passes, so the rows measured and the rows drawn cannot differ. With a null
// terminal it only moves the row and widens the width; the second pass uses the width found by the
// first.
void lay_out_credential_dialog(dialog_state *dialog) {
    terminal *term = dialog->window->term;
    auto *record = static_cast<credential_dialog *>(dialog->spec->udata);
    const char *text = record->text;
    const text_id labels[credential_field_count] = {text_user_id, text_password};
    dialog_item_state *fields = dialog->items;
    dialog_item_state *buttons = dialog->items + credential_field_count;
    int button_count = dialog->count - credential_field_count;
    unsigned char attribute = is_braille_terminal(term) ? braille_text_attribute : dialog_text_attribute;
    int line = 0, word = 0;
    measure_text_and_buttons(term, text, buttons, button_count, &line, &word);
    int width = dialog_content_width(term, line, word, 1);
    // Measure, then size, centre and frame the dialog, then place and draw the same rows.
    auto place = [&](terminal *draw, int x, int *row, int w, int *widest) {
        wrap_dialog_text(dialog, draw, text, x, row, w, widest, attribute, 0);
        ++*row;
        for (int i = 0; i < credential_field_count; ++i)
            place_text_and_field(dialog, draw, labels[i], &fields[i], x, row, w, widest, attribute, 0);
        ++*row;
        place_button_rows(dialog, draw, buttons, button_count, x, row, w, widest, 1);
    };
    int row = 0, widest = 0;
    place(nullptr, 0, &row, width, &widest);
    frame_dialog_content(dialog, term, widest, row);
    // Read after framing, which is what gives the dialog its position; the offsets put the text
    // inside the frame.
    row = dialog->y + 3;
    place(term, dialog->x + 6, &row, widest, nullptr);
}

text_id cert_question_title(int result) {
    return state_text(result, nullptr);
}

char *cert_question_text(terminal *term, const char *host, int result) {
    char *text = str_new();
    int length = 0;
    str_append(&text, &length, translate_text(text_the_server, term));
    char *shown = idn_host_text(term, host);
    str_append(&text, &length, shown);
    mem_free(shown);
    // The last wording serves every other result, which holds because accept_bit_of lets through
    // just the three kinds.
    text_id rest = result == state_invalid_certificate ? text_no_valid_certificate_question
                   : result == state_downgraded_tls    ? text_downgraded_method_question
                                                       : text_insecure_cipher_question;
    str_append(&text, &length, translate_text(rest, term));
    return text;
}

void show_cert_question(terminal *term, cert_question *q) {
    char *text = cert_question_text(term, q->host, q->result);
    // The box owns the question, its host and its text.
    pointer_list *owned = collect_pointer_list(q->host, q, text);
    message_box(term, owned, cert_question_title(q->result), 1, text, nullptr, q, 3, text_no, answer_cert_no,
                button_on_escape, text_yes, answer_cert_yes, button_on_enter, text_never, answer_cert_never,
                0);
}

int cert_question_open(terminal *term, const cert_question *q) {
    return message_box_open(term, cert_question_title(q->result), same_cert_question,
                            const_cast<cert_question *>(q));
}

// Applies one answer to all requests that wait for it. Yes remembers the permission and fetches
// again; never stores a refusal that stops later questions about the host; no stores nothing, so
// the next failure asks again.
void answer_cert_question(cert_question *q, cert_answer answer) {
    int result = q->result;
    // Reloading may run the status handler again before the box closes: an answered question must
    // not count as the open box of a new one.
    q->result = 0;
    if (answer == cert_answer::yes) {
        if (q->has_fingerprint) {
            // The TLS client names the host without its trailing dot.
            char *tls_host = mem_strdup(q->host);
            std::size_t length = std::strlen(tls_host);
            if (length && tls_host[length - 1] == '.') tls_host[length - 1] = 0;
            // The acceptance is for the fingerprint recorded when the question was made, together
            // with host and port, and not for the host in general.
            tls_accept_certificate(tls_host, q->port, q->fingerprint);
            mem_free(tls_host);
        }
        set_host_flags(q->host, q->accept_bit);
        clear_host_flags(q->host, host_flag_never_ask_certificate);
    } else if (answer == cert_answer::never) {
        // Yes and never exclude each other, so each clears the other's bits. A host with 0x41 that
        // gets "never" ends with 0x201: the accept bit 0x40 is gone and the unrelated 0x1 stays.
        set_host_flags(q->host, host_flag_never_ask_certificate);
        clear_host_flags(q->host, host_flag_accept_invalid_certificate | host_flag_accept_downgraded_method |
                                      host_flag_accept_insecure_cipher);
    }
    // Reloading may end other requests of the list: collect the ids first, then find each again.
    // Every waiting request is collected: one left out would wait for a box that is gone.
    std::vector<std::uint64_t, mem_allocator<std::uint64_t>> ids;
    for (load_request *r = request_list.next; r != list_end(); r = r->next) {
        // The same terminal, result and host that let a request share the box; result was saved
        // above because the question's own field is already 0.
        if (r->terminal_id != q->terminal_id || r->dialog != 2 || r->status.state != result) continue;
        char *host = url_host_copy(r->current_url);
        bool same = host && !std::strcmp(host, q->host);
        if (host) mem_free(host);
        if (same) ids.push_back(r->id);
    }
    for (std::uint64_t id : ids) {
        load_request *r = find_load_request(id);
        // An earlier turn of this loop may have ended this request.
        if (!r) continue;
        r->dialog = 0;
        if (answer == cert_answer::yes) {
            refetch(r, 1, 0);
        } else {
            // The user has just answered a box about this failure, so the owner is told that no
            // further error box is wanted.
            r->no_error_box = 1;
            r->state = request_error;
            restart_timer(r, 0);
        }
    }
}

// If the request ended while the dialog was open, the entry is dropped. Otherwise the credentials
// are stored before the fetch starts, so that the new request can use them.
void auth_dialog_ok(credential_dialog *dialog) {
    load_request *r = find_load_request(dialog->request_id);
    if (!r) return;
    store_credentials(r->current_url, dialog->realm, dialog->user, dialog->password, dialog->proxy);
    r->dialog = 0;
    refetch(r, 3, 0);
}

// Cancelling makes the refusal the result: the object held through the status becomes the data
// object, and the timer tells the owner.
void auth_dialog_cancel(credential_dialog *dialog) {
    load_request *r = find_load_request(dialog->request_id);
    if (!r) return;
    r->dialog = 0;
    r->state = request_done;
    take_data_object(r, r->held_object);
    restart_timer(r, 0);
}

// Wipes the password, then frees the two texts the record owns. The record itself is left to the
// caller.
void free_credential_dialog(credential_dialog *dialog) {
    std::memset(dialog->password, 0, sizeof dialog->password);
    if (dialog->realm) mem_free(dialog->realm);
    if (dialog->text) mem_free(dialog->text);
}

} // namespace norvo
