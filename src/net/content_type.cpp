// Content types, compressions and download file names of loaded objects. The head is read with the
// field helpers of the HTTP response; extension rules and associations come from the type lists.
// File-name parameters follow RFC 2231 / RFC 5987 (charset'language'percent-encoded value).
#include "net/content_type.h"

#include <cstring>
#include <string_view>

#include "core/codepages.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "net/http_response.h"
#include "net/programs.h"
#include "net/url.h"

namespace norvo {

namespace {

using std::string_view;

// The key is a view, so look-ups can compare it with slices of longer text. The value is a
// zero-terminated literal that look_up can hand out as a static C string.
struct text_pair {
    string_view key;
    const char *value;
};

// These types say how the bytes are packed, not what they are, so is_generic_type counts them as
// generic too. Each value is also a key of encoding_extensions; a new one without a row there
// would get no suffix in download_name_of.
constexpr text_pair type_compressions[] = {
    {"application/x-gzip", "gzip"},   {"application/x-tgz", "gzip"},   {"application/x-gtar", "gzip"},
    {"application/x-br", "br"},       {"application/x-zstd", "zstd"},  {"application/zstd", "zstd"},
    {"application/x-bzip2", "bzip2"}, {"application/x-bzip", "bzip2"}, {"application/x-lzma", "lzma"},
    {"application/x-lzma2", "lzma2"}, {"application/x-xz", "lzma2"},   {"application/x-lz", "lzip"},
    {"application/x-lzip", "lzip"},
};

constexpr text_pair extension_compressions[] = {
    {"Z", "compress"}, {"gz", "gzip"},  {"br", "br"},     {"xz", "lzma2"},
    {"lz", "lzip"},    {"zst", "zstd"}, {"bz2", "bzip2"}, {"lzma", "lzma"},
};

// The value is the compression's extension, not its encoding name, so a second look-up is needed:
// tgz gives gz, and extension_compressions turns gz into gzip.
constexpr text_pair tar_suffixes[] = {
    {"tgz", "gz"}, {"tar-gz", "gz"}, {"tbz", "bz2"}, {"tar-bz2", "bz2"}, {"txz", "xz"}, {"tar-xz", "xz"},
};

// Not a plain reverse of extension_compressions: the x- spellings that a Content-Encoding header
// may carry are accepted as well.
constexpr text_pair encoding_extensions[] = {
    {"gzip", "gz"},  {"x-gzip", "gz"}, {"compress", "Z"}, {"x-compress", "Z"}, {"br", "br"},
    {"zstd", "zst"}, {"bzip2", "bz2"}, {"lzma", "lzma"},  {"lzma2", "xz"},     {"lzip", "lz"},
};

// Consulted after the user's extension rules, so a rule for png or gif overrides the row here.
constexpr text_pair builtin_image_extensions[] = {
    {"jpg", "image/jpeg"},      {"pjpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
    {"pjpeg", "image/jpeg"},    {"png", "image/png"},   {"gif", "image/gif"},
    {"xbm", "image/x-xbitmap"}, {"tif", "image/tiff"},  {"tiff", "image/tiff"},
};

constexpr text_pair type_extensions[] = {
    {"image/jpeg", "jpg"},  {"image/jpg", "jpg"},      {"image/jpe", "jpg"},   {"image/pjpe", "jpg"},
    {"image/pjpeg", "jpg"}, {"image/pjpg", "jpg"},     {"image/png", "png"},   {"image/x-png", "png"},
    {"image/gif", "gif"},   {"image/x-bitmap", "xbm"}, {"image/tiff", "tiff"}, {"image/tif", "tiff"},
    {"image/svg", "svg"},   {"image/svg+xml", "svg"},
};

// Rests of "application/x-..." that name a compression rather than a file format.
constexpr string_view compression_rests[] = {"z",     "gz",   "gzip",  "br", "zst", "bz2",
                                             "bzip2", "lzma", "lzma2", "xz", "lz"};

// Labels that tell so little about the content that the extension in the URL or the header's file
// name may replace them, as long as the status is no error.
constexpr string_view generic_types[] = {
    "text/plain",
    "application/octet-stream",
    "application/octetstream",
    "application/octet_stream",
    "application/binary",
    "application/x-www-form-urlencoded",
};

// The sizes are compared first, which keeps the byte comparison inside both views; neither needs a
// terminating zero.
bool equal_nocase(string_view a, string_view b) {
    return a.size() == b.size() && !differs_nocase_n(a.data(), b.data(), a.size());
}

bool starts_nocase(string_view text, string_view prefix) {
    return text.size() >= prefix.size() && equal_nocase(text.substr(0, prefix.size()), prefix);
}

// An empty suffix matches any text. download_name_of relies on this: with no extension to apply,
// the name stays as it is.
bool ends_nocase(string_view text, string_view suffix) {
    return text.size() >= suffix.size() && equal_nocase(text.substr(text.size() - suffix.size()), suffix);
}

template <std::size_t N>
const char *look_up(const text_pair (&table)[N], string_view key) {
    for (const text_pair &row : table)
        if (equal_nocase(row.key, key)) return row.value;
    return nullptr;
}

// A tar short form is first reduced to its compression's extension: tgz becomes gz, then gzip.
// Other extensions go to the second table unchanged.
const char *compression_of_extension_view(string_view extension) {
    if (const char *tar = look_up(tar_suffixes, extension)) extension = tar;
    return look_up(extension_compressions, extension);
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The URL's data part (the whole text when it has none) up to the end of its path.
string_view url_path(const char *url) {
    const char *data = url_data_part(url);
    if (!data) data = url;
    // The test gets the whole URL rather than the data part, because whether ';' and '?' end the
    // path depends on the scheme at its start. The returned view points into the caller's text and
    // lives only as long as that.
    const char *end = data;
    while (*end && !path_ends_at(url, static_cast<unsigned char>(*end))) ++end;
    return {data, static_cast<std::size_t>(end - data)};
}

// The Content-Type value cut at ';', without trailing blanks or surrounding quotes; null without one.
char *bare_content_type(const char *head) {
    char *type = header_field_value(head, "Content-Type", nullptr);
    if (!type) return nullptr;
    // The cut comes before the trimming, so that "text/html ; charset=utf-8" loses the blank
    // before the semicolon too.
    if (char *semicolon = std::strchr(type, ';')) *semicolon = 0;
    std::size_t n = std::strlen(type);
    while (n && static_cast<unsigned char>(type[n - 1]) <= 32) type[--n] = 0;
    // A lone quote is one byte long and must not count as a pair. For a quoted text/html n is 11:
    // nine bytes move down and the zero goes to index 9.
    if (n > 1 && type[0] == '"' && type[n - 1] == '"') {
        std::memmove(type, type + 1, n - 2);
        type[n - 2] = 0;
    }
    return type;
}

bool is_generic_type(string_view type) {
    for (string_view g : generic_types)
        if (equal_nocase(g, type)) return true;
    // A compression type is generic because content_encoding_of reports the packing separately. A
    // paper.ps.gz sent as application/x-gzip can thus still get the type of its ps part.
    return look_up(type_compressions, type) != nullptr;
}

// The status of an HTTP head, or -1 for a head without a status line.
int head_status(const char *head) {
    int code;
    // The -1 lies below the error threshold of 299 used by the callers, so heads of protocols
    // without a status line are treated like successful answers.
    if (!head || parse_status_line(head, &code, nullptr)) return -1;
    return code;
}

// The next ';' at or after p that is not inside a quoted string, or the end of the text.
const char *next_parameter(const char *p) {
    bool quoted = false;
    for (; *p; ++p) {
        if (*p == '"') quoted = !quoted;
        if (*p == ';' && !quoted) break;
    }
    return p;
}

// A parameter of a field value whose name is exactly the given one (so "name" finds neither
// "name*" nor "filename", nor text inside another parameter's quoted value); an empty value counts
// as none.
char *exact_param_value(const char *value, string_view name) {
    // The text before the first ';' (such as "attachment") is skipped, as it is no parameter. Each
    // round parses one whole parameter, wanted or not, so that the next search starts behind its
    // value.
    for (const char *p = next_parameter(value); *p == ';'; p = next_parameter(p)) {
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
        const char *n = p;
        while (*p && *p != '=' && *p != ';' && *p != '"' && *p != ' ' && *p != '\t') ++p;
        bool wanted = equal_nocase({n, static_cast<std::size_t>(p - n)}, name);
        while (*p == ' ' || *p == '\t') ++p;
        // A parameter without '=' has no value; the search goes on from here to the next ';'.
        if (*p != '=') continue;
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
        const char *start = p;
        const char *end;
        if (*p == '"') {
            // The value starts behind the quote and ends at the closing one, at a control byte or
            // at the end of the text. Semicolons and blanks inside the quotes stay part of it.
            start = ++p;
            while (*p && *p != '"' && static_cast<unsigned char>(*p) >= 0x20) ++p;
            end = p;
            if (*p == '"') ++p;
        } else {
            while (*p && *p != ';' && static_cast<unsigned char>(*p) >= 0x20) ++p;
            end = p;
            while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
        }
        if (!wanted) continue;
        // An empty value ends the search even if the name occurs again later. The caller then
        // turns to its next source, for instance from filename* to filename.
        if (end == start) return nullptr;
        return mem_dupz(start, static_cast<std::size_t>(end - start));
    }
    return nullptr;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX in place; decoded zero bytes are dropped.
void percent_decode(char *text) {
    char *out = text;
    // The output never gets ahead of the input, so one buffer is enough. Each byte is decoded
    // once: "%2541" becomes "%41", not "A".
    for (const char *p = text; *p; ++p) {
        int high, low;
        // p[2] is read only after p[1] proved to be a hex digit, hence not the terminator, so a
        // text ending in "%" or "%4" is not overrun. Such incomplete sequences are copied as they
        // stand.
        if (*p == '%' && (high = hex_value(p[1])) >= 0 && (low = hex_value(p[2])) >= 0) {
            char byte = static_cast<char>(high * 16 + low);
            if (byte) *out++ = byte;
            p += 2;
        } else {
            *out++ = *p;
        }
    }
    *out = 0;
}

char *concat(string_view a, string_view b) {
    char *text = str_new();
    int length = 0;
    str_append(&text, &length, a);
    str_append(&text, &length, b);
    return text;
}

// The extension for saving an object of this type, or null; the result is the caller's.
char *extension_for_type(const char *type) {
    // HTML is answered before the user's list is read, so no rule there changes the extension of
    // the types that mime_is_html accepts, text/xml among them.
    if (mime_is_html(type)) return mem_strdup("html");
    for (extension_entry *e = extension_list.next; e != &extension_list; e = e->next) {
        if (!equal_nocase(e->content_type, type)) continue;
        string_view list = e->extensions;
        std::size_t comma = list.find(',');
        // Without a comma find gives npos, and substr then takes the whole list. Only the first
        // item counts; if it is blank, the loop goes on to later entries of the same type.
        string_view first = list.substr(0, comma);
        while (!first.empty() && static_cast<unsigned char>(first.front()) <= 32) first.remove_prefix(1);
        while (!first.empty() && static_cast<unsigned char>(first.back()) <= 32) first.remove_suffix(1);
        if (!first.empty()) return mem_dupz(first.data(), first.size());
    }
    if (const char *ext = look_up(type_extensions, type)) return mem_strdup(ext);
    string_view t = type;
    if (starts_nocase(t, "application/x-")) {
        // 14 is the length of "application/x-". A short rest without '-' is taken as the extension
        // itself: application/x-dvi gives dvi. application/x-gzip gives null, since gzip tells
        // nothing about the file inside. type_from_extension builds its guesses the opposite way.
        string_view rest = t.substr(14);
        if (!rest.empty() && rest.size() <= 4 && rest.find('-') == string_view::npos) {
            for (string_view c : compression_rests)
                if (equal_nocase(c, rest)) return nullptr;
            return mem_dupz(rest.data(), rest.size());
        }
    }
    return nullptr;
}

// The download name made harmless to join to a directory: no control bytes, no leading dot (no
// ".", "..", nor hidden files), not empty, and short enough for a file system, keeping the extension.
char *make_name_safe(char *name) {
    // Takes over the name and may return another block, so the caller must use only the result.
    // Separators are replaced here again because a name taken from a URL can gain them when %2F is
    // decoded.
    for (char *p = name; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32 || *p == 127 || is_separator(*p)) *p = '_';
    // An empty name becomes "_" and ".profile" becomes "_.profile". This comes before the length
    // check, as the prefix adds a byte.
    if (!*name || *name == '.') {
        char *prefixed = concat("_", name);
        mem_free(name);
        name = prefixed;
    }
    std::size_t n = std::strlen(name);
    if (n > static_cast<std::size_t>(max_download_name)) {
        const char *dot = std::strrchr(name, '.');
        // The kept tail includes the dot and is at most 32 bytes; anything longer after the last
        // dot is not treated as an extension and is simply cut. With 300 bytes ending in ".html"
        // keep is 5: the tail moves to offset 250 and the zero goes to 255. The two ranges can
        // overlap, hence memmove.
        std::size_t keep = dot && n - static_cast<std::size_t>(dot - name) <= 32
                               ? n - static_cast<std::size_t>(dot - name)
                               : 0;
        std::memmove(name + max_download_name - keep, name + n - keep, keep);
        name[max_download_name] = 0;
    }
    return name;
}

} // namespace

int path_ends_at(const char *url, unsigned char byte) {
    if (!byte) return 1;
    if (byte == 1 || byte == '#') return 1;
    // The four letters cover https as well. For other schemes, and for plain file names passed in
    // place of a URL, ';' and '?' are ordinary characters of the name.
    if (byte == ';' || byte == '?') return !differs_nocase_n(url, "http", 4);
    return 0;
}

int comma_list_has(const char *list, const char *text, int length) {
    // Callers pass a length of 0 for a name without an extension or with a trailing dot. Without
    // this test it would match the empty item in a list such as "gz,,bz2".
    if (length <= 0 || !list) return 0;
    string_view rest = list;
    string_view wanted{text, static_cast<std::size_t>(length)};
    for (;;) {
        std::size_t comma = rest.find(',');
        string_view item = rest.substr(0, comma);
        while (!item.empty() && static_cast<unsigned char>(item.front()) <= 32) item.remove_prefix(1);
        while (!item.empty() && static_cast<unsigned char>(item.back()) <= 32) item.remove_suffix(1);
        if (equal_nocase(item, wanted)) return 1;
        if (comma == string_view::npos) return 0;
        rest.remove_prefix(comma + 1);
    }
}

const char *compression_of_type(const char *type) {
    return type ? look_up(type_compressions, type) : nullptr;
}

const char *compression_of_extension(const char *extension) {
    return extension ? compression_of_extension_view(extension) : nullptr;
}

// Gives the compression's extension (gz for tgz), whereas compression_of_extension gives the
// encoding name (gzip).
const char *tar_suffix_compression(const char *extension) {
    return extension ? look_up(tar_suffixes, extension) : nullptr;
}

const char *extension_of_encoding(const char *encoding) {
    return encoding ? look_up(encoding_extensions, encoding) : nullptr;
}

int mime_is_html(const char *type) {
    if (!type) return 0;
    for (string_view html : {"text/html", "text-html", "text/x-server-parsed-html", "text/xml"})
        if (equal_nocase(html, type)) return 1;
    // Only the start is compared, so that application/xhtml+xml counts too.
    return starts_nocase(type, "application/xhtml") ? 1 : 0;
}

char *type_from_extension(const char *url) {
    string_view path = url_path(url);

    // The extension: after the last dot of the last component, except that a compression suffix
    // after it keeps the dot before (paper.ps.gz names ps).
    const char *kept = nullptr;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (is_separator(c)) {
            // Dots in directory names do not count: /v1.2/readme has no extension.
            kept = nullptr;
        } else if (c == '.') {
            // The whole rest of the path must name a compression, and an earlier dot must exist.
            // In paper.ps.gz the scan stops at the second dot and keeps .ps; in archive.gz no dot
            // came before, so gz itself is the extension.
            if (kept && compression_of_extension_view(path.substr(i + 1))) break;
            kept = path.data() + i;
        }
    }
    string_view extension;
    if (kept) {
        const char *start = kept + 1;
        const char *end = start;
        while (end < path.data() + path.size() && *end != '.' && !is_separator(*end)) ++end;
        extension = {start, static_cast<std::size_t>(end - start)};
    }
    // Decided before the user's rules, which therefore cannot give these three extensions another
    // type.
    for (string_view html : {"htm", "html", "xhtml"})
        if (equal_nocase(extension, html)) return mem_strdup("text/html");

    // The user's rules: in a path with directories every dot of the last component offers the rest
    // (archive.tar.gz offers tar.gz, then gz); a bare name offers its extension.
    std::size_t last_separator = path.find_last_of("/\\");
    // The order of the entries decides first: an early entry that matches only gz wins over a
    // later one for tar.gz. A bare archive.tar.gz offers just tar, because the scan above stopped
    // before gz.
    for (extension_entry *e = extension_list.next; e != &extension_list; e = e->next) {
        if (last_separator != string_view::npos) {
            string_view component = path.substr(last_separator + 1);
            for (std::size_t i = 0; i < component.size(); ++i)
                if (component[i] == '.' && comma_list_has(e->extensions, component.data() + i + 1,
                                                          static_cast<int>(component.size() - i - 1)))
                    return mem_strdup(e->content_type);
        } else if (comma_list_has(e->extensions, extension.data(), static_cast<int>(extension.size()))) {
            return mem_strdup(e->content_type);
        }
    }
    if (const char *image = look_up(builtin_image_extensions, extension)) return mem_strdup(image);
    if (extension.empty()) return nullptr;
    // The made-up type is useful only if some association handles it: for dvi, application/x-dvi
    // is returned when an association lists it, otherwise the extension counts as unknown.
    char *guess = concat("application/x-", extension);
    for (association_entry *a = association_list.next; a != &association_list; a = a->next)
        if (comma_list_has(a->content_types, guess, static_cast<int>(std::strlen(guess)))) return guess;
    mem_free(guess);
    return nullptr;
}

char *type_from_url_or_headers(const char *head, const char *url) {
    // The URL is asked first; the header's file name matters only when the URL's extension gives
    // no type.
    if (url)
        if (char *type = type_from_extension(url)) return type;
    char *name = filename_from_headers(head);
    if (!name) return nullptr;
    char *type = type_from_extension(name);
    mem_free(name);
    return type;
}

char *content_type_of(const char *head, const char *url) {
    int status = head_status(head);
    char *type = head ? bare_content_type(head) : nullptr;
    if (type && *type) {
        // A specific type from the server stands. A generic one gives way only to a successful
        // guess: application/octet-stream for logo.png becomes image/png. With an error status the
        // body is probably not the file that the URL names, so the label is kept.
        if (is_generic_type(type) && status <= 299)
            if (char *guess = type_from_url_or_headers(head, url)) {
                mem_free(type);
                return guess;
            }
        return type;
    }
    if (type) mem_free(type);
    // An error page without a type is taken as HTML before the URL is asked, or a 404 for logo.png
    // would be shown as an image.
    if (status > 299) return mem_strdup("text/html");
    if (char *guess = type_from_url_or_headers(head, url)) return guess;
    return mem_strdup(force_html ? "text/html" : "text/plain");
}

char *filename_from_headers(const char *head) {
    if (!head) return nullptr;
    char *raw = nullptr;
    bool starred = false;
    struct name_source {
        const char *field;
        string_view starred, plain;
    };
    // The order is the priority: Content-Disposition before Content-Type, and within each field
    // the starred form before the plain one.
    constexpr name_source sources[] = {{"Content-Disposition", "filename*", "filename"},
                                       {"Content-Type", "name*", "name"}};
    for (const name_source &source : sources) {
        char *value = header_field_value(head, source.field, nullptr);
        if (!value) continue;
        raw = exact_param_value(value, source.starred);
        starred = raw != nullptr;
        if (!raw) raw = exact_param_value(value, source.plain);
        mem_free(value);
        if (raw) break;
    }
    if (!raw) return nullptr;

    int page = -1;
    char *text = raw;
    if (starred) {
        // In UTF-8'en'a%20b.txt the first apostrophe ends the charset and the second the language,
        // leaving a%20b.txt. With one apostrophe the text starts behind it; with none the whole
        // value is used. This precedes the decoding, so that an encoded %27 is not taken for a
        // delimiter.
        if (char *first = std::strchr(raw, '\'')) {
            *first = 0;
            if (*raw) page = find_codepage_by_name(raw);
            char *second = std::strchr(first + 1, '\'');
            text = second ? second + 1 : first + 1;
        }
    }
    // Plain parameters are decoded as well, so filename="a%20b.txt" also gives "a b.txt".
    percent_decode(text);
    // Reached for plain names and for an empty or unknown charset. Codepage 0 is the last resort,
    // so the conversion gets no negative index.
    if (page < 0) page = find_codepage_by_name("iso-8859-1");
    if (page < 0) page = 0;
    char *name = convert_between_codepages(page, 0, text, nullptr);
    // text points into raw, so raw can be freed only after the conversion.
    mem_free(raw);
    // Replacing comes after decoding and conversion, so that separators written as %2F or %5C are
    // caught too.
    for (char *p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') *p = '-';
    return name;
}

char *content_encoding_of(const char *head, const char *url, int only_header) {
    // The header wins and is returned without checking whether the encoding is known;
    // extension_of_encoding gives null for one it does not list.
    if (char *field = header_field_value(head, "Content-Encoding", nullptr)) return field;
    if (only_header) return nullptr;
    if (char *type = bare_content_type(head)) {
        const char *encoding = compression_of_type(type);
        // Both answers are taken before type is freed. encoding may outlive it because it points
        // to a static table.
        bool html = mime_is_html(type);
        mem_free(type);
        if (encoding) return mem_strdup(encoding);
        // A page declared as HTML is not taken for compressed just because its URL ends in .gz.
        if (html) return nullptr;
    }
    if (head_status(head) > 299) return nullptr;
    if (url) {
        const char *data = url_data_part(url);
        if (!data) data = url;
        const char *end = data;
        while (*end && !path_ends_at(url, static_cast<unsigned char>(*end))) ++end;
        // Only a path that reaches the end of the text can be searched with strrchr. The URL's
        // answer is then final, even if it is null; with a query or fragment behind the path, the
        // header's file name is asked instead.
        if (!*end) {
            // The dot may belong to a directory, which does no harm: /v1.gz/readme yields
            // "gz/readme", and no table has that.
            const char *dot = std::strrchr(data, '.');
            const char *encoding = dot ? compression_of_extension(dot + 1) : nullptr;
            return encoding ? mem_strdup(encoding) : nullptr;
        }
    }
    char *name = filename_from_headers(head);
    if (!name) return nullptr;
    const char *dot = std::strrchr(name, '.');
    const char *encoding = dot ? compression_of_extension(dot + 1) : nullptr;
    mem_free(name);
    return encoding ? mem_strdup(encoding) : nullptr;
}

char *download_name_of(const char *url, const char *head, int program_flag) {
    // A data: URL holds content instead of a path, so a fixed URL takes its place and the name
    // becomes "data", with an extension from the type where one is known.
    if (!differs_nocase_n(url, "data:", 5)) url = "data:/data";
    char *name = filename_from_headers(head);
    char *extension = nullptr; // with its dot
    bool extension_from_type = false;
    if (!name) {
        const char *end = url;
        while (*end && !path_ends_at(url, static_cast<unsigned char>(*end))) ++end;
        const char *start = end;
        while (start > url && !is_separator(start[-1])) --start;
        name = mem_dupz(start, static_cast<std::size_t>(end - start));
        percent_decode(name);
        // Asked only when the field is present, since content_type_of falls back to a default
        // type, which would put a wrong extension on the name. A file name from the headers skips
        // this block and keeps its own extension.
        if (head_has_field(head, "Content-Type")) {
            char *type = content_type_of(head, url);
            if (char *ext = extension_for_type(type)) {
                extension = concat(".", ext);
                extension_from_type = true;
                mem_free(ext);
            }
            mem_free(type);
        }
    }
    if (!extension) {
        const char *dot = std::strrchr(name, '.');
        extension = mem_strdup(dot ? dot : "");
    }

    char *encoding = content_encoding_of(head, url, 0);
    // Null for no encoding and for one without a known extension; both leave the name's
    // compression suffix alone.
    const char *compressed = extension_of_encoding(encoding);
    if (compressed) {
        string_view ce = compressed;
        if (!program_flag) {
            // Only a compression implied by the type or the name is spelled out in the extension;
            // one announced by Content-Encoding adds nothing.
            if (!head_has_field(head, "Content-Encoding")) {
                string_view ext = extension;
                std::size_t dot = ext.rfind('.');
                string_view last = dot == string_view::npos ? ext : ext.substr(dot + 1);
                const char *tar = look_up(tar_suffixes, last);
                // Extension .tar with gzip becomes .tar.gz, while .gz and .tgz already tell the
                // compression and stay. An empty extension becomes .gz.
                if (!equal_nocase(last, ce) && !(tar && equal_nocase(tar, ce))) {
                    char *longer = concat(ext, ".");
                    heap_str_concat(&longer, compressed);
                    mem_free(extension);
                    extension = longer;
                }
            }
        } else {
            string_view n = name;
            // The size test demands at least one byte before the dot, so a name that is just ".gz"
            // is not emptied. paper.ps.gz becomes paper.ps, and its extension .ps.
            if (n.size() > ce.size() + 1 && ends_nocase(n, ce) && n[n.size() - ce.size() - 1] == '.') {
                // The program gets the decoded bytes: an extension that was only the compression
                // suffix must not come back, the name's new last extension is its type.
                bool was_suffix =
                    !extension_from_type && extension[0] == '.' && equal_nocase(extension + 1, ce);
                name[n.size() - ce.size() - 1] = 0;
                if (was_suffix) {
                    const char *dot = std::strrchr(name, '.');
                    mem_free(extension);
                    extension = mem_strdup(dot ? dot : "");
                }
            }
        }
    }
    if (encoding) mem_free(encoding);

    // The extension replaces the name's last one rather than being added to it: view.php with .png
    // becomes view.png. A name without a dot just gets it appended.
    if (!ends_nocase(name, extension)) {
        if (char *dot = std::strrchr(name, '.')) {
            // Keeps src.tgz from turning into src.gz when the extension is .gz: the short form
            // already says gz, and the tar part would be lost. Emptying the extension makes the
            // append below do nothing.
            const char *tar = look_up(tar_suffixes, dot + 1);
            if (!(tar && *extension && equal_nocase(tar, extension + 1)))
                *dot = 0;
            else
                extension[0] = 0;
        }
        heap_str_concat(&name, extension);
    }
    mem_free(extension);
    // Must come last, because the steps above can still lengthen the name or leave it empty.
    return make_name_safe(name);
}

int url_extension_names_encoding(const char *url) {
    // Unlike path_ends_at, '?' ends the path here for every scheme and ';' for none.
    std::size_t end = std::strcspn(url, "\001?#");
    const char *dot = nullptr;
    for (std::size_t i = 0; i < end; ++i) {
        if (url[i] == '.') dot = url + i;
        // A later '/' discards dots of the host and of directories, leaving only those of the last
        // component. Tar short forms count as well, so a URL ending in .tgz gives 1.
        if (url[i] == '/') dot = nullptr;
    }
    if (!dot) return 0;
    return compression_of_extension_view({dot + 1, static_cast<std::size_t>(url + end - dot - 1)}) ? 1 : 0;
}

} // namespace norvo
