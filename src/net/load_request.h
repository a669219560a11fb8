// Load requests: what a session, a frame, a download or the dump holds on one URL. A request wraps
// one watcher of the scheduler, follows redirects, asks for credentials on 401 and 407, keeps a
// simple outcome for its owner and calls the owner back from a timer at a bounded rate, never from
// inside the scheduler. Requests are reference-counted; the last release leaves the fetch to the
// scheduler as background work.
#pragma once

#include <cstdint>

#include "core/event_loop.h"
#include "core/texts.h"
#include "net/scheduler.h"

namespace norvo {

struct terminal;
struct cached_object;
struct dialog_state;
struct load_request;

using load_upcall = int (*)(load_request *request, void *data);

// Outcomes for the owner.
constexpr int request_loading = 0;
constexpr int request_data = 1;
constexpr int request_error = -1;
constexpr int request_error_with_data = -2;
constexpr int request_done = -3;

constexpr int max_followed_redirects = 15;

struct load_request {
    load_request *next{};
    load_request *prev{};
    int references{};
    std::uint64_t id{};
    std::uint64_t terminal_id{};  // 0 when none
    load_status status{};         // its end callback is load_request_status_handler
    cached_object *held_object{}; // the status's object, locked while held
    cached_object *data_object{}; // what the owner shows, locked; set once
    char *first_url{};
    char *current_url{};
    char *referer{};
    char *fragment{}; // of the last redirect target, or null
    int priority{};
    int cache_mode{};
    int allow_bits{}; // what the request may fetch; a reload asks with the same bits
    load_upcall upcall{};
    void *upcall_data{};
    int redirect_count{};
    int state{};
    int dialog{}; // 0 none, 1 credentials, 2 certificate question
    int no_error_box{};
    timer_handle timer{};
    std::int64_t last_length{};
    std::uint64_t last_upcall_ms{};
    // Called from the notify timer at every change while data arrives, before the throttle of the
    // upcall: for an owner that copies the bytes out as they come (the -source writer), so that they
    // leave memory at the rate they arrive. Gets the upcall data; must not free the request.
    load_upcall stream_upcall{};
};

// What the credential dialog of a 401 or 407 answer holds while it is open.
struct credential_dialog {
    char user[256];
    char password[256];
    char *realm;
    int proxy;
    std::uint64_t request_id;
    char *text;
};

// A question whether to accept a doubtful TLS server, open on one terminal. Owned by the pointer
// list of its message box: it goes when the box closes, answered or not.
struct cert_question {
    std::uint64_t terminal_id{};
    char *host{};     // owned
    int accept_bit{}; // host_flag_accept_... of the result
    int result{};     // state_invalid_certificate, state_downgraded_tls or state_insecure_cipher
    // For an invalid certificate: the port and the SHA-256 fingerprint of the certificate shown,
    // to which a Yes is bound.
    int port{};
    int has_fingerprint{};
    unsigned char fingerprint[32]{};
};

enum class cert_answer { no, yes, never };

// The out pointer, when given, receives the request before the fetch starts.
void start_load_request(terminal *term, const char *url, const char *referer, int priority, int cache_mode,
                        int allow_bits, load_upcall upcall, void *data, load_request **result);
void ref_load_request(load_request *request, load_request **out);
void unref_load_request(load_request **request, load_status *new_status, int new_priority);
void drop_load_request(load_request **request);
// Tells the connection how far the -source writer has written, so that it may drop those bytes.
void detach_object_connection(load_request *request, long long offset);
void load_request_status_handler(load_status *status, void *request);
int notify_load_request(load_request *request);
// The request with that id, or null: owners and dialogs find their request again after callbacks.
load_request *find_load_request(std::uint64_t id);

// The dialog's title, and its text: "Enter username for " + realm, and on a second line "at " + the
// host text when there is one (new text).
text_id credential_dialog_title(int proxy);
char *credential_dialog_text(terminal *term, const char *realm, const char *host_text);
// The host text of the dialog: for a server the URL's host as shown, with ":" and the port when the
// URL has one; for a proxy the proxy setting that applies to the URL; null when there is none.
char *credential_host_text(terminal *term, const char *url, int proxy);
// Opens the dialog on the terminal; the dialog takes the record and its strings, and wipes the
// password when it closes.
void show_credential_dialog(terminal *term, credential_dialog *dialog);
// The layout of the credential dialog: its text, the two labelled fields and the buttons.
void lay_out_credential_dialog(dialog_state *dialog);

// The question's buttons: the host's flags change, and every request of the terminal waiting on the
// same question is loaded again (Yes) or ends without an error box (No, Never). The question stays
// its owner's, but no longer matches a new identical question.
void answer_cert_question(cert_question *question, cert_answer answer);
// The title's text id of a result, and the question text for the host (new text).
text_id cert_question_title(int result);
char *cert_question_text(terminal *term, const char *host, int result);
// Opens the message box on the terminal (buttons No, Yes, Never); the box takes the question.
void show_cert_question(terminal *term, cert_question *question);
// 1 when a box with the same question (host and result) is open on the question's terminal.
int cert_question_open(terminal *term, const cert_question *question);

// The credential dialog's buttons; the dialog record stays the caller's.
void auth_dialog_ok(credential_dialog *dialog);
void auth_dialog_cancel(credential_dialog *dialog);
void free_credential_dialog(credential_dialog *dialog);

// The number of requests alive, for tests.
int load_request_count();

} // namespace norvo
