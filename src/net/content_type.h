// Content types, encodings and file names of loaded objects. Stand-in until it exists: the extension
// rule the HTTP request needs, and the type of an object from its head or its URL's extension.
#pragma once

namespace norvo {

// 1 when the text after the URL's last '.' is an extension of a compressed format (gz, tgz, bz2,
// tbz, tbz2, z, xz, txz, lzma, zst, br), so that asking for a Content-Encoding makes no sense.
int url_extension_names_encoding(const char *url);

// The content type of an object: its head's Content-Type (without parameters), else what the URL's
// extension names, else "text/plain". Owned by the caller.
char *content_type_of(const char *head, const char *url);
// What a file name's or URL's extension names (html, htm, txt and the image types), or null.
const char *type_from_extension(const char *url);
int mime_is_html(const char *type);

} // namespace norvo
