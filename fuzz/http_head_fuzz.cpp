// Fuzzes the HTTP response reader: the input (after one byte that picks the piece size) is the
// server's whole answer, head and body, handed in pieces to the real exchange's reader (the socket
// path itself is fuzzed by http_socket_fuzz); the head
// helpers also read the input as a stored head.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/memory.h"
#include "http_fuzz_driver.h"
#include "net/auth.h"
#include "net/http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size > 200000) return 0;
    std::string answer(reinterpret_cast<const char *>(data + 1), size - 1);
    norvo::fuzz::run_exchange_in_memory(answer, 1 + (data[0] & 63) * 64 + (data[0] >> 6));

    char *head = norvo::mem_dupz(answer.data(), answer.size());
    int code = 0, version = 0;
    norvo::parse_status_line(head, &code, &version);
    for (const char *name : {"Content-Length", "Location", "Set-Cookie", "Expires", "Content-Type"}) {
        char *position = nullptr;
        for (const char *from = head; char *value = norvo::header_field_value(from, name, &position);
             from = position) {
            norvo::parse_http_time(value);
            if (char *p = norvo::header_param_value(value, "charset", 0)) norvo::mem_free(p);
            norvo::mem_free(value);
        }
    }
    if (char *realm = norvo::parse_basic_realm("http://h/", head, 0)) norvo::mem_free(realm);
    norvo::mem_free(head);
    return 0;
}
