// Content types, encodings and file names of loaded objects. Stand-in until it exists: the
// extension rule the HTTP request needs.
#pragma once

namespace norvo {

// 1 when the text after the URL's last '.' is an extension of a compressed format (gz, tgz, bz2,
// tbz, tbz2, z, xz, txz, lzma, zst, br), so that asking for a Content-Encoding makes no sense.
int url_extension_names_encoding(const char *url);

} // namespace norvo
