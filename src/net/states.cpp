// State codes and their texts. System error texts are interned on a program-wide list so that the
// callers can keep the pointer for as long as they show it; the list is freed only at exit.
#include "net/states.h"

#include <climits>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "data/text_ids.h"

namespace norvo {

// Translates numeric result codes into texts that can be shown. state_text looks the program's own
// codes up in this table, which ends at the row with a null text, and takes other negative codes
// as negated errno values whose text the system supplies. That text arrives in a block that has to
// be freed, so intern_text keeps one lasting copy of each distinct text and state_text returns the
// copy. state_from_errno makes the negated codes. After free_error_texts, pointers to system texts
// returned earlier are no longer valid.
const state_row state_table[] = {
    {state_waiting, text_waiting_in_queue},
    {state_looking_up, text_looking_up_host},
    {state_connecting, text_making_connection},
    {state_connecting_other_address, text_making_connection_to_another_address},
    {state_socks_connecting, text_making_socks_connection},
    {state_tls_negotiation, text_ssl_negotiation},
    {state_request_sent, text_request_sent},
    {state_logging_in, text_logging_in},
    {state_getting_headers, text_getting_headers},
    {state_server_processing, text_server_is_processing_request},
    {state_transferring, text_transferring},
    {state_ok, text_ok},
    {state_interrupted, text_interrupted},
    {state_internal_error, text_internal_error},
    {state_out_of_memory, text_out_of_memory},
    {state_host_not_found, text_host_not_found},
    {state_proxy_not_found, text_proxy_not_found},
    {state_socket_write_error, text_error_writing_to_socket},
    {state_socket_read_error, text_error_reading_from_socket},
    {state_data_modified, text_data_modified},
    {state_bad_url, text_bad_url_syntax},
    {state_bad_proxy, text_bad_proxy_syntax},
    {state_receive_timeout, text_receive_timeout},
    {state_must_restart, text_request_must_be_restarted},
    {state_socket_state_unknown, text_can_t_get_socket_state},
    {state_cyclic_redirect, text_cyclic_redirect},
    {state_too_large_file, text_too_large_file},
    {state_bad_http_response, text_bad_http_response},
    {state_http_100, text_http_100},
    {state_no_content, text_no_content},
    {state_https_forwarding_failed, text_https_forwarding_failed},
    {state_invalid_certificate, text_invalid_certificate},
    {state_downgraded_tls, text_downgraded_ssl_tls_method},
    {state_insecure_cipher, text_insecure_cipher},
    {state_unknown_file_type, text_unknown_file_type},
    {state_file_open_error, text_error_opening_file},
    {state_bad_ftp_response, text_bad_ftp_response},
    {state_ftp_unavailable, text_ftp_service_unavailable},
    {state_bad_ftp_login, text_bad_ftp_login},
    {state_ftp_port_failed, text_ftp_port_command_failed},
    {state_file_not_found, text_file_not_found},
    {state_ftp_file_error, text_ftp_file_error},
    {state_tls_error, text_ssl_error},
    {state_no_tls_support, text_this_version_of_norvo_does_not},
    {state_bad_socks_version, text_bad_socks_version_4a_is_required},
    {state_socks_rejected, text_socks_connection_rejected_or_failed},
    {state_socks_identd, text_socks_proxy_can_t_connect_to},
    {state_bad_socks_user, text_bad_socks_userid},
    {state_unknown_socks_error, text_unknown_socks_error},
    {state_no_smb_client, text_no_smb_client_program_installed_supported},
    {state_blocked_url, text_this_url_is_in_your_blocklist},
    {state_no_proxy, text_no_proxy_for_this_connection_and},
    {state_smb_not_allowed, text_hyperlinks_to_the_smb_protocol_are},
    {state_local_files_not_allowed, text_hyperlinks_to_local_files_are_not},
    {state_waiting_redirect_confirmation, text_waiting_for_redirect_confirmation},
    {0, nullptr},
};

namespace {

// One interned system text; the text follows the record.
struct error_text_entry {
    error_text_entry *next;
    error_text_entry *prev;
    char text[1];
};

// The list is circular and this record is its end marker. Its two pointers match the first two
// fields of error_text_entry, so it can be linked like an entry, but it has no text: a walk must
// stop at list_head() before reading one.
struct error_text_list {
    error_text_entry *next;
    error_text_entry *prev;
};
error_text_list interned{reinterpret_cast<error_text_entry *>(&interned),
                         reinterpret_cast<error_text_entry *>(&interned)};

error_text_entry *list_head() {
    return reinterpret_cast<error_text_entry *>(&interned);
}

// Returns the stored copy of an equal text, or adds one at the front. The list therefore grows
// with the number of distinct messages, not with the number of calls.
const char *intern_text(const char *text) {
    for (error_text_entry *e = interned.next; e != list_head(); e = e->next)
        if (!std::strcmp(e->text, text)) return e->text;
    std::size_t length = std::strlen(text);
    // Checked before the header and the terminator are added, so that the sum passed to mem_alloc
    // stays bounded.
    if (length >= 0x7FFFFFF4u) fatal_block_too_large();
    auto *e = static_cast<error_text_entry *>(mem_alloc(offsetof(error_text_entry, text) + length + 1));
    std::memcpy(e->text, text, length + 1);
    e->next = interned.next;
    e->prev = list_head();
    interned.next->prev = e;
    interned.next = e;
    return e->text;
}

} // namespace

// Errno 111 becomes -111, which state_text turns back into 111. An errno inside the range of the
// program's own codes would be read as one of those once negated, so it gets a fixed code instead,
// as do 0 and negative values.
int state_from_errno(int error) {
    if (error <= 0 || (error >= 2000000000 && error <= 2000000900)) return state_unrepresentable_errno;
    return -error;
}

text_id state_text(int code, terminal *) {
    if (code >= 0 || (code >= state_own_results_end && code <= state_ok)) {
        for (const state_row *row = state_table; row->text; ++row)
            if (row->code == code) return row->text;
        return text_unknown_error;
    }
    // -code cannot overflow: INT_MIN lies below the program's own codes but -INT_MIN does not exist.
    int error = code == INT_MIN ? 0 : -code;
    char *text = system_error_text(error);
    // The text is copied before its block is freed below, so the result never points into that
    // block. An empty system text is not stored.
    const char *result = text[0] ? intern_text(text) : text_unknown_error;
    mem_free(text);
    return result;
}

void free_error_texts() {
    while (interned.next != list_head()) {
        error_text_entry *e = interned.next;
        interned.next = e->next;
        mem_free(e);
    }
    // The loop moves only the next pointers on, so the head's prev still names a freed entry here.
    // Resetting it leaves a proper empty list that intern_text can fill again.
    interned.prev = list_head();
}

} // namespace norvo
