#!/usr/bin/env python3
"""-dump of pages made to cost far more than their size, each run under a bound on the process's
address space: spans reaching past the table's last real row or column, a document past its bound of
cells, large tables and one past its grid's limit, an endless line of plain text, control characters
in the list of entries. Every expected dump is worked out by hand from the formatting rules (margin
3; frames as the ASCII substitutes the dump writes: corners and tees '+' except the side tees, which
are '|', lines '-' and '|')."""
import os
import resource
import shutil
import subprocess
import tempfile
import unittest

NORVO = os.environ.get("NORVO_BIN", os.path.join(os.environ.get("NORVO_BUILD_DIR", "build"), "norvo"))

# Far below what the pages cost without their bounds (hundreds of megabytes to gigabytes).
ADDRESS_SPACE = 100 * 1024 * 1024


class HostilePagesTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="norvo-hostile-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def dump(self, name, data, args=(), address_space=ADDRESS_SPACE):
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(data)
        env = {"HOME": self.root, "LANG": "C", "PATH": os.environ.get("PATH", "/usr/bin")}
        p = subprocess.run([NORVO, "-dump", *args, path], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120,
                           preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space)))
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout

    def test_spans_past_the_last_real_row_and_column(self):
        # The header's colspan ends at the one real column, the inner cell's rowspan at the inner
        # table's one row. Each inner table has an empty cell: 0 columns wide and its row 0 lines
        # high, so it is its frame alone, 2 by 2; the outer cells add their margin of 1 on each side.
        inner = b"<tr><td><table frame=2><td rowspan=10000></table>"
        top = b"   +----+\n   |----|\n"
        row = b"   | ++ |\n   | ++ |\n"
        self.assertEqual(self.dump("one.html", b"<table border><th colspan=10000>" + inner + b"</table>"),
                         top + row + b"   +----+\n")
        # Forty of those rows (2,000 bytes): forty rows of two lines, with a rule between rows.
        page = b"<table border><th colspan=10000>" + inner * 40 + b"</table>"
        self.assertEqual(len(page), 2000)
        self.assertEqual(self.dump("forty.html", page), top + (row + b"   |----|\n") * 39 + row + b"   +----+\n")
        # Twenty tables nested in colspan=10000 cells, then a table with a tall cell.
        nested = b"<table><tr><td colspan=10000>" * 20 + b"x" + b"</table>" * 20
        self.assertEqual(self.dump("nested.html", nested + b"<table><tr><td rowspan=10000>y</table>"),
                         b"   x\n   y\n")

    def test_document_past_its_bound_of_cells(self):
        # A table 3,000 lines high and 30,001 cells wide would take 90 million cells: it is not
        # written, and the page says why after an empty line. The text after it is not formatted.
        page = b"<table><tr><td>" + b"a<br>" * 3000 + b"<td>" + b"w" * 30000 + b"</table>after"
        self.assertEqual(self.dump("wide.html", page), b"\n   Document too large: formatting stopped here.\n")
        # What comes before the bound stays. A rule (HR) is 80 - 2 x 3 - 4 = 70 cells of 0xCD, centred
        # in the 77 cells left of the right margin: 5 blanks and 70 '-'. With its line and the empty
        # line after it each rule takes 77 cells of the document: the 871,544th passes 2^26 and is
        # the last. The page and its document need more room than the tables above.
        out = self.dump("rules.html", b"<hr>" * 1000000, address_space=400 * 1024 * 1024)
        rule = b"     " + b"-" * 70
        self.assertEqual(out, (rule + b"\n\n") * 871544 + b"   Document too large: formatting stopped here.\n")

    def test_large_tables_keep_every_row(self):
        # 30,000 rows of 10 cells (1.7 MB): every row is shown. Column 0 is as wide as "r29999", every
        # column but the last is followed by a blank separator column, and TABLE's paragraph break
        # is not given again after the table.
        cells = b"<td>b<td>c<td>d<td>e<td>f<td>g<td>h<td>i<td>j"
        rows = b"".join(b"<tr><td>r%d" % i + cells for i in range(30000))
        out = self.dump("long.html", b"<table>" + rows + b"</table>after")
        want = b"".join(b"   " + (b"r%d" % i).ljust(6) + b" b c d e f g h i j\n" for i in range(30000))
        self.assertEqual(out, want + b"   after\n")
        # Past the grid's limit of 23,342,213 positions: a first row of 5,000 empty cells leaves room
        # for 23342213 / 5000 = 4,668 rows, the first one and r0 to r4666. The empty row is 0 lines
        # high; the table, far wider than the screen, stands at the left edge. The page says that
        # cells were left out, in a paragraph of its own after the table.
        page = b"<table><tr>" + b"<td>" * 5000 + b"".join(b"<tr><td>r%d" % i for i in range(5000))
        out = self.dump("past.html", page + b"</table>after", address_space=400 * 1024 * 1024)
        self.assertEqual([line.rstrip() for line in out.split(b"\n")],
                         [b"r%d" % i for i in range(4667)] +
                         [b"   Table too large: its further cells are not shown.", b"", b"   after", b""])

    def test_endless_line_of_plain_text(self):
        # Broken every 1,048,576 cells; the text after the line end follows as it is.
        line = b"x" * (3 * 1048576 + 5)
        out = self.dump("long.txt", line + b"\nend\n")
        self.assertEqual(out, b"x" * 1048576 + b"\n" + b"x" * 1048576 + b"\n" + b"x" * 1048576 + b"\nxxxxx\nend\n")

    def test_list_of_entries_writes_no_control_characters(self):
        page = (b'<a href="http://x/\x1b]2;T\x07">t</a><form action="http://x/\x1b[2J">'
                b'<input type=checkbox name="n\x1b]2;NAME\x07" value="v\x9b6n"><input type=submit></form>')
        out = self.dump("controls.html", page, ["-html-numbered-links", "1"])
        self.assertEqual(out.split(b"\nLinks:\n")[1],
                         b"1. http://x/%1B]2;T%07\n2. Checkbox, Name n.]2;NAME., Value v.6n\n"
                         b"3. Submit form: http://x/%1B[2J\n")


if __name__ == "__main__":
    unittest.main()
