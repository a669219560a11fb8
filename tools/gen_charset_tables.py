#!/usr/bin/env python3
"""Generates the character tables in src/data/ from Debian packages:

  codepage_table.cpp      byte pairs of the 35 code pages: glibc charmaps (package locales),
                          the Kamenicky page from recode's KEYBCS2 (package recode)
  entity_table.cpp        HTML character reference names: the HTML 4 entity sets and the ISO 8879
                          sets in XML form (package sgml-data); the HTML 4 value wins
  approximation_table.cpp 7-bit ASCII renderings: glibc's transliteration tables and the Cyrillic
                          transliterations of its uk_UA, sr_RS and mn_MN locales (package locales),
                          and Unicode decompositions (package unicode-data)
  case_tables.cpp         Unicode simple case mappings up to U+FFFF (package unicode-data)

Run from anywhere: python3 tools/gen_charset_tables.py (--check: only report whether the committed
files match). The output is committed, so a build never needs these packages.
"""

import gzip
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "src", "data")
CHARMAPS = "/usr/share/i18n/charmaps"
TRANSLIT = "/usr/share/i18n/locales"
UNICODE = "/usr/share/unicode"
SGML = "/usr/share/sgml/html/entities"
XML_ISO = "/usr/share/xml/entities/xml-iso-entities-8879.1986"


def package_version(name):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout:
        sys.exit(f"package {name} is not installed (apt-get install {name})")
    return out.stdout


def c_string(data):
    """A C++ string literal for bytes, with octal escapes so that no hex escape swallows a digit."""
    out = []
    for b in data:
        if b == 0x22 or b == 0x5C:
            out.append("\\" + chr(b))
        elif 32 <= b < 127 and b != 0x3F:  # '?' avoids trigraph warnings
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


CHECK = "--check" in sys.argv[1:]
stale = []


def write_file(name, text):
    """Writes an output file; with --check only compares it with the committed one."""
    path = os.path.join(OUT, name)
    if CHECK:
        # The opening comment names package versions; a newer package with the same data is fine.
        def body(t):
            return t[t.index("#include"):]
        with open(path) as f:
            if body(f.read()) != body(text):
                stale.append(name)
        return
    with open(path, "w") as f:
        f.write(text)
    print("wrote", os.path.join("src", "data", name))


# --- Code pages ------------------------------------------------------------------------------------

# (display name, aliases, source); source is a glibc charmap name, ("recode", charset) or None.
CODEPAGES = [
    ("7-bit ASCII", ["us-ascii", "ascii", "7bit", "7-bit", "iso-ir-6", "ANSI_X3.4", "646", "it-ascii"], None),
    ("ISO 8859-1 (Western European)", ["ISO-8859-1", "8859-1", "iso-ir-100", "latin1", "l1", "819", "iso-latin1"], "ISO-8859-1"),
    ("ISO 8859-2 (Central European)", ["ISO-8859-2", "8859-2", "iso-ir-101", "latin2", "l2", "iso-latin2", "iso8859-2"], "ISO-8859-2"),
    ("ISO 8859-3 (Esperanto, Maltese)", ["ISO-8859-3", "8859-3"], "ISO-8859-3"),
    ("ISO 8859-4 (Scandinavia, Baltic)", ["ISO-8859-4", "8859-4", "iso-ir-110", "latin4", "l4", "iso-latin4"], "ISO-8859-4"),
    ("ISO 8859-5 (Cyrillic)", ["ISO-8859-5", "8859-5"], "ISO-8859-5"),
    ("ISO 8859-6 (Arabic)", ["ISO-8859-6", "8859-6"], "ISO-8859-6"),
    ("ISO 8859-7 (Greek)", ["ISO-8859-7", "8859-7", "iso-ir-126", "elot-928"], "ISO-8859-7"),
    ("ISO 8859-8 (Hebrew)", ["ISO-8859-8", "8859-8"], "ISO-8859-8"),
    ("ISO 8859-9 (Turkish)", ["ISO-8859-9", "8859-9"], "ISO-8859-9"),
    ("ISO 8859-10 (Lappish, Nordic, Eskimo)", ["ISO-8859-10", "8859-10"], "ISO-8859-10"),
    ("ISO 8859-13 (Baltic)", ["ISO-8859-13", "8859-13", "iso-ir-179", "latin7", "l7", "iso-latin7"], "ISO-8859-13"),
    ("ISO 8859-14 (Celtic)", ["ISO-8859-14", "8859-14"], "ISO-8859-14"),
    ("ISO 8859-15 (Western European)", ["ISO-8859-15", "8859-15"], "ISO-8859-15"),
    ("ISO 8859-16 (Romainian)", ["ISO-8859-16", "8859-16"], "ISO-8859-16"),
    ("Window$ 1250 (Central European)", ["windows-1250", "1250"], "CP1250"),
    ("Window$ 1251 (Cyrillic)", ["windows-1251", "1251", "cp1251"], "CP1251"),
    ("Window$ 1252 (Western European)", ["windows-1252", "1252"], "CP1252"),
    ("Window$ 1256 (Arabic)", ["windows-1256", "1256", "cp1256"], "CP1256"),
    ("Window$ 1257 (Baltic)", ["windows-1257", "1257", "cp1257"], "CP1257"),
    ("CP 437 (US)", ["cp437", "437"], "IBM437"),
    ("CP 737 (Greek)", ["cp737", "737"], "CP737"),
    ("CP 850 (Western European)", ["cp850", "850"], "IBM850"),
    ("CP 852 (Central European)", ["cp852", "852"], "IBM852"),
    ("CP 866 (Cyrillic)", ["cp866", "866"], "IBM866"),
    ("CP 1125 (Ukrainian)", ["x-cp866-u", "ruscii", "1125"], "CP1125"),
    ("MacRoman 2000", ["x-mac", "mac", "macroman"], "MACINTOSH"),
    ("Mac latin 2", ["x-mac-ce", "mac-ce", "maclatin2", "10029"], "MAC-CENTRALEUROPE"),
    ("Kamenicky Brothers", ["x-kam-cs", "kam", "867", "869"], ("recode", "KEYBCS2")),
    ("KOI8-R", ["koi8-r"], "KOI8-R"),
    ("KOI8-U", ["koi8-u"], "KOI8-U"),
    ("KOI8-RU", ["koi8-ru"], "KOI8-RU"),
    ("TCVN-5712 (Vietnamese)", ["TCVN-5712", "TCVN", "TCVN-0", "TCVN-1"], "TCVN5712-1"),
    ("VISCII", ["VISCII", "VISCII-1", "VISCII 1.1", "VISCII-1.1", "VISCII1.1-1"], "VISCII"),
    ("Unicode UTF-8", ["utf-8", "utf8"], None),
]

# Differences from the published assignments that the program keeps on purpose.
DROP_BYTES = {"ISO-8859-7": {164, 165, 170}, "CP1250": {133, 149, 183}}
OVERRIDE = {"MACINTOSH": {198: 916}, "KOI8-R": {149: 8226}}
WINDOWS = {"CP1250", "CP1251", "CP1252", "CP1256", "CP1257"}


def read_glibc_charmap(name):
    """Byte -> code point for the single-byte, single-code-point lines of a glibc charmap."""
    pairs = {}
    with gzip.open(os.path.join(CHARMAPS, name + ".gz"), "rt", encoding="latin-1") as f:
        # Some charmaps have no CHARMAP line; the mapping lines are recognised by their form.
        for line in f:
            if line.startswith("END CHARMAP"):
                break
            m = re.match(r"<U([0-9A-Fa-f]+)>\s+/x([0-9A-Fa-f]{2})\s", line)
            if m:
                byte, cp = int(m.group(2), 16), int(m.group(1), 16)
                pairs.setdefault(byte, cp)
    return pairs


def read_recode_charset(charset):
    """Byte -> code point for bytes 128-255, one recode run per byte so that unmapped bytes show."""
    pairs = {}
    for b in range(128, 256):
        out = subprocess.run(["recode", f"{charset}..UTF-8"], input=bytes([b]), capture_output=True)
        if out.returncode == 0:
            text = out.stdout.decode("utf-8")
            if len(text) == 1:
                pairs[b] = ord(text)
    return pairs


def codepage_pairs(source):
    if source is None:
        return []
    if isinstance(source, tuple):
        pairs = read_recode_charset(source[1])
        return sorted(pairs.items())
    pairs = read_glibc_charmap(source)
    # Bytes below 128 are ASCII in every page; bytes below 32 that some Vietnamese pages assign to
    # letters would collide with the controls (byte 1 is the internal no-break space), so they go.
    low = 160 if source.startswith("ISO-8859") else 128
    pairs = {b: cp for b, cp in pairs.items() if b >= low}
    for b in DROP_BYTES.get(source, ()):
        pairs.pop(b, None)
    for b, cp in OVERRIDE.get(source, {}).items():
        pairs[b] = cp
    if source in WINDOWS:
        for b in range(128, 256):
            if b not in pairs and b not in DROP_BYTES.get(source, ()):
                pairs[b] = 0
    return sorted(pairs.items())


def generate_codepages():
    locales = package_version("locales")
    recode = package_version("recode")
    out = [
        "// Byte pairs and names of the built-in code pages. Generated by tools/gen_charset_tables.py",
        f"// from the glibc charmaps of Debian package locales {locales} and the KEYBCS2 charset of",
        f"// Debian package recode {recode}. Do not edit.",
        '#include "data/codepage_table.h"',
        "",
        "namespace norvo {",
        "",
        "namespace {",
        "",
    ]
    rows = []
    for i, (display, aliases, source) in enumerate(CODEPAGES):
        out.append(f"constexpr const char *aliases_{i}[] = {{")
        out.append("    " + ", ".join(c_string(a.encode()) for a in aliases) + ", nullptr,")
        out.append("};")
        pairs = codepage_pairs(source)
        if pairs:
            out.append(f"constexpr codepage_pair pairs_{i}[] = {{")
            for k in range(0, len(pairs), 8):
                out.append("    " + ", ".join(f"{{{b}, {cp}}}" for b, cp in pairs[k:k + 8]) + ",")
            out.append("};")
            rows.append(f"    {{.display_name = {c_string(display.encode())}, .aliases = aliases_{i}, .pairs = pairs_{i}}},")
        else:
            rows.append(f"    {{.display_name = {c_string(display.encode())}, .aliases = aliases_{i}, .pairs = {{}}}},")
    out += ["", "} // namespace", "", "const codepage_entry codepage_table[codepage_count] = {"]
    out += rows
    out += ["};", "", "} // namespace norvo", ""]
    write_file("codepage_table.cpp", "\n".join(out))


# --- Character references ---------------------------------------------------------------------------

def read_entities(path, html):
    text = open(path, encoding="latin-1").read()
    result = {}
    # Names may hold dots (the bold Greek set: "b.alpha").
    pattern = r'<!ENTITY\s+([A-Za-z][A-Za-z0-9.]*)\s+CDATA\s+"&#(\d+);"' if html else \
        r'<!ENTITY\s+([A-Za-z][A-Za-z0-9.]*)\s+"([^"]*)"'
    for m in re.finditer(pattern, text):
        name = m.group(1)
        if html:
            value = int(m.group(2))
        else:
            raw = m.group(2).replace("&#38;", "&")
            refs = re.findall(r"&#(x?)([0-9A-Fa-f]+);", raw)
            if len(refs) != 1 or re.sub(r"&#x?[0-9A-Fa-f]+;", "", raw):
                continue  # not a single character
            value = int(refs[0][1], 16 if refs[0][0] else 10)
        result.setdefault(name, value)
    return result


def generate_entities():
    version = package_version("sgml-data")
    table = {}
    for f in sorted(os.listdir(XML_ISO)):
        if f.endswith(".ent"):
            for name, value in read_entities(os.path.join(XML_ISO, f), False).items():
                table.setdefault(name, value)
    for f in ("HTMLlat1.ent", "HTMLsymbol.ent", "HTMLspecial.ent"):
        table.update(read_entities(os.path.join(SGML, f), True))
    names = sorted(table, key=lambda n: n.encode())
    out = [
        "// HTML character reference names and their code points, sorted by the names' bytes.",
        "// Generated by tools/gen_charset_tables.py from the HTML 4 and ISO 8879 entity sets of Debian",
        f"// package sgml-data {version}. Do not edit.",
        '#include "data/entity_table.h"',
        "",
        "namespace norvo {",
        "",
        "const entity_row entity_table[] = {",
    ]
    out += [f"    {{{c_string(n.encode())}, {table[n]}}}," for n in names]
    out += ["};", "", f"const int entity_count = {len(names)};", "", "} // namespace norvo", ""]
    write_file("entity_table.cpp", "\n".join(out))


# --- Approximations ----------------------------------------------------------------------------------

TRANSLIT_FILES = ["translit_neutral", "translit_compat", "translit_combining", "translit_font",
                  "translit_fraction", "translit_circle", "translit_narrow", "translit_small",
                  "translit_wide", "translit_cjk_compat"]

# Renderings the program keeps regardless of the tables above.
FIXED_APPROXIMATIONS = {
    0: "NUL", 1: "SH", 160: "\x01", 169: "(c)", 171: "<<", 174: "(R)", 187: ">>", 189: " 1/2",
    188: " 1/4", 190: " 3/4", 196: "A", 223: "ss", 233: "e", 254: "th", 8211: "-", 8212: "-",
    8230: "...", 8364: "EUR", 8482: "(TM)", 9786: ":-)", 65276: "la.",
}


# Locales whose transliteration sections give Latin renderings of Cyrillic letters, in the order they
# are consulted (the first rendering found wins).
TRANSLIT_LOCALES = ["uk_UA", "sr_RS", "mn_MN"]


def translit_code_points(alt):
    """The code points of one alternative: <Uxxxx> names and plain characters, or None."""
    if alt.startswith('"') and alt.endswith('"') and len(alt) >= 2:
        alt = alt[1:-1]
        cps = []
        for m in re.finditer(r"<U([0-9A-Fa-f]+)>|([^<\"])", alt):
            cps.append(int(m.group(1), 16) if m.group(1) else ord(m.group(2)))
        if "".join(m.group(0) for m in re.finditer(r"<U[0-9A-Fa-f]+>|[^<\"]", alt)) != alt:
            return None
        return cps
    if re.fullmatch(r"(<U[0-9A-Fa-f]+>)+", alt):
        return [int(x, 16) for x in re.findall(r"<U([0-9A-Fa-f]+)>", alt)]
    return None


def parse_translit_value(value):
    """The first alternative that is printable 7-bit ASCII (possibly empty), or None."""
    for alt in value.split(";"):
        cps = translit_code_points(alt.strip())
        if cps is not None and all(32 <= c < 127 for c in cps):
            return "".join(chr(c) for c in cps)
    return None


def read_translit_lines(lines):
    result = {}
    for line in lines:
        m = re.match(r"<U([0-9A-Fa-f]+)>\s+(.*)$", line)
        if not m:
            continue
        text = parse_translit_value(m.group(2).split("%")[0].strip())
        if text is not None:
            result.setdefault(int(m.group(1), 16), text)
    return result


def read_translit(name):
    text = open(os.path.join(TRANSLIT, name), encoding="utf-8").read().replace("/\n", "")
    return read_translit_lines(text.split("\n"))


def read_locale_translit(name):
    """The entries between translit_start and translit_end of a locale file."""
    text = open(os.path.join(TRANSLIT, name), encoding="utf-8").read().replace("/\n", "")
    lines = text.split("\n")
    start = lines.index("translit_start")
    end = lines.index("translit_end", start)
    return read_translit_lines(lines[start + 1:end])


def read_unicode_data():
    data = {}
    for line in open(os.path.join(UNICODE, "UnicodeData.txt"), encoding="utf-8"):
        f = line.rstrip("\n").split(";")
        data[int(f[0], 16)] = f
    return data


def generate_approximations():
    locales = package_version("locales")
    unicode_version = package_version("unicode-data")
    table = {}
    sources = [read_translit(name) for name in TRANSLIT_FILES]
    sources += [read_locale_translit(name) for name in TRANSLIT_LOCALES]
    for source in sources:
        for cp, text in source.items():
            if 127 < cp <= 0xFFFF:
                table.setdefault(cp, text)
    data = read_unicode_data()

    def render(cp, depth=0):
        if cp < 128:
            return chr(cp) if 32 <= cp < 127 else None
        if cp in table:
            return table[cp]
        if depth > 8 or cp not in data:
            return None
        f = data[cp]
        if f[2].startswith("M"):
            return ""  # a combining mark adds nothing to a plain rendering
        if not f[5]:
            return None
        parts = [int(x, 16) for x in f[5].split() if not x.startswith("<")]
        pieces = [render(p, depth + 1) for p in parts]
        if any(p is None for p in pieces):
            return None
        return "".join(pieces)

    for cp in sorted(data):
        if 127 < cp <= 0xFFFF and cp not in table and data[cp][5]:
            text = render(cp)
            if text:
                table[cp] = text
    table.update(FIXED_APPROXIMATIONS)
    rows = sorted(table.items())
    out = [
        "// 7-bit ASCII renderings of characters that a code page lacks, sorted by code point.",
        "// Generated by tools/gen_charset_tables.py from glibc's transliteration tables and locale",
        f"// transliterations (Debian package locales {locales}) and the decompositions of Debian",
        f"// package unicode-data {unicode_version}.",
        "// Do not edit.",
        '#include "data/approximation_table.h"',
        "",
        "namespace norvo {",
        "",
        "const approximation_row approximation_table[] = {",
    ]
    out += [f"    {{{cp}, {c_string(text.encode())}}}," for cp, text in rows]
    out += ["};", "", f"const int approximation_count = {len(rows)};", "", "} // namespace norvo", ""]
    write_file("approximation_table.cpp", "\n".join(out))


# --- Case mappings -------------------------------------------------------------------------------------

def generate_case_tables():
    version = package_version("unicode-data")
    data = read_unicode_data()
    upper_to_lower, lower_to_upper = [], []
    for cp in sorted(data):
        f = data[cp]
        if cp > 0xFFFF:
            continue
        if f[13] and int(f[13], 16) <= 0xFFFF:
            upper_to_lower.append((cp, int(f[13], 16)))
        if f[12] and int(f[12], 16) <= 0xFFFF:
            lower_to_upper.append((cp, int(f[12], 16)))
    out = [
        "// Unicode simple case mappings of the code points up to U+FFFF, as pairs sorted by their first",
        "// member. Generated by tools/gen_charset_tables.py from UnicodeData.txt of Debian package",
        f"// unicode-data {version}. Do not edit.",
        '#include "data/case_tables.h"',
        "",
        "namespace norvo {",
        "",
        "const case_pair upper_to_lower_table[] = {",
    ]
    out += ["    " + ", ".join(f"{{{a}, {b}}}" for a, b in upper_to_lower[i:i + 6]) + ","
            for i in range(0, len(upper_to_lower), 6)]
    out += ["};", "", f"const int upper_to_lower_count = {len(upper_to_lower)};", "",
            "const case_pair lower_to_upper_table[] = {"]
    out += ["    " + ", ".join(f"{{{a}, {b}}}" for a, b in lower_to_upper[i:i + 6]) + ","
            for i in range(0, len(lower_to_upper), 6)]
    out += ["};", "", f"const int lower_to_upper_count = {len(lower_to_upper)};", "", "} // namespace norvo", ""]
    write_file("case_tables.cpp", "\n".join(out))


if __name__ == "__main__":
    generate_codepages()
    generate_entities()
    generate_approximations()
    generate_case_tables()
    if stale:
        sys.exit("out of date: " + ", ".join(stale))
