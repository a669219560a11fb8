#!/usr/bin/env python3
"""build/fmtdump on form controls, frames, LINK lines, the refresh instruction and image-map menus:
every output worked out by hand from the formatting rules. Offsets of controls are counted in the
fixture itself (the position of a tag's first attribute), never read from the program."""
import os
import subprocess
import tempfile
import unittest

FMTDUMP = os.path.join(os.environ.get("NORVO_BUILD_DIR", "build"), "fmtdump")

HEAD = "title: \ncodepage: ISO 8859-1 (Western European) (assumed)\n"


def attr_at(html, tag_text):
    """Offset of the first attribute of the tag that starts with tag_text (e.g. '<input name=t')."""
    start = html.index(tag_text)
    return html.index(" ", start) + 1


def case_inputs_outside_a_form():
    html = "a<input name=t value=v size=1 maxlength=5 readonly><input type=password name=p size=4>"
    t = attr_at(html, "<input name=t")
    p = attr_at(html, "<input type=password")
    # size 1 counts as absent: 20 + 1 cells; size 4 gives 5. The space after the first field is the
    # space before the second (a leading space is dropped), the last one goes at the line end.
    want = (HEAD + "lines: 1, longest 29\n"
            "   0 |a " + "_" * 21 + " " + "_" * 5 + "|\n"
            "     attrs: 07*2 47*21 07*1 47*5\n"
            "link 0: kind 4 number 1 cells 2-22,0\n"
            "link 1: kind 4 number 2 cells 24-28,0\n"
            "form item 0: type 1 default v\n"
            "  form 0 position %d source %d method 0 action http://h/p.html name t state 1 checked 0 "
            "size 21 maxlength 5\n"
            "form item 1: type 2 default \n"
            "  form 0 position %d source %d method 0 action http://h/p.html name p state 0 checked 0 size 5\n"
            ) % (t, t, p, p)
    return html, ["-url", "http://h/p.html?q=1"], want


def case_every_input_type_in_a_form():
    html = ('x<form action=" /cgi/go " method=POST enctype=multipart/form-data name=f target=tg '
            'onsubmit=chk()><input type=checkbox name=c checked disabled><input type=radio name=r value=1>'
            '<input type=submit><input type=reset value=Clear><input type=button onclick=go()>'
            '<input type=image src=i.png alt=Send><input type=hidden name=h value=s>'
            '<input type=file name=up></form>')
    form = html.index("<form")
    line = ("[`] [`] [`Submit`] [`Clear`] [`BUTTON`] [`Send`] " + "_" * 21)
    want = (HEAD + "lines: 2, longest 70\n"
            "   0 |x|\n"
            "     attrs (packed): 07*1\n"
            "   1 |" + line + "|\n"
            "     attrs: 47*3 07*1 47*3 07*1 47*10 07*1 47*9 07*1 47*10 07*1 47*8 07*1 47*21\n"
            "link 0: kind 2 number 1 target tg cells 0-2,1\n"
            "link 1: kind 2 number 2 target tg cells 4-6,1\n"
            "link 2: kind 1 number 3 target tg cells 8-17,1\n"
            "link 3: kind 1 number 4 target tg cells 19-27,1\n"
            "link 4: kind 1 number 5 target tg cells 29-38,1\n"
            "link 5: kind 1 number 6 target tg title http://h/d/i.png cells 40-47,1\n"
            "link 6: kind 4 number 7 target tg cells 49-69,1\n")
    items = [
        ("<input type=checkbox", 5, "on", " name c", " state 2 checked 1"),
        ("<input type=radio", 6, "1", " name r", " state 0 checked 0"),
        ("<input type=submit", 8, "Submit", "", " state 0 checked 0"),
        ("<input type=reset", 10, "Clear", "", " state 0 checked 0"),
        ("<input type=button", 12, "", "", " state 0 checked 0"),
        ("<input type=image", 9, "", "", " alt Send state 0 checked 0"),
        ("<input type=hidden", 11, "s", " name h", " state 0 checked 0"),
        ("<input type=file", 3, "", " name up", " state 0 checked 0"),
    ]
    for n, (tag, type_, default, name, rest) in enumerate(items):
        at = attr_at(html, tag)
        want += "form item %d: type %d default %s\n" % (n, type_, default)
        want += ("  form %d position %d source %d method 2 action http://h/cgi/go target tg%s form-name f "
                 "onsubmit chk()%s size 21\n") % (form, at - form, at, name, rest)
    return html, ["-url", "http://h/d/p.html"], want


def case_controls_after_the_end_of_a_form():
    # A control after </FORM> still belongs to the last FORM before it.
    html = "z<form action=a>x</form><input name=p><form action=b name=B><input name=q>"
    first, second = html.index("<form action=a"), html.index("<form action=b")
    p, q = attr_at(html, "<input name=p"), attr_at(html, "<input name=q")
    field = "_" * 21
    want = (HEAD + "lines: 4, longest 21\n"
            "   0 |z|\n"
            "     attrs (packed): 07*1\n"
            "   1 |x|\n"
            "     attrs (packed): 07*1\n"
            "   2 |" + field + "|\n"
            "     attrs (packed): 47*21\n"
            "   3 |" + field + "|\n"
            "     attrs (packed): 47*21\n"
            "link 0: kind 4 number 1 cells 0-20,2\n"
            "link 1: kind 4 number 2 cells 0-20,3\n"
            "form item 0: type 1 default \n"
            "  form %d position %d source %d method 0 action file:///a name p state 0 checked 0 size 21\n"
            "form item 1: type 1 default \n"
            "  form %d position %d source %d method 0 action file:///b name q form-name B state 0 checked 0 "
            "size 21\n") % (first, p - first, p, second, q - second, q)
    return html, [], want


def case_select_with_groups():
    html = ('<select name=s><option value=a>Apple<optgroup label="Fruit &amp; nuts"><option label=Nut value=n>'
            'ignored<option selected> Pear  tree </optgroup><option disabled>Gone<option>&lt;x&gt;</select>')
    # The longest label is the grouped "Fruit & nuts Nut": 16 cells between the brackets.
    want = (HEAD + "lines: 1, longest 18\n"
            "   0 |[" + "_" * 16 + "]|\n"
            "     attrs: 07*1 47*16 07*1\n"
            "link 0: kind 3 number 1 cells 1-16,0\n"
            "form item 0: type 7 default Pear  tree\n"
            "  form 0 position 8 source 8 method 0 action file:///fmtdump name s state 0 checked 2\n"
            "  option 0: value a label Apple\n"
            "  option 1: value n label Fruit & nuts Nut\n"
            "  option 2: value Pear  tree label Pear tree\n"
            "  option 3: value &lt;x&gt; label <x>\n"
            "  menu Apple = option 0 (content)\n"
            "  menu Fruit & nuts >\n"
            "  menu   Nut = option 1\n"
            "  menu   Pear tree = option 2 (content)\n"
            "  menu <x> = option 3 (content)\n")
    return html, [], want


def case_selects_without_options_and_preselected():
    html = "a<select><option disabled>x</select>b<select><option>a<option selected>b</select>"
    # A SELECT without attributes: its attribute area starts right after the name.
    source = html.index("<select><option>a") + len("<select")
    want = (HEAD + "lines: 1, longest 5\n"
            "   0 |ab[_]|\n"
            "     attrs: 07*3 47*1 07*1\n"
            "link 0: kind 3 number 1 cells 3,0\n"
            "form item 0: type 7 default b\n"
            "  form 0 position %d source %d method 0 action file:///fmtdump state 0 checked 1\n"
            "  option 0: value a label a\n"
            "  option 1: value b label b\n"
            "  menu a = option 0 (content)\n"
            "  menu b = option 1 (content)\n") % (source, source)
    return html, [], want


def case_text_areas():
    html = ("x<textarea name=ta rows=2 cols=3 wrap=hard maxlength=10>\r\n\r\n&lt;b&gt; &amp;\r\nz</textarea>y"
            "<textarea rows=1 cols=10 wrap=off>q</textarea>")
    a = attr_at(html, "<textarea name=ta")
    b = attr_at(html, "<textarea rows=1")
    # cols 3 is below 6: 40 + 1 cells. The default text loses its leading line ends, and its
    # references are decoded like any text; CR LF becomes LF.
    want = (HEAD + "lines: 4, longest 41\n"
            "   0 |x|\n"
            "     attrs (packed): 07*1\n"
            "   1 |" + "_" * 41 + "|\n"
            "     attrs (packed): 47*41\n"
            "   2 |" + "_" * 41 + "|\n"
            "     attrs (packed): 47*41\n"
            "   3 |y " + "_" * 11 + "|\n"
            "     attrs: 07*2 47*11\n"
            "link 0: kind 5 number 1 cells 0-40,1 0-40,2\n"
            "link 1: kind 5 number 2 cells 2-12,3\n"
            "form item 0: type 4 default <b> &\nz\n"
            "  form 0 position %d source %d method 0 action file:///fmtdump name ta state 0 checked 0 "
            "cols 41 rows 2 wrap 2 maxlength 10\n"
            "form item 1: type 4 default q\n"
            "  form 0 position %d source %d method 0 action file:///fmtdump state 0 checked 0 "
            "cols 11 rows 1 wrap 0\n") % (a, a, b, b)
    return html, [], want


def case_buttons():
    html = "<button name=b value=v>Go <b>now</b></button>|<button></button>|<button type=button>B</button>"
    a = attr_at(html, "<button name=b")
    b = html.index("<button></button>") + len("<button")
    c = attr_at(html, "<button type=button")
    # Content is the label; an empty submit button shows its value in brackets.
    want = (HEAD + "lines: 1, longest 19\n"
            "   0 |Go now|[`Submit`]|B|\n"
            "     attrs: 47*6 07*1 47*10 07*1 47*1\n"
            "link 0: kind 1 number 1 cells 0-5,0\n"
            "link 1: kind 1 number 2 cells 7-16,0\n"
            "link 2: kind 1 number 3 cells 18,0\n"
            "form item 0: type 8 default v\n"
            "  form 0 position %d source %d method 0 action file:///fmtdump name b state 0 checked 0\n"
            "form item 1: type 8 default Submit\n"
            "  form 0 position %d source %d method 0 action file:///fmtdump state 0 checked 0\n"
            "form item 2: type 12 default BUTTON\n"
            "  form 0 position %d source %d method 0 action file:///fmtdump state 0 checked 0\n"
            ) % (a, a, b, b, c, c)
    return html, [], want


def case_multiple_select():
    html = "<select name=m multiple disabled><option value=1 selected>One<option>Two</select>"
    a = attr_at(html, "<option value=1")
    b = html.index("<option>Two") + len("<option")
    want = (HEAD + "lines: 2, longest 7\n"
            "   0 |[ ] One|\n"
            "     attrs: 47*3 07*4\n"
            "   1 |[ ] Two|\n"
            "     attrs: 47*3 07*4\n"
            "link 0: kind 2 number 1 cells 0-2,0\n"
            "link 1: kind 2 number 2 cells 0-2,1\n"
            "form item 0: type 5 default 1\n"
            "  form 0 position %d source %d method 0 action file:///fmtdump name m state 2 checked 1\n"
            "form item 1: type 5 default Two\n"
            "  form 0 position %d source %d method 0 action file:///fmtdump name m state 2 checked 0\n"
            ) % (a, a, b, b)
    return html, [], want


def case_option_text_across_tags():
    # The text of an option without a value runs on across the tags it skips and is trimmed once at
    # its ends, so the two spaces inside stay and the ones after "x" go.
    html = "<select multiple name=m><option selected>two  <b>x</b> <option>z</select>"
    a = attr_at(html, "<option selected")
    b = html.index("<option>z") + len("<option")
    want = (HEAD + "lines: 2, longest 9\n"
            "   0 |[ ] two x|\n"
            "     attrs: 47*3 07*5 47*1\n"
            "   1 |[ ] z|\n"
            "     attrs: 47*3 07*2\n"
            "link 0: kind 2 number 1 cells 0-2,0\n"
            "link 1: kind 2 number 2 cells 0-2,1\n"
            "form item 0: type 5 default two  x\n"
            "  form 0 position %d source %d method 0 action file:///fmtdump name m state 0 checked 1\n"
            "form item 1: type 5 default z\n"
            "  form 0 position %d source %d method 0 action file:///fmtdump name m state 0 checked 0\n"
            ) % (a, a, b, b)
    return html, [], want


FRAMESET = ('<frameset cols="*,2*"><frame src=a.html name=left><frameset rows="100,*">'
            '<frame src=b.html scrolling=no marginwidth=3><frame></frameset></frameset>')


def case_nested_framesets():
    # cols *,2* over 80: 27 and 52; the nested rows 100,* over 25 lines: 6 and 18.
    want = (HEAD + "lines: 0, longest 0\n"
            "frameset 2x1\n"
            "  slot 0: 27x25 url file:///a.html name left margins -1,-1 scrolling 2\n"
            "  slot 1: 52x25\n"
            "    frameset 1x2\n"
            "      slot 0: 52x6 url file:///b.html margins 3,-1 scrolling 0\n"
            "      slot 1: 52x18 url  margins -1,-1 scrolling 2\n")
    return FRAMESET, ["-frames"], want


def case_frames_off():
    want = (HEAD + "lines: 3, longest 13\n"
            "   0 |Frame: left|\n"
            "     attrs: 07*7 47*4\n"
            "   1 |Frame: b.html|\n"
            "     attrs: 07*7 47*6\n"
            "   2 |Frame: Frame|\n"
            "     attrs: 07*7 47*5\n"
            "link 0: kind 0 number 1 url file:///a.html cells 7-10,0\n"
            "link 1: kind 0 number 2 url file:///b.html cells 7-12,1\n"
            "link 2: kind 0 number 3 url file:///fmtdump cells 7-11,2\n")
    return FRAMESET, [], want


def case_huge_framesets():
    # Thousands of columns and frames, weights beyond any size: the page cannot end the program.
    html = '<frameset cols="%s" rows="8000*,-3">%s</frameset>' % (",".join(["1"] * 5000),
                                                                 "<frame src=f.html>" * 3000)
    return html, ["-frames"], None


def case_deep_framesets():
    # Sixteen levels are laid out; the FRAME inside deeper ones has no open frameset and is a line.
    html = '<frameset rows="*">' * 1000 + "<frame src=x>"
    want = (HEAD + "lines: 1, longest 8\n"
            "   0 |Frame: x|\n"
            "     attrs: 07*7 47*1\n"
            "link 0: kind 0 number 1 url file:///x cells 7,0\n")
    for level in range(16):
        want += " " * (4 * level) + "frameset 1x1\n" + " " * (4 * level + 2) + "slot 0: 80x25\n"
    return html, ["-frames"], want


LINKS = ("<link rel=next href=p2.html><link rel=stylesheet href=a.css><link rel=\"shortcut icon\" href=i.ico>"
         "<link rev=made href=m><link rel=alternate hreflang=de title=Deutsch href=de.html>"
         "<link title=T href=t.html><link href=bare.html><link type=text/css rel=x href=c>"
         "<link rel=dns-prefetch href=//d><link rel=prefetch href=http://127.0.0.1/pre.html>"
         "<link rel=prefetch href=ftp://127.0.0.1/no><link rel=prefetch href=http://127.0.0.1/pre.html>")


def case_link_lines():
    want = ("prefetch http://127.0.0.1/pre.html referer http://h/d/p.html\n" + HEAD +
            "lines: 4, longest 27\n"
            "   0 |Link: next|\n"
            "     attrs: 07*6 47*4\n"
            "   1 |Link: alternate de: Deutsch|\n"
            "     attrs: 07*6 47*21\n"
            "   2 |Link: T|\n"
            "     attrs: 07*6 47*1\n"
            "   3 |Link: bare.html|\n"
            "     attrs: 07*6 47*9\n"
            "link 0: kind 0 number 1 url http://h/d/p2.html cells 6-9,0\n"
            "link 1: kind 0 number 2 url http://h/d/de.html cells 6-26,1\n"
            "link 2: kind 0 number 3 url http://h/d/t.html cells 6,2\n"
            "link 3: kind 0 number 4 url http://h/d/bare.html cells 6-14,3\n")
    return LINKS, ["-url", "http://h/d/p.html"], want


REFRESH = b'<meta http-equiv=refresh content="5; url=x.html">a'


def refresh_cases():
    shown = (HEAD + "lines: 2, longest 15\n"
             "   0 |Refresh: x.html|\n"
             "     attrs: 07*9 47*6\n"
             "   1 |a|\n"
             "     attrs (packed): 07*1\n"
             "link 0: kind 0 number 1 url file:///x.html cells 9-14,0\n")
    plain = HEAD + "lines: 1, longest 1\n   0 |a|\n     attrs (packed): 07*1\n"
    return [
        (REFRESH, [], shown),
        (REFRESH, ["-auto-refresh"], plain + "refresh: file:///x.html after 5 s\n"),
        (b'<meta http-equiv=refresh content="0">a', ["-auto-refresh"],
         plain + "refresh: file:///fmtdump after 1 s\n"),
        (b'<meta http-equiv=refresh content="99999999999; url=y">a', ["-auto-refresh"],
         plain + "refresh: file:///y after 86400 s\n"),
        (b'<meta http-equiv=refresh content="1; url=mailto:a@127.0.0.1">a', ["-auto-refresh"], plain),
    ]


MAP = (b'<map name=a><area href=x alt=X></map><map name=B><area href=1.html alt=" One  ">'
       b'<area href=1.html alt=Again><area href=2.html><area><area onclick="f()"><area onclick="f()" alt=dup>'
       b'<a href=c.html>Caf&eacute; <b>au</b>  lait</a><area href=1.html target=t alt=T></map>')


def og_image_cases():
    # Only on an image-hosting site does the "og:image" property stand for an image (drawn by the
    # image handler); elsewhere, and for other properties, the META shows nothing.
    return [
        (b"<meta property=og:image content=http://i/x.png>", ["-url", "http://example.org/p"],
         HEAD + "lines: 0, longest 0\n"),
        (b"<meta property=og:video content=http://i/x.png>", ["-url", "http://www.flickr.com/p"],
         HEAD + "lines: 0, longest 0\n"),
    ]


def map_cases():
    # The second area repeats the first's URL and target, the second onclick area the first's.
    rows = ("map row 0: One url http://h/d/1.html\n"
            "map row 1: http://h/d/2.html url http://h/d/2.html\n"
            "map row 2: f() onclick f()\n"
            "map row 3: Caf\xe9 au lait url http://h/d/c.html\n"
            "map row 4: T url http://h/d/1.html target t\n")
    return [
        (MAP, ["-map", "b", "-url", "http://h/d/p.html"], rows),
        (MAP, ["-map", "", "-url", "http://h/d/p.html"], "map row 0: X url http://h/d/x\n"),
        (MAP, ["-map", "zz"], "map: none\n"),
        (b"<map name=a><area href=x alt=X>", ["-map", "a"], "map: none\n"),
    ]


def all_cases():
    cases = []
    for make in (case_inputs_outside_a_form, case_every_input_type_in_a_form,
                 case_controls_after_the_end_of_a_form, case_select_with_groups,
                 case_selects_without_options_and_preselected, case_text_areas, case_buttons,
                 case_multiple_select, case_option_text_across_tags, case_nested_framesets, case_frames_off, case_huge_framesets, case_deep_framesets,
                 case_link_lines):
        html, args, want = make()
        cases.append((html.encode("latin-1"), args, want, make.__name__))
    for n, (html, args, want) in enumerate(refresh_cases()):
        cases.append((html, args, want, "refresh %d" % n))
    for n, (html, args, want) in enumerate(og_image_cases()):
        cases.append((html, args, want, "og:image %d" % n))
    for n, (html, args, want) in enumerate(map_cases()):
        cases.append((html, args, want, "map %d" % n))
    return cases


class FmtdumpFormGoldens(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as work:
            for i, (html, args, want, name) in enumerate(all_cases()):
                with self.subTest(name):
                    path = os.path.join(work, "case%d.html" % i)
                    with open(path, "wb") as f:
                        f.write(html)
                    p = subprocess.run([FMTDUMP, path] + args, capture_output=True, timeout=30,
                                       env={"LANG": "C", "HOME": work})
                    self.assertEqual(p.returncode, 0, p.stderr)
                    if want is not None:
                        self.assertEqual(p.stdout.decode("latin-1"), want)


if __name__ == "__main__":
    unittest.main()
