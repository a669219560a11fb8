#!/usr/bin/env python3
"""build/fmtdump on fixtures of the text, block, list, image and table elements. The expected lines
are worked out by hand from the formatting rules; frames are written with box-drawing characters
and compared after the ASCII substitution that fmtdump -ascii-frames applies (the same table the
terminal uses without box characters). Every fixture also checks that no table cell took other
room when written than when measured."""
import os
import subprocess
import tempfile
import unittest

FMTDUMP = os.path.join(os.environ.get("NORVO_BUILD_DIR", "build"), "fmtdump")

# Code page 437 box characters by their shape, and the terminal's ASCII substitutes for 0xB0-0xDF.
BOX = {
    "│": 0xB3, "║": 0xBA, "─": 0xC4, "═": 0xCD,
    "┌": 0xDA, "┐": 0xBF, "└": 0xC0, "┘": 0xD9, "├": 0xC3, "┤": 0xB4, "┬": 0xC2, "┴": 0xC1, "┼": 0xC5,
    "╔": 0xC9, "╗": 0xBB, "╚": 0xC8, "╝": 0xBC, "╦": 0xCB, "╩": 0xCA, "╠": 0xCC, "╣": 0xB9, "╬": 0xCE,
}
SUBSTITUTES = "   ||||++||++++++--|-+||++--|-+----++++++++     "


def ascii_frames(line):
    return "".join(SUBSTITUTES[BOX[c] - 0xB0] if c in BOX else c for c in line)


def run(html, args):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "page.html")
        with open(path, "wb") as f:
            f.write(html)
        p = subprocess.run([FMTDUMP, path] + args, capture_output=True, timeout=60, env={"LANG": "C", "HOME": work})
    if p.returncode != 0:
        raise AssertionError("fmtdump failed: %r" % p.stderr)
    return p.stdout.decode("latin-1")


def text_lines(out):
    """The document lines of fmtdump's output, without trailing empty lines."""
    lines = []
    for line in out.splitlines():
        if len(line) > 6 and line[:4].strip().isdigit() and line[4:6] == " |":
            lines.append(line[6:-1])
    while lines and not lines[-1]:
        lines.pop()
    return lines


def attributes(out, index):
    rows = out.splitlines()
    for i, line in enumerate(rows):
        if line.startswith("%4d |" % index):
            return rows[i + 1].split(":", 1)[1].strip()
    return None


NBSP = "`"

# (name, file bytes, arguments, expected lines)
TEXT_CASES = [
    ("headings", b"<h1>Title</h1><h2>Sub</h2><h4>four</h4>text", ["-width", "40"],
     ["                 Title", "", "Sub", "", "    four", "", "text"]),
    ("paragraphs and breaks", b"a<p>b<br>c<br><br>d<p align=right>r", ["-width", "20", "-margin", "2"],
     ["  a", "", "  b", "  c", "", "  d", "", " " * 17 + "r"]),
    ("rules", b"<hr>x<hr size=1 width=50%>y", ["-width", "20", "-ascii-frames"],
     ["  " + "-" * 16, "", "x", "", "     " + "-" * 10, "", "y"]),
    ("preformatted", b"<pre>  a  b\n\tc</pre>d", [], ["  a  b", "        c", "", "d"]),
    ("blockquote and address", b"<blockquote>q<address>a</address></blockquote>x", [],
     ["  q", "", "   a", "", "x"]),
    ("nested lists", b"<ul><li>a<ul type=square><li>b</ul><li>c</ul><ol type=i start=4><li>d<li>e</ol>",
     [], ["  *`a", "       +`b", "  *`c", "iv.`d", "v.`e"]),
    ("numbering styles", b"<ol start=9><li>a<li>b</ol><ol type=A start=26><li>z<li>a</ol>"
     b"<ol type=I start=1999><li>m</ol><ul type=disc><li>o</ul>", [],
     ["`9.`a", "10.`b", "`Z.`z", "`A.`a", "MIM.`m", "  o`o"]),
    ("list item continuation", b"<ul><li>aaa bbb ccc</ul>", ["-width", "10"], ["  *`aaa", "    bbb", "    ccc"]),
    ("definition list", b"<dl><dt>term<dd>data</dl>x", [], ["term", "        data", "", "x"]),
    # White space before an end tag with nothing on the line yet is dropped like any white space at a
    # line start: no owed space opens a line before the next block's paragraph break.
    ("space before an end tag at a line start", b"<p>a</p> </span><p>b</p>", [], ["a", "", "b"]),
    ("end of a preformatted block before a heading", b"<pre>x</pre>\n</section><section><h3>h</h3>", [],
     ["x", "", "  h"]),
    ("end of a paragraph in a definition", b"<dl><dt>t<dd><p>a</p>\n</dd>\n<dt>u</dl>", [],
     ["t", "", "        a", "", "u"]),
    # Above 3999 the numeral is "---", which upper-casing leaves as it is.
    # Texts taken from attributes keep their control bytes only as '.', as document text does.
    ("control bytes of attribute texts", b'<img alt="x\x1by"> <img src="/d/a\x1eb.gif?q">',
     ["-images", "-image-names"], ["x.y [a.b.gif]"]),
    ("roman numeral above 3999", b"<ol type=I><li value=4000>z<li>y</ol>", [], ["---.`z", "---.`y"]),
]

IMAGE_PAGE = b"<img src=a.gif> <img src=b.png alt=Bee> <a href=l.html><img src=/p/c.png?x=1></a>"
IMAGE_CASES = [
    ([], ["Bee [IMG]"]),
    (["-images"], ["[IMG] Bee [IMG]"]),
    (["-images", "-image-names"], ["[a.gif] Bee [c.png]"]),
    (["-image-names"], ["Bee [c.png]"]),
]

TABLE_CASES = [
    ("border", b"<table border><tr><td>a<td>bb<tr><td>ccc<td>d</table>x", [],
     ["┌─────┬────┐", "│ a   │ bb │", "├─────┼────┤", "│ ccc │ d  │", "└─────┴────┘", "x"]),
    ("no border", b"<table><tr><td>a<td>b</table>", [], ["a b"]),
    ("double", b"<table border=3 cellspacing=5><tr><td>a<td>b</table>", [],
     ["╔═══╦═══╗", "║ a ║ b ║", "╚═══╩═══╝"]),
    ("frame void rules rows", b"<table border frame=void rules=rows><tr><td>a<td>b<tr><td>c<td>d</table>", [],
     # Each cell's lines reach the right edge of its column: the trailing blanks are the margin.
     [" a  b ", "──────", " c  d "]),
    ("frame hsides rules cols", b"<table border frame=hsides rules=cols><tr><td>a<td>b</table>", [],
     ["───┬───", " a │ b ", "───┴───"]),
    ("frame lhs rules none", b"<table border frame=lhs rules=none><tr><td>a<td>b</table>", [],
     ["│ a  b "]),
    ("frame above", b"<table border frame=above><tr><td>a<td>b</table>", [], ["───┬───", " a │ b "]),
    ("frame below", b"<table border frame=below><tr><td>a<td>b</table>", [], [" a │ b ", "───┴───"]),
    ("frame vsides", b"<table border frame=vsides><tr><td>a<td>b</table>", [], ["│ a │ b │"]),
    ("frame rhs", b"<table border frame=rhs><tr><td>a<td>b</table>", [], [" a │ b │"]),
    ("frame box", b"<table border frame=box><tr><td>a<td>b</table>", [], ["┌───┬───┐", "│ a │ b │", "└───┴───┘"]),
    ("frame void rules all", b"<table border frame=void><tr><td>a<td>b<tr><td>c<td>d</table>", [],
     [" a │ b ", "───┼───", " c │ d "]),
    ("rules groups", b"<table border rules=groups><colgroup><col><colgroup><col><col>"
     b"<thead><tr><td>h<td>i<td>j<tbody><tr><td>a<td>b<td>c<tr><td>d<td>e<td>f</table>", [],
     ["┌───┬──────┐", "│ h │ i  j │", "├───┼──────┤", "│ a │ b  c │", "│ d │ e  f │", "└───┴──────┘"]),
    ("margins given up when narrow", b"<table border><tr><td>aaaa<td>bbbb</table>", ["-width", "10"],
     ["┌────┬────┐", "│aaaa│bbbb│", "└────┴────┘"]),
    ("spans", b"<table border><tr><td colspan=2>wide cell<tr><td>a<td>b</table>", [],
     ["┌───────────┐", "│ wide cell │", "├─────┬─────┤", "│ a   │ b   │", "└─────┴─────┘"]),
    ("asked width", b"<table border><tr><td width=70>a<td>b</table>", [],
     ["┌──────────┬──────┐", "│ a        │ b    │", "└──────────┴──────┘"]),
    ("vertical alignment", b"<table border><tr><td>x<br>x<br>x<br>x<br>x<td valign=bottom>b<br>b"
     b"<td>m<td valign=top>t</table>", [],
     ["┌───┬───┬───┬───┐", "│ x │   │   │ t │", "│ x │   │   │   │", "│ x │   │ m │   │",
      "│ x │ b │   │   │", "│ x │ b │   │   │", "└───┴───┴───┴───┘"]),
    # Inside the cell 50% is of a 5-cell room: 2, below the inner minimum of 5, so the inner cells
    # give up their margins (minimum 3) and the inner table is 3 wide.
    ("percentage inside a cell", b"<table border><tr><td><table border width=50%><tr><td>a</table></table>", [],
     ["┌───────┐", "│ ┌─┐   │", "│ │a│   │", "│ └─┘   │", "└───────┘"]),
    ("text outside cells", b"<table border>before<tr><td>a</table>", [], ["before", "┌───┐", "│ a │", "└───┘"]),
    ("centred", b"<table border align=center width=70><tr><td>a</table>", ["-width", "40"],
     [" " * 15 + "┌────────┐", " " * 15 + "│ a      │", " " * 15 + "└────────┘"]),
]

# The line breaks given before a table hold after it, whichever cell was formatted last: the
# paragraph break of TABLE is not given again, with or without text in the last cell.
AFTER_TABLE_CASES = [
    ("text after a table", b"<table border><tr><td>a<td>b</table>after",
     ["┌───┬───┐", "│ a │ b │", "└───┴───┘", "after"]),
    ("last cell empty", b"<table><tr><td>c</td><td></td></tr></table><p>after</p>", ["c", "after"]),
    # The inner table: an empty first column spanning two rows, a blank separator column, "w"; its
    # second row is 0 lines high. The text after it goes on the cell's next line.
    ("text after a table in a cell", b"<table><td><table><td rowspan=2><td>w</table>after text</table>",
     [" w        ", "after text"]),
    ("text after a table in a bordered cell",
     b"<table border><td><table><td rowspan=2><td>w</table>after text</table>",
     ["┌────────────┐", "│  w         │", "│ after text │", "└────────────┘"]),
]

ORDER_PAGE = (b"<table><tr><td><a href=1>A</a><td><a href=2>B</a>"
              b"<tr><td><a href=3>C</a><td><a href=4>D</a></table>")


def nested(depth):
    return b"<table border><tr><td>" * depth + b"x" + b"</table>" * depth


class ElementGoldensTest(unittest.TestCase):
    def check(self, name, html, args, want):
        out = run(html, args + ["-tables", "-ascii-frames"])
        self.assertEqual(text_lines(out), [ascii_frames(line) for line in want], name + "\n" + out)
        self.assertNotIn("measure mismatches", out, name)
        return out

    def test_text_and_lists(self):
        for name, html, args, want in TEXT_CASES:
            with self.subTest(name):
                self.check(name, html, args, want)

    def test_colours(self):
        # Red is nearest to palette entry 9 and lime to 10: bright, so attribute bit 0x40 is set.
        page = b"<body text=red><font color=#00ff00>g</font>r<font color=nonsense>n</font>"
        out = self.check("colours", page, ["-colour-level", "1"], ["grn"])
        self.assertEqual(attributes(out, 0), "42*1 41*2")
        # Without a colour level the attributes of the page colours stay.
        out = self.check("colours off", page, [], ["grn"])
        self.assertEqual(attributes(out, 0), "07*3")

    def test_images_under_each_option(self):
        for args, want in IMAGE_CASES:
            with self.subTest(args):
                out = self.check("images", IMAGE_PAGE, args, want)
                self.assertIn("title file:///b.png", out)
                self.assertIn("url file:///l.html title file:///p/c.png?x=1", out)

    def test_tables(self):
        for name, html, args, want in TABLE_CASES:
            with self.subTest(name):
                self.check(name, html, args, want)

    def test_break_after_table(self):
        for name, html, want in AFTER_TABLE_CASES:
            with self.subTest(name):
                self.check(name, html, [], want)
        # A layout table whose first cell ends in a nested table and a paragraph: the paragraph is
        # written below the nested table, not over it by the next row.
        page = (b"<table width=100%><tr><td><table><tr><td rowspan=2><img src=spacer.gif></td>"
                b"<td>Menu item one</td></tr><tr><td>Menu item two</td></tr></table><p>Copyright line"
                b"</td><td>Main content</td></tr><tr><td>Second row left<td>Second row right</table>")
        lines = [line.strip() for line in text_lines(run(page, ["-tables"]))]
        self.assertEqual([line.split("  ")[0] for line in lines],
                         ["Menu item one", "Menu item two", "Copyright line", "Second row left"])

    def test_cell_backgrounds(self):
        # Blue, red and green are nearest to the 8-colour entries 4, 1 and 2 (attributes 27, 0f, 17).
        # A cell's lines are filled to its column's edge in its own colour; the blank separator
        # column between the cells keeps the table's.
        page = b"<table><tr><td bgcolor=blue>a<td bgcolor=red>bbbb<tr><td bgcolor=green>ccccc<td>d</table>"
        out = self.check("cell backgrounds", page, ["-colour-level", "2"], ["a     bbbb", "ccccc d   "])
        self.assertEqual(attributes(out, 0), "27*5 07*1 0f*4")
        self.assertEqual(attributes(out, 1), "17*5 07*5")
        # A table background reaches its separators too.
        out = self.check("table background", b"<table bgcolor=red><tr><td>a<td>b</table>",
                         ["-colour-level", "2"], ["a b"])
        self.assertEqual(attributes(out, 0), "0f*3")

    def test_entry_wrapped_in_a_cell(self):
        # A table 12 wide: the cell's minimum is 4 ("aa" between margins of 1) and its maximum 13, so
        # the column takes the 10 left between the frame sides. Its right edge is then 9 and "dd"
        # (cell columns 10-11) goes on the next line; the blank at cell column 9 leaves the line and
        # the entry. The cell starts at document column 1, below the top frame line.
        page = b"<table border><tr><td><a href=u>aa bb cc dd</a></table>"
        out = self.check("entry wrapped in a cell", page, ["-width", "12"],
                         ["┌──────────┐", "│ aa bb cc │", "│ dd       │", "└──────────┘"])
        self.assertEqual(attributes(out, 1), "87*1 07*1 47*8 07*1 87*1")
        self.assertEqual(attributes(out, 2), "87*1 07*1 47*2 07*7 87*1")
        self.assertIn("link 0: kind 0 number 1 url file:///u cells 2-9,1 2-3,2\n", out)

    def test_table_order(self):
        self.check("rows", ORDER_PAGE, ["-numbered-links"], ["[1]A [2]B", "[3]C [4]D"])
        self.check("columns", ORDER_PAGE, ["-numbered-links", "-table-order"], ["[1]A [3]B", "[2]C [4]D"])

    def test_nested_tables_to_the_depth_limit(self):
        # Ten tables are laid out; the eleventh, met at depth 10, is an ordinary element.
        lines = ["│ " * i + "┌" + "─" * (39 - 4 * i) + "┐" + " │" * i for i in range(10)]
        lines.append("│ " * 10 + "x" + " │" * 10)
        lines += ["│ " * i + "└" + "─" * (39 - 4 * i) + "┘" + " │" * i for i in reversed(range(10))]
        self.check("depth 11", nested(11), ["-width", "80"], lines)
        # Ten nested tables are all laid out: the same ten frames.
        self.check("depth 10", nested(10), ["-width", "80"], lines)
        # Without room for the frames the tables are squeezed, never lost.
        out = run(nested(11), ["-width", "20", "-tables"])
        self.assertNotIn("measure mismatches", out)

    def test_pathological_tables_end_normally(self):
        pages = [
            b"<table>" + b"<tr><td colspan=10000>x" * 1100 + b"</table>",
            b"<table width=10000><tr><td colspan=10000>x</table>",
            b"<table><tr>" + b"<td rowspan=10000 colspan=10>x" * 200 + b"</table>",
            b"<ul>" * 3000 + b"<li>deep",
            b"<blockquote>" * 3000 + b"deep",
        ]
        for page in pages:
            with self.subTest(page[:40]):
                out = run(page, ["-tables"])
                self.assertIn("lines:", out)


if __name__ == "__main__":
    unittest.main()
