#!/usr/bin/env python3
"""Generates the user-interface text tables from the hand-written lists in src/data/texts/:

  english.txt    every text in number order: name and English form (the master list)
  languages.txt  the languages in table order with their data texts 0 to 4
  <key>.txt      the translations of one language (the key is the first field of its
                 languages.txt line): name and text, written in UTF-8 and converted here into the
                 language's code page (the byte pairs of src/data/codepage_table.cpp)

Output: src/data/text_ids.h (text_count and one text_<name> id per text) and
src/data/language_tables.cpp (the 33 tables of 718 text pointers; a missing text is nullptr and
falls back to English). Uses no Debian package. Run: python3 tools/gen_texts.py (--check: only
report whether the committed files match the lists).

Every translation is checked: its name is a known text and not one of the data texts 0 to 4
(those come from languages.txt), it converts into the language's code page without a character
the page lacks, its printf conversions are those of the English text in the same order, and in
every menu of src/menus/ (rows with a hotkey text) and every row set of the link menu each row still gets a hotkey letter of its own
that occurs in its text, as the menu assigns them (the first letter of the hotkey text not taken by
an earlier row and present in the row's text, compared in upper case).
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
    """[(name, bytes, line number)] from lines: name "text"."""
    rows = []
    with open(path, "rb") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip(b"\r\n")
            if not line.strip() or line.startswith(b"#"):
                continue
            m = re.fullmatch(rb'([a-z][a-z0-9_]*)\s+"((?:[^"\\]|\\.)*)"\s*', line)
            if not m:
                sys.exit(f"{path}:{number}: expected: name \"text\"")
            rows.append((m.group(1).decode(), unescape(m.group(2), f"{path}:{number}"), number))
    return rows


def read_codepages():
    """{lower-case alias: {code point: byte}} from the code page table the program uses."""
    source = open(os.path.join(DATA, "codepage_table.cpp"), encoding="utf-8").read()
    aliases = {n: re.findall(r'"([^"]+)"', body)
               for n, body in re.findall(r"aliases_(\d+)\[\] = \{(.*?)\};", source, re.S)}
    pages = {}
    for n, body in re.findall(r"pairs_(\d+)\[\] = \{(.*?)\n\};", source, re.S):
        encode = {c: c for c in range(128)}
        for byte, point in re.findall(r"\{(\d+), (\d+)\}", body):
            encode.setdefault(int(point), int(byte))
        for alias in aliases.get(n, []):
            pages[alias.lower()] = encode
    ascii_page = {c: c for c in range(128)}
    for n, names in aliases.items():
        for alias in names:
            pages.setdefault(alias.lower(), ascii_page)
    return pages


CONVERSION = re.compile(rb"%(?:%|[-+#0]*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|L|q|j|z|t)?[diouxXeEfgGcsp])")


def conversions(text):
    return [c for c in CONVERSION.findall(text) if c != b"%%"]


def menu_groups():
    """[(where, [(text name, hotkey name)])]: the rows with hotkeys of each function or table of
    src/menus/*.cpp, in their order, and the row sets of the link menu (LINK_MENU_ROWS)."""
    groups = []
    folders = [os.path.join(ROOT, "src", "menus")]
    row = re.compile(r"add_row\(\s*&?\w+,\s*text_(\w+),\s*(?:\"[^\"]*\"|[\w:]+),\s*text_(hotkey_\w+)")
    entry = re.compile(r"\.text = text_(\w+),[^{}]*?\.hotkey_text = text_(hotkey_\w+)", re.S)
    for folder, name in sorted((f, n) for f in folders if os.path.isdir(f) for n in os.listdir(f)):
        if not name.endswith(".cpp"):
            continue
        source = open(os.path.join(folder, name), encoding="utf-8").read()
        # Top-level blocks: a line at column 0 ending in "{" up to the next "}" at column 0.
        for m in re.finditer(r"^(\S[^\n]*)\{\n(.*?)^\}", source, re.S | re.M):
            pairs = [(a, b) for a, b in row.findall(m.group(2)) + entry.findall(m.group(2))]
            if pairs:
                # Rows in source order.
                pairs.sort(key=lambda p: m.group(2).find("text_" + p[1]))
                groups.append((f"src/{os.path.basename(folder)}/{name}: {m.group(1).strip()}", pairs))
    for kind, rows in LINK_MENU_ROWS.items():
        groups.append((f"link menu of {kind}", rows + LINK_MENU_IMAGE_ROWS))
    return groups


# The rows open_link_menu (src/view/link_menu.cpp) builds for each kind of entry, all of them shown,
# each set followed by the image rows that any entry with an image adds.
LINK_MENU_ROWS = {
    "a hyperlink": [("follow_link", "hotkey_follow_link"), ("open_in_new_window", "hotkey_open_in_new_window"),
                    ("download_link", "hotkey_download_link"),
                    ("copy_link_location", "hotkey_copy_link_location")],
    "an image map": [("display_usemap", "hotkey_display_usemap")],
    "a form control": [("submit_form", "hotkey_submit_form"),
                       ("submit_form_and_open_in_new_window", "hotkey_open_in_new_window"),
                       ("reset_form", "hotkey_reset_form")],
    "a submit button": [("submit_form", "hotkey_submit_form"),
                        ("submit_form_and_open_in_new_window", "hotkey_open_in_new_window"),
                        ("reset_form", "hotkey_reset_form"),
                        ("submit_form_and_download", "hotkey_download_link")],
}
LINK_MENU_IMAGE_ROWS = [("view_image", "hotkey_view_image"), ("download_image", "hotkey_download_image")]


def assign_hotkeys(pairs, text_of):
    """The names of rows that get no hotkey letter, assigning them as the menu does."""
    taken, missing = [], []
    for text_name, hotkey_name in pairs:
        shown, letters = text_of(text_name).upper(), text_of(hotkey_name).upper()
        chosen = next((c for c in letters if c not in taken and c in shown), None)
        if chosen is None:
            missing.append(text_name)
        else:
            taken.append(chosen)
    return missing


def read_translation(path, encode, english, number):
    """{text number: (bytes in the language's code page, the text)} of one translation file; exits
    at the first fault."""
    texts = {}
    for text_name, raw, line in read_text_file(path):
        where = f"{path}:{line}"
        if text_name not in number:
            sys.exit(f"{where}: unknown text {text_name}")
        i = number[text_name]
        if i < 5:
            sys.exit(f"{where}: {text_name} is a data text of languages.txt")
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            sys.exit(f"{where}: not UTF-8")
        lacking = sorted({c for c in text if ord(c) not in encode})
        if lacking:
            sys.exit(f"{where}: the language's code page has no " + " ".join(f"U+{ord(c):04X}" for c in lacking))
        converted = bytes(encode[ord(c)] for c in text)
        if conversions(converted) != conversions(english[i]):
            sys.exit(f"{where}: conversions {conversions(converted)} differ from English {conversions(english[i])}")
        texts[i] = (converted, text)
    return texts


def main():
    english = [(n, t) for n, t, _ in read_text_file(os.path.join(TEXTS, "english.txt"))]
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

    pages = read_codepages()
    groups = menu_groups()
    english_bytes = [t for _, t in english]
    tables = []
    counts = []
    for key, charset, name, accept, locales, locale_charset in languages:
        texts = [None] * TEXT_COUNT
        translated = {}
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
                if charset.lower() not in pages:
                    sys.exit(f"languages.txt: unknown code page {charset}")
                translated = read_translation(path, pages[charset.lower()], english_bytes, number)
                for i, (text, _) in translated.items():
                    texts[i] = text
                counts.append((name, len(translated)))
        # Hotkeys as the menus assign them, with English where the language has no text.
        def text_of(n):
            i = number[n]
            return translated[i][1] if i in translated else english_bytes[i].decode("latin-1")

        for where, pairs in groups:
            missing = assign_hotkeys(pairs, text_of)
            if missing:
                sys.exit(f"{key}.txt: {where}: no hotkey letter for " + ", ".join(missing))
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
    if "--counts" in sys.argv[1:]:
        for name, count in counts:
            print(f"{name}: {count} of {len(names) - 5} texts")


if __name__ == "__main__":
    main()
