#!/usr/bin/env python3
"""Generates the user-interface text tables from the hand-written lists in src/data/texts/:

  english.txt    every text in number order: name and English form (the master list)
  languages.txt  the languages in table order with their data texts 0 to 4
  <key>.txt      optional translations of one language: name and text, in the bytes of the
                 language's code page (the key is the first field of its languages.txt line)

Output: src/data/text_ids.h (text_count and one text_<name> id per text) and
src/data/language_tables.cpp (the 33 tables of 718 text pointers; a missing text is nullptr and
falls back to English). Uses no Debian package. Run: python3 tools/gen_texts.py (--check: only
report whether the committed files match the lists).
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "src", "data")
TEXTS = os.path.join(DATA, "texts")
TEXT_COUNT = 718
DATA_NAMES = ["charset", "language_name", "accept_language", "locale_names", "locale_charset"]


CHECK = "--check" in sys.argv[1:]


def write_output(name, text):
    """Writes src/data/<name>; with --check returns whether the committed file already holds text."""
    path = os.path.join(DATA, name)
    if CHECK:
        with open(path) as f:
            return f.read() == text
    with open(path, "w") as f:
        f.write(text)
    return True


def c_string(data):
    out = []
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 32 <= b < 127 and b != 0x3F:
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def unescape(literal, where):
    """The bytes of a C string literal body (simple escapes, octal and hex)."""
    out = bytearray()
    i = 0
    while i < len(literal):
        c = literal[i]
        if c != 0x5C:
            out.append(c)
            i += 1
            continue
        i += 1
        e = chr(literal[i])
        simple = {"n": 10, "t": 9, "r": 13, "a": 7, "\\": 92, '"': 34, "'": 39, "?": 63}
        if e in simple:
            out.append(simple[e])
            i += 1
        elif e in "01234567":
            m = re.match(rb"[0-7]{1,3}", literal[i:])
            out.append(int(m.group(0), 8))
            i += len(m.group(0))
        elif e == "x":
            m = re.match(rb"[0-9A-Fa-f]{1,2}", literal[i + 1:])
            out.append(int(m.group(0), 16))
            i += 1 + len(m.group(0))
        else:
            sys.exit(f"{where}: unknown escape \\{e}")
    return bytes(out)


def read_text_file(path):
    """[(name, bytes)] from lines: name "text"."""
    rows = []
    with open(path, "rb") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip(b"\r\n")
            if not line.strip() or line.startswith(b"#"):
                continue
            m = re.fullmatch(rb'([a-z][a-z0-9_]*)\s+"((?:[^"\\]|\\.)*)"\s*', line)
            if not m:
                sys.exit(f"{path}:{number}: expected: name \"text\"")
            rows.append((m.group(1).decode(), unescape(m.group(2), f"{path}:{number}")))
    return rows


def main():
    english = read_text_file(os.path.join(TEXTS, "english.txt"))
    names = [n for n, _ in english]
    if len(set(names)) != len(names):
        sys.exit("english.txt: a name occurs twice")
    if names[:5] != DATA_NAMES:
        sys.exit("english.txt: texts 0 to 4 must be " + ", ".join(DATA_NAMES))
    if len(names) > TEXT_COUNT:
        sys.exit(f"english.txt: more than {TEXT_COUNT} texts")
    number = {n: i for i, n in enumerate(names)}

    languages = []
    for line in open(os.path.join(TEXTS, "languages.txt"), encoding="ascii"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 6:
            sys.exit("languages.txt: six tab-separated fields expected: " + line)
        languages.append(fields)

    tables = []
    for key, charset, name, accept, locales, locale_charset in languages:
        texts = [None] * TEXT_COUNT
        for i, value in enumerate([charset, name, accept, locales, locale_charset]):
            texts[i] = value.encode()
        if key == "en":
            for i, (_, text) in enumerate(english):
                if i < 5 and text != texts[i]:
                    sys.exit(f"english.txt: text {i} differs from languages.txt")
                texts[i] = text
        else:
            path = os.path.join(TEXTS, key + ".txt")
            if os.path.exists(path):
                for text_name, text in read_text_file(path):
                    if text_name not in number:
                        sys.exit(f"{path}: unknown text {text_name}")
                    if number[text_name] >= 5:
                        texts[number[text_name]] = text
        tables.append((key, name, texts))
    if not any(k == "en" for k, _, _ in tables):
        sys.exit("languages.txt: no English row")

    header = [
        "// The identifiers of the user-interface texts: text n is the address text_id_block + n, so a",
        "// text_id is also a pointer that no ordinary text can equal. Generated by tools/gen_texts.py",
        "// from src/data/texts/english.txt. Do not edit.",
        "#pragma once",
        "",
        "namespace norvo {",
        "",
        "using text_id = const char *;",
        "",
        f"constexpr int text_count = {TEXT_COUNT};",
        f"constexpr int language_count = {len(tables)};",
        "",
        "// The reserved block of addresses; its bytes are never read.",
        "extern const char text_id_block[text_count];",
        "",
    ]
    header += [f"inline constexpr text_id text_{n} = text_id_block + {i};" for i, n in enumerate(names)]
    header += ["", "} // namespace norvo", ""]
    fresh = write_output("text_ids.h", "\n".join(header))

    body = [
        "// The text tables of the user-interface languages, indexed by text number; nullptr where a",
        "// language has no text of its own (English is used instead). Generated by tools/gen_texts.py",
        "// from src/data/texts/. Do not edit.",
        '#include "data/language_tables.h"',
        "",
        "namespace norvo {",
        "",
        "namespace {",
        "",
    ]
    for index, (key, name, texts) in enumerate(tables):
        last = max(i for i, t in enumerate(texts) if t is not None)
        body.append(f"// {name}")
        body.append(f"constexpr const char *texts_{index}[text_count] = {{")
        for i in range(last + 1):
            t = texts[i]
            body.append("    " + (c_string(t) if t is not None else "nullptr") + f", // {i}")
        body.append("};")
        body.append("")
    body += ["} // namespace", "", "const char *const *const language_table[language_count] = {"]
    body += [f"    texts_{i}," for i in range(len(tables))]
    english_row = next(i for i, (k, _, _) in enumerate(tables) if k == "en")
    body += ["};", "", f"const int english_language = {english_row};", "", "} // namespace norvo", ""]
    fresh = write_output("language_tables.cpp", "\n".join(body)) and fresh
    if CHECK:
        if not fresh:
            sys.exit("src/data/text_ids.h or language_tables.cpp is out of date: run tools/gen_texts.py")
        return
    print("wrote src/data/text_ids.h and src/data/language_tables.cpp")


if __name__ == "__main__":
    main()
