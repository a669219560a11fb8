// Content types, compressions and download file names of loaded objects, answered from the stored
// response head (HTTP, or the short heads of the other protocols), the URL's path, and the user's
// extension rules and associations. Pure lookups: every text result is the caller's to free.
#pragma once

namespace norvo {

// Never null.
char *content_type_of(const char *head, const char *url);
// The type a URL's or a file name's extension names, or null.
char *type_from_extension(const char *url);
char *type_from_url_or_headers(const char *head, const char *url);
int mime_is_html(const char *type);
// The file name that Content-Disposition or Content-Type's name parameter gives (RFC 2231/5987
// values decoded, converted to 7-bit ASCII, separators replaced), or null.
char *filename_from_headers(const char *head);
// The Content-Encoding field as sent; without only_header also the compression that the type, the
// URL's extension or the header's file name implies. Null for none.
char *content_encoding_of(const char *head, const char *url, int only_header);
// The name to propose when saving (program_flag 0: bytes as received) or handing the object to a
// program (1: bytes decoded). Never null, never empty, free of path separators and control bytes,
// not starting with '.', and at most max_download_name bytes.
char *download_name_of(const char *url, const char *head, int program_flag);
constexpr int max_download_name = 255;

// 1 when the byte ends the URL's path (0x01, '#', and for http(s) ';' and '?'); the end of the text
// does too.
int path_ends_at(const char *url, unsigned char byte);
// 1 when an item of the comma-separated list, trimmed of blanks and control bytes, is exactly the
// text (length bytes, compared ignoring ASCII case); a length of 0 never matches.
int comma_list_has(const char *list, const char *text, int length);

// Static texts, or null.
const char *compression_of_type(const char *type);
const char *compression_of_extension(const char *extension);
const char *tar_suffix_compression(const char *extension);
const char *extension_of_encoding(const char *encoding);

// 1 when the text after the last '.' of the URL's path names a compressed format, so that asking
// for a Content-Encoding makes no sense.
int url_extension_names_encoding(const char *url);

} // namespace norvo
