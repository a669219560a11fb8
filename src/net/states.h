// State codes of a fetch (progress 0..10, OK, the program's own results, -errno for system errors),
// the conversion of errno into a code, and the user-interface text of any code.
#pragma once

#include "core/texts.h"

namespace norvo {

// Progress states of a running fetch.
constexpr int state_waiting = 0;
constexpr int state_looking_up = 1;
constexpr int state_connecting = 2;
constexpr int state_connecting_other_address = 3;
constexpr int state_socks_connecting = 4;
constexpr int state_tls_negotiation = 5;
constexpr int state_request_sent = 6;
constexpr int state_logging_in = 7;
constexpr int state_getting_headers = 8;
constexpr int state_server_processing = 9;
constexpr int state_transferring = 10;

// Results: OK, and OK - n for the program's own results.
constexpr int state_ok = -2000000000;
constexpr int state_interrupted = -2000000001;
constexpr int state_internal_error = -2000000002;
constexpr int state_out_of_memory = -2000000003;
constexpr int state_host_not_found = -2000000004;
constexpr int state_proxy_not_found = -2000000005;
constexpr int state_socket_write_error = -2000000006;
constexpr int state_socket_read_error = -2000000007;
constexpr int state_data_modified = -2000000008;
constexpr int state_bad_url = -2000000009;
constexpr int state_bad_proxy = -2000000010;
constexpr int state_receive_timeout = -2000000011;
constexpr int state_must_restart = -2000000012;
constexpr int state_socket_state_unknown = -2000000013;
constexpr int state_cyclic_redirect = -2000000014;
constexpr int state_too_large_file = -2000000015;
constexpr int state_blocked_url = -2000000016;
constexpr int state_smb_not_allowed = -2000000017;
constexpr int state_local_files_not_allowed = -2000000018;
constexpr int state_no_proxy = -2000000019;
constexpr int state_bad_http_response = -2000000100;
constexpr int state_http_100 = -2000000101;
constexpr int state_no_content = -2000000102;
constexpr int state_https_forwarding_failed = -2000000103;
constexpr int state_invalid_certificate = -2000000104;
constexpr int state_downgraded_tls = -2000000105;
constexpr int state_insecure_cipher = -2000000106;
constexpr int state_unknown_file_type = -2000000200;
constexpr int state_file_open_error = -2000000201;
constexpr int state_bad_ftp_response = -2000000300;
constexpr int state_ftp_unavailable = -2000000301;
constexpr int state_bad_ftp_login = -2000000302;
constexpr int state_ftp_port_failed = -2000000303;
constexpr int state_file_not_found = -2000000304;
constexpr int state_ftp_file_error = -2000000305;
constexpr int state_tls_error = -2000000400;
constexpr int state_no_tls_support = -2000000401;
constexpr int state_bad_socks_version = -2000000500;
constexpr int state_socks_rejected = -2000000501;
constexpr int state_socks_identd = -2000000502;
constexpr int state_bad_socks_user = -2000000503;
constexpr int state_unknown_socks_error = -2000000504;
constexpr int state_no_smb_client = -2000000600;
constexpr int state_waiting_redirect_confirmation = -2000000700;
// An errno that cannot be represented; it has no row of its own.
constexpr int state_unrepresentable_errno = -2000000800;
// The program's own results run from state_ok down to this code.
constexpr int state_own_results_end = -2000000900;

struct terminal;

struct state_row {
    int code;
    text_id text;
};
// The 55 rows, ended by {0, nullptr}.
extern const state_row state_table[];

int state_from_errno(int error);
// A text id of the table or an interned system text; pass it through translate_text, never free it.
text_id state_text(int code, terminal *term);
void free_error_texts();

} // namespace norvo
