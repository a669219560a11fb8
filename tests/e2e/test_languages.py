#!/usr/bin/env python3
"""The user-interface language follows the locale: with LANG=de_DE.UTF-8 the exit question and the
menus are German, with cs_CZ.UTF-8 Czech, with de_CH.UTF-8 Swiss German; the language menu lists all
33 languages. The expected texts are those of src/data/texts/de.txt, cs.txt and de-CH.txt."""
import os
import shutil
import subprocess
import tempfile
import unittest

from fresh_home import NORVO
from tmux_session import TmuxSession


def have_locale(name):
    short = name.replace("UTF-8", "utf8")
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return short in listed


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(NORVO), "needs tmux and norvo")
class Languages(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="norvo-lang-")
        self.addCleanup(shutil.rmtree, self.work, True)
        # A configuration directory of its own: no first-run welcome box.
        os.makedirs(os.path.join(self.work, "home", "norvo.cfg"))
        self.page = os.path.join(self.work, "page.html")
        with open(self.page, "w") as f:
            f.write("<p>Seite eins")

    def start(self, lang):
        if not have_locale(lang):
            self.skipTest(lang + " is not generated")
        s = TmuxSession([NORVO, "file://" + self.page],
                        environment="HOME=%s LANG=%s" % (os.path.join(self.work, "home"), lang))
        self.addCleanup(s.close)
        s.wait_for("Seite eins")
        return s

    def exit_question_and_file_menu(self, lang, title, question, buttons, bar, rows):
        s = self.start(lang)
        s.keys("-l", "q")
        screen = s.wait_for(question)
        self.assertIn(title, screen)
        self.assertIn(buttons, screen)
        s.keys("Escape")
        s.wait_gone(question)
        s.keys("Escape")
        s.wait_for(bar)
        s.keys("Down")
        screen = s.wait_for(rows[0])
        for row in rows:
            self.assertIn("│ " + row + " ", screen)
        s.keys("Escape")
        s.wait_gone(rows[0])
        if bar in s.screen():
            s.keys("Escape")
            s.wait_gone(bar)
        s.keys("-l", "Q")
        self.assertEqual(s.exit_code(), "0")

    def test_german(self):
        self.exit_question_and_file_menu(
            "de_DE.UTF-8", "Norvo beenden", "Norvo wirklich beenden?", "[ Ja ]  [ Nein ]",
            "Datei    Ansicht    Link    Downloads    Einstellungen    Hilfe",
            ["Gehe zu URL", "Zurück", "Vorwärts", "Lesezeichen", "Beenden"])

    def test_czech(self):
        self.exit_question_and_file_menu(
            "cs_CZ.UTF-8", "Ukončit Norvo", "Opravdu chcete ukončit Norvo?", "[ Ano ]  [ Ne ]",
            "Soubor    Zobrazit    Odkaz    Stahování    Nastavení    Nápověda",
            ["Přejít na URL", "Zpět", "Vpřed", "Záložky", "Konec"])

    def test_swiss_german_and_the_language_menu(self):
        # Swiss German writes "ss" where German writes "ß": the bookmark manager's Close button.
        s = self.start("de_DE.UTF-8")
        s.keys("-l", "s")
        s.wait_for("Schließen")
        s.keys("Escape")
        s.wait_gone("Schließen")
        s.keys("-l", "Q")
        self.assertEqual(s.exit_code(), "0")
        # The language follows LANG even where the system has no such locale ("Schliessen" is ASCII).
        s = TmuxSession([NORVO, "file://" + self.page],
                        environment="HOME=%s LANG=de_CH.UTF-8" % os.path.join(self.work, "home"))
        self.addCleanup(s.close)
        s.wait_for("Seite eins")
        s.keys("-l", "s")
        s.wait_for("Schliessen")
        s.keys("Escape")
        s.wait_gone("Schliessen")
        # Einstellungen (Setup) > Sprache (Language): "Default" and then the languages by name.
        s.keys("Escape")
        s.wait_for("Einstellungen")
        s.keys("-l", "e")
        s.wait_for("Sprache")
        s.keys("Enter")
        screen = s.wait_for("Bahasa Indonesian")
        for name in ("Belarusian", "Brazilian Portuguese", "Czech", "English"):
            self.assertIn(name, screen)


if __name__ == "__main__":
    unittest.main()
