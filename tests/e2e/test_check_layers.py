#!/usr/bin/env python3
"""The layer check of ./test.sh: the repository's src/ passes, and a copy of it with one include
against the order fails, naming the file, the line and the two folders."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "tools", "check_layers.py")


def run_check(tree):
    return subprocess.run([sys.executable, CHECK, tree], capture_output=True, text=True)


class LayerCheckTest(unittest.TestCase):
    def setUp(self):
        self.fresh_copy()

    def fresh_copy(self):
        """A new copy of src/ in a temporary directory, removed after the test."""
        self.work = tempfile.mkdtemp(prefix="norvo-layers-")
        self.addCleanup(shutil.rmtree, self.work)
        self.src = os.path.join(self.work, "src")
        shutil.copytree(os.path.join(ROOT, "src"), self.src)

    def add_line_after_first_include(self, relative, line):
        """Puts the line after the file's first include; answers its line number."""
        path = os.path.join(self.src, relative)
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        at = next(i for i, text in enumerate(lines) if text.startswith("#include")) + 1
        lines.insert(at, line)
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        return at + 1

    def test_the_repository_follows_the_order(self):
        out = run_check(os.path.join(ROOT, "src"))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stderr, "")

    def test_an_upward_include_fails_naming_file_line_and_folders(self):
        cases = [
            # (file, include, lower folder, higher folder)
            ("core/memory.cpp", '#include "net/cache.h"', "core", "net"),
            ("core/event_loop.h", '#include "console/terminal.h"', "core", "console"),
            ("core/errors.cpp", '#include "platform/pc_console.h"', "core", "platform"),
            ("data/public_suffix_rules.cpp", '#include "core/memory.h"', "data", "core"),
            ("platform/tty.cpp", '#include "console/vpipe.h"', "platform", "console"),
            ("console/terminal.cpp", '#include "net/scheduler.h"', "console", "net"),
            ("dialogs/message_box.cpp", '  #  include "net/dns.h"', "dialogs", "net"),
            ("net/dns.cpp", '#include "app/startup.h"', "net", "app"),
            ("view/session.cpp", '#include "app/config.h"', "view", "app"),
            # The menus lie between the document view and the program: the view reaches them only
            # through hooks.
            ("view/document_keys.cpp", '#include "menus/main_menu.h"', "view", "menus"),
            ("menus/option_dialogs.cpp", '#include "app/config.h"', "menus", "app"),
        ]
        for relative, include, lower, higher in cases:
            with self.subTest(file=relative):
                self.fresh_copy()
                self.assertEqual(run_check(self.src).returncode, 0)
                line = self.add_line_after_first_include(relative, include)
                out = run_check(self.src)
                self.assertEqual(out.returncode, 1, out.stderr)
                header = include.split('"')[1]
                self.assertIn("src/%s:%d: %s includes %s, but %s is above %s\n"
                              % (relative, line, lower, header, higher, lower), out.stderr)
                self.assertEqual(out.stderr.count("\n"), 2, out.stderr)  # the line and the summary

    def test_a_folder_outside_the_order_fails(self):
        os.mkdir(os.path.join(self.src, "extras"))
        with open(os.path.join(self.src, "extras", "thing.cpp"), "w") as f:
            f.write('#include "core/memory.h"\n')
        out = run_check(self.src)
        self.assertEqual(out.returncode, 1)
        self.assertIn("src/extras/thing.cpp:1: folder extras is not in the layer order", out.stderr)

    def test_includes_of_lower_and_own_folders_and_system_headers_pass(self):
        self.add_line_after_first_include("app/startup.cpp", '#include "data/text_ids.h"')
        self.add_line_after_first_include("net/dns.cpp", '#include "net/url.h"')
        self.add_line_after_first_include("core/memory.cpp", "#include <vector>")
        self.add_line_after_first_include("main.cpp", '#include "app/config.h"')
        self.add_line_after_first_include("menus/main_menu.cpp", '#include "net/cookies.h"')
        self.add_line_after_first_include("app/config.cpp", '#include "menus/main_menu.h"')
        out = run_check(self.src)
        self.assertEqual(out.returncode, 0, out.stderr)


if __name__ == "__main__":
    unittest.main()
