#!/usr/bin/env python3
"""National characters on a UTF-8 terminal (tmux): in a UTF-8 locale the console shows the DOS code
page of the locale's language and territory (437 for C.UTF-8, 850 for de_DE.UTF-8), converted to
UTF-8, so a word appears as the page has it where the page holds its letters and approximated where
it does not; frames stay box-drawing characters; -dump in the same locale stays 7-bit ASCII; a
terminal profile that names a code page wins over the locale's."""
import os
import shutil
import subprocess
import tempfile
import unittest

from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
NORVO = os.environ.get("NORVO_BIN") or os.path.join(BUILD, "norvo")

# UTF-8 text, declared so: ü and é are in 437, 850 and 866 lacks them; Ω, π and α are in 437 (and
# 737) but not in 850; the Cyrillic word is only in 866.
PAGE = ('<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8">'
        "<title>Words</title></head><body>"
        "<p>German München café</p><p>Greek Ωπα</p><p>Russian Привет</p></body></html>")

# What each line shows, worked out from the pages and the approximation table: the Cyrillic letters
# are transliterated (П P, р r, и y, в v, е e, т t), ü is "u" and é "e"; Ω, π and α have no
# rendering. Ω (CE A9) and α (CE B1) each give one "*", since approximations of other letters begin
# with CE; no approximation begins with CF, so each byte of π (CF 80) gives its own.
SHOWN = {
    "437": ["German München café", "Greek Ωπα", "Russian Pryvet"],
    "850": ["German München café", "Greek ****", "Russian Pryvet"],
    "866": ["German Munchen cafe", "Greek ****", "Russian Привет"],
}
DUMP = b"   German Munchen cafe\n\n   Greek ****\n\n   Russian Pryvet\n"


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(NORVO), "needs tmux and norvo")
class ConsoleCodepage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="norvo-codepage-")
        cls.page = os.path.join(cls.dir, "words.html")
        with open(cls.page, "w", encoding="utf-8") as f:
            f.write(PAGE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def show(self, environment):
        s = TmuxSession([NORVO, "file://" + self.page], environment=environment, prefix="norvo-codepage-")
        self.addCleanup(s.close)
        s.wait_for("Russian")
        return s

    def words(self, s):
        return [row.strip() for row in s.lines() if row.strip().startswith(("German", "Greek", "Russian"))]

    def test_page_of_the_locale_on_the_screen(self):
        for lang, page in [("C.UTF-8", "437"), ("de_DE.UTF-8", "850")]:
            with self.subTest(lang=lang):
                s = self.show(f"LANG={lang}")
                self.assertEqual(self.words(s), SHOWN[page])
                # Frames are box-drawing characters in every page.
                # The dialog is in the locale's language.
                title = {"C.UTF-8": "Go to URL", "de_DE.UTF-8": "Gehe zu URL"}[lang]
                s.keys("g")
                rows = s.wait_lines(lambda rows: any(title in r for r in rows), title)
                top = next(r for r in rows if title in r)
                self.assertIn("╔══", top)
                self.assertIn("╗", top)
                # Typed letters come in through the same page.
                s.text("Café")
                s.wait_for("Café")

    def test_c_locale_stays_seven_bit(self):
        s = self.show("LANG=C")
        self.assertEqual(self.words(s), ["German Munchen cafe", "Greek ****", "Russian Pryvet"])

    def test_a_profile_code_page_wins(self):
        home = tempfile.mkdtemp(dir=self.dir)
        os.mkdir(os.path.join(home, "norvo.cfg"), 0o700)
        with open(os.path.join(home, "norvo.cfg", "user.cfg"), "w") as f:
            f.write('terminal "screen" 2 1 0 cp866\n')
        s = self.show(f"HOME={home} TERM=screen LANG=de_DE.UTF-8")
        self.assertEqual(self.words(s), SHOWN["866"])

    def test_dump_output_is_unchanged_by_the_locale(self):
        for lang in ["C", "C.UTF-8", "de_DE.UTF-8"]:
            with self.subTest(lang=lang):
                home = tempfile.mkdtemp(dir=self.dir)
                p = subprocess.run([NORVO, "-dump", self.page], capture_output=True, timeout=30,
                                   stdin=subprocess.DEVNULL, env={"HOME": home, "LANG": lang,
                                                                  "PATH": os.environ.get("PATH", "/usr/bin:/bin")})
                self.assertEqual((p.returncode, p.stdout, p.stderr), (0, DUMP, b""))


if __name__ == "__main__":
    unittest.main()
