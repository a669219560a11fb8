#!/usr/bin/env python3
"""build/fmtdump on small HTML fixtures: the whole output of each, worked out by hand from the
formatting rules (wrapping, alignment, numbered entries, anchors, the no-break byte, plain text, the
document code page and the search index)."""
import os
import subprocess
import tempfile
import unittest

FMTDUMP = os.path.join(os.environ.get("NORVO_BUILD_DIR", "build"), "fmtdump")

LATIN1 = "codepage: ISO 8859-1 (Western European) (assumed)\n"

# (file bytes, arguments, expected output)
CASES = [
    (
        b'Hello <a href="a.html">world</a> and more text here.',
        ["-width", "20", "-numbered-links"],
        "title: \n" + LATIN1 + "lines: 2, longest 18\n"
        "   0 |Hello [1]world and|\n"
        "     attrs: 07*6 47*8 07*4\n"
        "   1 |more text here.|\n"
        "     attrs (packed): 07*15\n"
        "link 0: kind 0 number 1 url file:///a.html cells 9-13,0\n",
    ),
    (
        b"<br align=right><a href=x>ab</a>",
        ["-width", "10"],
        "title: \n" + LATIN1 + "lines: 1, longest 10\n"
        "   0 |        ab|\n"
        "     attrs: 07*8 47*2\n"
        "link 0: kind 0 number 1 url file:///x cells 8-9,0\n",
    ),
    (
        b"<title> A  title </title>a<a name=top></a><br>b",
        [],
        "title: A title\n" + LATIN1 + "lines: 2, longest 1\n"
        "   0 |a|\n"
        "     attrs (packed): 07*1\n"
        "   1 |b|\n"
        "     attrs (packed): 07*1\n"
        "anchor top at 0,1\n",
    ),
    (
        b"x&nbsp;y",
        [],
        "title: \n" + LATIN1 + "lines: 1, longest 3\n"
        "   0 |x`y|\n"
        "     attrs (packed): 07*3\n",
    ),
    (
        b"a\tb\n\nc",
        ["-plain"],
        "title: \n" + LATIN1 + "lines: 3, longest 9\n"
        "   0 |a       b|\n"
        "     attrs (packed): 07*9\n"
        "   1 ||\n"
        "     attrs:\n"
        "   2 |c|\n"
        "     attrs (packed): 07*1\n",
    ),
    (
        b"Hello&nbsp; &nbsp;World",
        ["-search"],
        "title: \n" + LATIN1 + "lines: 1, longest 13\n"
        "   0 |Hello` `World|\n"
        "     attrs (packed): 07*13\n"
        "search text: HELLO WORLD\n"
        "search entry 0: offset 0 at 0,0 cells 1 characters 5\n"
        "search entry 1: offset 5 at 5,0 cells 3 characters 1\n"
        "search entry 2: offset 6 at 8,0 cells 1 characters 5\n"
        "search entry 3: offset 11 at 13,0 cells 0 characters 1\n",
    ),
    (
        b"<p>one two three",
        ["-width", "9", "-margin", "2"],
        # The right edge is 9 - 2 = 7: "  one two" would end at column 9.
        "title: \n" + LATIN1 + "lines: 3, longest 7\n"
        "   0 |  one|\n"
        "     attrs (packed): 07*5\n"
        "   1 |  two|\n"
        "     attrs (packed): 07*5\n"
        "   2 |  three|\n"
        "     attrs (packed): 07*7\n",
    ),
    (
        # Each centred line moves its anchor with it, the third one's from the middle of the line.
        b"<center><a name=p>x1</a><br><a name=q>x22</a><br>x<a name=r>y</a></center>",
        ["-width", "10"],
        "title: \n" + LATIN1 + "lines: 3, longest 6\n"
        "   0 |    x1|\n"
        "     attrs (packed): 07*6\n"
        "   1 |   x22|\n"
        "     attrs (packed): 07*6\n"
        "   2 |    xy|\n"
        "     attrs (packed): 07*6\n"
        "anchor p at 4,0\n"
        "anchor q at 3,1\n"
        "anchor r at 5,2\n",
    ),
    (
        # Entries that wrap: the ones on finished lines keep their cells while the later ones move.
        # The space owed after an entry is written before the next start tag, outside any entry.
        b"<a href=a>one </a><a href=b>two </a><a href=c>three </a><a href=d>four</a>",
        ["-width", "8"],
        "title: \n" + LATIN1 + "lines: 3, longest 7\n"
        "   0 |one two|\n"
        "     attrs: 47*3 07*1 47*3\n"
        "   1 |three|\n"
        "     attrs (packed): 47*5\n"
        "   2 |four|\n"
        "     attrs (packed): 47*4\n"
        "link 0: kind 0 number 1 url file:///a cells 0-2,0\n"
        "link 1: kind 0 number 2 url file:///b cells 4-6,0\n"
        "link 2: kind 0 number 3 url file:///c cells 0-4,1\n"
        "link 3: kind 0 number 4 url file:///d cells 0-3,2\n",
    ),
    (
        # One entry of five runs over three lines: its cells grow after other lines were packed,
        # and the spaces at the breaks leave it.
        b"<a href=u>aaa<x> bbb<x> ccc<x> ddd<x> eee</a>",
        ["-width", "8"],
        "title: \n" + LATIN1 + "lines: 3, longest 7\n"
        "   0 |aaa bbb|\n"
        "     attrs (packed): 47*7\n"
        "   1 |ccc ddd|\n"
        "     attrs (packed): 47*7\n"
        "   2 |eee|\n"
        "     attrs (packed): 47*3\n"
        "link 0: kind 0 number 1 url file:///u cells 0-6,0 0-6,1 0-2,2\n",
    ),
    (
        # An image is an entry titled by its resolved source, inside a link or not.
        b"<img src=a.png alt=A> <a href=x><img src=b.png alt=B></a>",
        ["-width", "20"],
        "title: \n" + LATIN1 + "lines: 1, longest 3\n"
        "   0 |A B|\n"
        "     attrs: 07*2 47*1\n"
        "link 0: kind 0 number 1 title file:///a.png cells 0,0\n"
        "link 1: kind 0 number 2 url file:///x title file:///b.png cells 2,0\n",
    ),
    (
        # An entry that begins on a line and gets its text only on the next, ending in a blank at the
        # end of the document: the blank leaves the line and the entry, which covers just its "<".
        b"x<a href=u><td><tr>< ",
        ["-margin", "1", "-tables"],
        "title: \n" + LATIN1 + "lines: 2, longest 2\n"
        "   0 | x|\n"
        "     attrs (packed): 07*2\n"
        "   1 | <|\n"
        "     attrs: 07*1 47*1\n"
        "link 0: kind 0 number 1 url file:///u cells 1,1\n",
    ),
]


class FmtdumpGoldens(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as work:
            for i, (html, args, want) in enumerate(CASES):
                path = os.path.join(work, "case%d.html" % i)
                with open(path, "wb") as f:
                    f.write(html)
                p = subprocess.run([FMTDUMP, path] + args, capture_output=True, timeout=30,
                                   env={"LANG": "C", "HOME": work})
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stdout.decode("latin-1"), want, html)

    def test_frameset_in_a_table_cell_is_entries(self):
        # A table cell is measured before it is written, with no document to hold frames: a FRAMESET
        # in a cell makes no frameset, its frames are entries in both passes, and the cell is as tall
        # and as wide when written as when measured (no empty row, no stray width).
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "f.html")
            with open(path, "wb") as f:
                f.write(b"<table border><tr><td><frameset><frame src=a.html></frameset>After<td>B</table>")
            p = subprocess.run([FMTDUMP, path, "-width", "40", "-tables", "-frames", "-ascii-frames"],
                               capture_output=True, timeout=30, env={"LANG": "C", "HOME": work})
            self.assertEqual(p.returncode, 0, p.stderr)
            out = p.stdout.decode("latin-1").split("\n")
        self.assertEqual([l for l in out if l.startswith("   ") and "|" in l],
                         ["   0 |+-------------------+|", "   1 || Frame: a.html | B ||",
                          "   2 || After         |   ||", "   3 |+-------------------+|"])
        self.assertIn("link 0: kind 0 number 1 url file:///a.html cells 9-14,1", out)
        self.assertFalse([l for l in out if l.startswith("frameset")])

    def test_code_page_named_in_the_document(self):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "u.html")
            with open(path, "wb") as f:
                f.write(b"<meta charset=utf-8>caf\xc3\xa9")
            p = subprocess.run([FMTDUMP, path], capture_output=True, timeout=30, env={"LANG": "C", "HOME": work})
            out = p.stdout.decode("latin-1").splitlines()
            self.assertEqual(out[1], "codepage: Unicode UTF-8 (named)")
            self.assertEqual(out[3], "   0 |caf\xe9|")

    def test_usage_errors(self):
        p = subprocess.run([FMTDUMP], capture_output=True, timeout=30)
        self.assertEqual(p.returncode, 3)
        p = subprocess.run([FMTDUMP, "/dev/null", "-frob"], capture_output=True, timeout=30)
        self.assertEqual(p.returncode, 3)


if __name__ == "__main__":
    unittest.main()
