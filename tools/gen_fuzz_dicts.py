#!/usr/bin/env python3
"""Writes the libFuzzer dictionaries of fuzz/dict/ from the program's own tables, so the fuzzers
reach deep states with the tokens the readers look for:

  html.dict    element names (the element table in src/html/parser.cpp), attribute names read by
               src/html/, entity and markup tokens
  http.dict    status lines, header field names and values the HTTP reader interprets
  ftp.dict     reply codes and listing tokens the FTP client reads
  config.dict  option names of src/app/options.cpp and the tokens of option values

Uses no Debian package. Run: python3 tools/gen_fuzz_dicts.py (--check: only report whether the
committed files match)."""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "dict")


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def quote(token):
    out = []
    for ch in token.encode("latin-1"):
        if ch in (0x22, 0x5C):
            out.append("\\" + chr(ch))
        elif 0x20 <= ch < 0x7F:
            out.append(chr(ch))
        else:
            out.append("\\x%02X" % ch)
    return '"' + "".join(out) + '"'


def html_tokens():
    parser = read("src/html/parser.cpp")
    elements = sorted(set(re.findall(r'\brow\("([A-Z0-9]+)"', parser)))
    attributes = set()
    for name in os.listdir(os.path.join(ROOT, "src", "html")):
        if name.endswith(".cpp"):
            text = read(os.path.join("src", "html", name))
            for m in re.finditer(r'_(?:attribute|attribute_value|value|attribute_flag)\w*\([^;]*?"([a-z][a-z-]*)"', text):
                attributes.add(m.group(1))
            for m in re.finditer(r'has_attribute\([^;]*?"([a-z][a-z-]*)"', text):
                attributes.add(m.group(1))
    tokens = []
    for e in elements:
        tokens += ["<" + e.lower(), "</" + e.lower() + ">"]
    tokens += [a + "=" for a in sorted(attributes)]
    tokens += ["<!--", "-->", "<!DOCTYPE", "&amp;", "&#", "&#x", "&nbsp;", ";", "\"", "'", "/>",
               "colspan=", "rowspan=", "%", "*", "http-equiv=refresh", "charset=utf-8",
               "type=checkbox", "type=radio", "type=submit", "type=hidden", "type=password",
               "type=file", "type=image", "type=reset", "type=button", "usemap=#", "MAP@",
               "\xc3\xa9", "\xe2\x80\x94"]
    return tokens


def http_tokens():
    fields = ["Content-Length", "Transfer-Encoding", "Content-Encoding", "Content-Type",
              "Content-Range", "Content-Disposition", "Location", "Refresh", "Set-Cookie",
              "Expires", "Last-Modified", "Cache-Control", "Pragma", "Connection",
              "Keep-Alive", "Proxy-Connection", "WWW-Authenticate", "Proxy-Authenticate",
              "Accept-Ranges", "ETag", "Date", "Server", "Link"]
    tokens = ["HTTP/1.1 ", "HTTP/1.0 ", "HTTP/0.9", "\r\n", "\r\n\r\n", ": "]
    tokens += [str(c) + " " for c in (100, 101, 200, 204, 206, 301, 302, 303, 304, 305, 307, 308,
                                      401, 404, 407, 416, 500, 503)]
    tokens += [f + ": " for f in fields]
    tokens += ["chunked", "gzip", "x-gzip", "deflate", "bzip2", "identity", "close",
               "keep-alive", "no-cache", "max-age=", "bytes ", "bytes=", "attachment;",
               "filename=", "Basic realm=", "charset=", "text/html", "text/plain",
               "0\r\n\r\n", "ffffffff", ";ext=", "url=", "Max-Age=", "Path=/", "Domain=",
               "Secure", "HttpOnly", "Thu, 01 Jan 1970 00:00:00 GMT"]
    # The other date forms, and the chunk framing: extensions, bare LF line ends, trailer fields
    # and sizes at the largest a body may have and past it.
    tokens += ["Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Digest realm=",
               "\n", "\n\n", ";", "; name=\"v\"", "\r\n0\r\n", "0\n\n", "4000000000000000",
               "4000000000000001", "3fffffffffffffff", "bytes 0-"]
    return tokens


def ftp_tokens():
    tokens = [str(c) + " " for c in (110, 120, 125, 150, 200, 202, 211, 213, 215, 220, 221, 226,
                                     227, 229, 230, 250, 257, 331, 332, 350, 421, 425, 426, 450,
                                     500, 501, 502, 530, 550)]
    tokens += [str(c) + "-" for c in (211, 220, 230, 250)]
    tokens += ["\r\n", "(127,0,0,1,", "(|||", "|)", "drwxr-xr-x ", "-rw-r--r-- ", "lrwxrwxrwx ",
               " -> ", " 1 user group ", "Jan ", "Dec 31 ", "1999 ", "12:00 ", "<DIR>",
               "01-01-99  12:00AM", "total ", "UNIX Type: L8", "MDTM", "SIZE"]
    return tokens


def config_tokens():
    options = read("src/app/options.cpp")
    names = set(re.findall(r'_option\(&?[\w.\[\]]+, "([^"]+)", "([^"]*)"', options))
    flat = set()
    for config_name, command_name in names:
        flat.add(config_name)
        if command_name:
            flat.add("-" + command_name)
    for m in re.finditer(r'"([a-z_.]+)", "[a-z-]*"\}', options):
        flat.add(m.group(1))
    tokens = sorted(flat)
    tokens += ["\"", "\\\"", "\\\\", "0x", "k", "M", "#", " ", "\r\n", "default", "-1",
               "2147483647", "utf-8", "iso-8859-2", "cp852", "koi8-r", "127.0.0.1", "[::1]",
               "*.", "?", "text/html", "mailto", "telnet", "xterm", "cygwin"]
    return tokens


def render(tokens):
    seen = []
    for t in tokens:
        if t and t not in seen:
            seen.append(t)
    return "".join("kw%d=%s\n" % (i, quote(t)) for i, t in enumerate(seen))


def main():
    files = {"html.dict": html_tokens(), "http.dict": http_tokens(), "ftp.dict": ftp_tokens(),
             "config.dict": config_tokens()}
    check = "--check" in sys.argv
    stale = []
    os.makedirs(OUT, exist_ok=True)
    for name, tokens in files.items():
        text = "# Generated by tools/gen_fuzz_dicts.py. Do not edit.\n" + render(tokens)
        path = os.path.join(OUT, name)
        old = open(path, encoding="latin-1").read() if os.path.exists(path) else None
        if old != text:
            stale.append(name)
            if not check:
                with open(path, "w", encoding="latin-1") as f:
                    f.write(text)
    if check and stale:
        print("stale dictionaries: " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
