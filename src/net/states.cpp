// State codes and their texts. System error texts are interned on a program-wide list so that the
// callers can keep the pointer for as long as they show it; the list is freed only at exit.
#include "net/states.h"

#include <climits>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"

namespace norvo {

const state_row state_table[] = {
    {state_waiting, "Waiting in queue"},
    {state_looking_up, "Looking up host"},
    {state_connecting, "Making connection"},
    {state_connecting_other_address, "Making connection to another address"},
    {state_socks_connecting, "Making Socks connection"},
    {state_tls_negotiation, "SSL negotiation"},
    {state_request_sent, "Request sent"},
    {state_logging_in, "Logging in"},
    {state_getting_headers, "Getting headers"},
    {state_server_processing, "Server is processing request"},
    {state_transferring, "Transferring"},
    {state_ok, "OK"},
    {state_interrupted, "Interrupted"},
    {state_internal_error, "Internal error"},
    {state_out_of_memory, "Out of memory"},
    {state_host_not_found, "Host not found"},
    {state_proxy_not_found, "Proxy not found"},
    {state_socket_write_error, "Error writing to socket"},
    {state_socket_read_error, "Error reading from socket"},
    {state_data_modified, "Data modified"},
    {state_bad_url, "Bad URL syntax"},
    {state_bad_proxy, "Bad proxy syntax"},
    {state_receive_timeout, "Receive timeout"},
    {state_must_restart, "Request must be restarted"},
    {state_socket_state_unknown, "Can't get socket state"},
    {state_cyclic_redirect, "Cyclic redirect"},
    {state_too_large_file, "Too large file"},
    {state_bad_http_response, "Bad HTTP response"},
    {state_http_100, "HTTP 100 (\?\?\?)"},
    {state_no_content, "No content"},
    {state_https_forwarding_failed, "HTTPS forwarding failed"},
    {state_invalid_certificate, "Invalid certificate"},
    {state_downgraded_tls, "Downgraded SSL/TLS method"},
    {state_insecure_cipher, "Insecure cipher"},
    {state_unknown_file_type, "Unknown file type"},
    {state_file_open_error, "Error opening file"},
    {state_bad_ftp_response, "Bad FTP response"},
    {state_ftp_unavailable, "FTP service unavailable"},
    {state_bad_ftp_login, "Bad FTP login"},
    {state_ftp_port_failed, "FTP PORT command failed"},
    {state_file_not_found, "File not found"},
    {state_ftp_file_error, "FTP file error"},
    {state_tls_error, "SSL error"},
    {state_no_tls_support, "This version of Norvo does not contain SSL/TLS support"},
    {state_bad_socks_version, "Bad Socks version (4a is required)"},
    {state_socks_rejected, "Socks connection rejected or failed"},
    {state_socks_identd, "Socks proxy can't connect to identd server"},
    {state_bad_socks_user, "Bad Socks userid"},
    {state_unknown_socks_error, "Unknown Socks error"},
    {state_no_smb_client, "No smb client program installed (supported is smbclient or smbc)"},
    {state_blocked_url, "This URL is in your blocklist"},
    {state_no_proxy, "No proxy for this connection and connections without proxies are disabled"},
    {state_smb_not_allowed, "Hyperlinks to the SMB protocol are not allowed"},
    {state_local_files_not_allowed, "Hyperlinks to local files are not allowed"},
    {state_waiting_redirect_confirmation, "Waiting for redirect confirmation"},
    {0, nullptr},
};

namespace {

constexpr text_id text_unknown_error = "Unknown error";

// One interned system text; the text follows the record.
struct error_text_entry {
    error_text_entry *next;
    error_text_entry *prev;
    char text[1];
};

struct error_text_list {
    error_text_entry *next;
    error_text_entry *prev;
};
error_text_list interned{reinterpret_cast<error_text_entry *>(&interned),
                         reinterpret_cast<error_text_entry *>(&interned)};

error_text_entry *list_head() {
    return reinterpret_cast<error_text_entry *>(&interned);
}

const char *intern_text(const char *text) {
    for (error_text_entry *e = interned.next; e != list_head(); e = e->next)
        if (!std::strcmp(e->text, text)) return e->text;
    std::size_t length = std::strlen(text);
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
    interned.prev = list_head();
}

} // namespace norvo
