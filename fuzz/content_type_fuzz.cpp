// Fuzzes the content-type questions: the first line of the input is the URL, the rest the stored
// head. Every answer is computed, and the proposed download names must be safe to join to a
// directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/codepages.h"
#include "core/memory.h"
#include "net/content_type.h"
#include "net/programs.h"

namespace {

// Takes ownership of the name and frees it at the end, so a caller must not use it afterwards.
void check_name(char *name) {
    std::size_t n = std::strlen(name);
    // Refusing a leading dot also rules out "." and "..", which would name a directory when
    // joined.
    if (!n || n > static_cast<std::size_t>(norvo::max_download_name) || name[0] == '.' ||
        std::strchr(name, '/'))
        std::abort();
    // Without the cast, UTF-8 bytes from 128 up would be negative where char is signed and count
    // as control bytes.
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(name[i]) < 32 || name[i] == 127) std::abort();
    norvo::mem_free(name);
}

void free_answer(char *text) {
    if (text) norvo::mem_free(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 65536) return 0;
    // The static initializer runs once per process, so the extension entry is stored once, not
    // again for each input.
    static bool ready = [] {
        norvo::init_utf8_codepage_index();
        norvo::extension_entry e{};
        e.extensions = const_cast<char *>("ps,eps,tar.gz");
        e.content_type = const_cast<char *>("application/postscript");
        norvo::store_extension(&e);
        return true;
    }();
    (void)ready;
    std::string input(reinterpret_cast<const char *>(data), size);
    // A NUL would end the text early for readers of c_str().
    for (char &c : input)
        if (!c) c = ' ';
    std::size_t line = input.find('\n');
    std::string url = input.substr(0, line);
    // Without a newline the whole input is the URL; npos + 1 would wrap to 0 and repeat it as the
    // head.
    std::string head = line == std::string::npos ? std::string() : input.substr(line + 1);
    const char *h = head.c_str();
    free_answer(norvo::content_type_of(h, url.c_str()));
    free_answer(norvo::type_from_extension(url.c_str()));
    free_answer(norvo::filename_from_headers(h));
    free_answer(norvo::content_encoding_of(h, url.c_str(), 0));
    check_name(norvo::download_name_of(url.c_str(), h, 0));
    check_name(norvo::download_name_of(url.c_str(), h, 1));
    check_name(norvo::download_name_of(url.c_str(), nullptr, 0));
    norvo::url_extension_names_encoding(url.c_str());
    return 0;
}
