#!/usr/bin/env python3
"""The configuration directory and files as the program meets them at start-up: the directory is made
in HOME, files are read (also under their dotted names) with their errors reported by file and line,
and files are left alone when start-up stops at a command-line error."""
import os
import stat
import time
import unittest

from fresh_home import NORVO, FreshHomeTest


class ConfigFiles(FreshHomeTest):
    def test_directory_is_made_once_with_mode_0700(self):
        self.assertEqual(self.run_norvo([]), (0, "", ""))
        st = os.stat(self.cfg)
        self.assertTrue(stat.S_ISDIR(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o700)
        os.chmod(self.cfg, 0o755)
        self.assertEqual(self.run_norvo([]), (0, "", ""))
        self.assertEqual(stat.S_IMODE(os.stat(self.cfg).st_mode), 0o700)
        # An interactive run writes the default bookmarks at its first start and saves its (empty) URL
        # history and cookie file at exit.
        self.assertEqual(sorted(os.listdir(self.cfg)), ["bookmark.htm", "cookies.txt", "norvo.his"])
        with open(os.path.join(self.cfg, "norvo.his"), "rb") as f:
            self.assertEqual(f.read(), b"")

    def test_errors_are_reported_by_file_and_line_and_start_up_goes_on(self):
        os.mkdir(self.cfg, 0o700)
        self.write("norvo.cfg", b"# settings\r\nmax_connections 200\r\nno_such_option 1\r\nretries 2\r\n")
        self.write("user.cfg", b"imageblock\n")
        started = time.monotonic()
        code, out, err = self.run_norvo(["-width", "100"])
        path = os.path.join(self.cfg, "norvo.cfg")
        user = os.path.join(self.cfg, "user.cfg")
        self.assertEqual((code, out), (0, ""))
        self.assertEqual(err, "Error parsing config file %s, line 2: Out of range\n"
                              "Unknown option in config file %s, line 3\n\a"
                              "Error parsing config file %s, line 1: Error reading image block specification\n\a"
                         % (path, path, user))
        self.assertGreaterEqual(time.monotonic() - started, 1.9, "one pause per file with errors")

    def test_file_present_only_under_its_dotted_name_is_read(self):
        os.mkdir(self.cfg, 0o700)
        self.write(".html.cfg", b"html_margin 10\n")
        code, out, err = self.run_norvo([])
        self.assertEqual(code, 0)
        self.assertEqual(err, "Error parsing config file %s, line 1: Out of range\n\a"
                         % os.path.join(self.cfg, ".html.cfg"))

    def test_fifos_devices_and_huge_files_are_named_and_start_up_goes_on(self):
        # A FIFO would block open() for ever, /dev/zero never ends, and neither may end the program.
        os.mkdir(self.cfg, 0o700)
        path = lambda name: os.path.join(self.cfg, name)
        with open(path("norvo.cfg"), "wb") as f:
            f.truncate(65 * 1024 * 1024)
        os.mkfifo(path("html.cfg"))
        os.symlink("/dev/zero", path("user.cfg"))
        os.mkfifo(path("norvo.his"))
        code, out, err = self.run_norvo([])
        self.assertEqual((code, out), (0, ""))
        self.assertEqual(err, "Can't read %s: larger than 64 MB\n\a"
                              "Can't read %s: not a regular file\n\a"
                              "Can't read %s: not a regular file\n\a"
                              "Can't read %s: not a regular file\n"
                         % (path("norvo.cfg"), path("html.cfg"), path("user.cfg"), path("norvo.his")))
        self.assertTrue(stat.S_ISFIFO(os.lstat(path("norvo.his")).st_mode), "the history is not replaced")
        # Only the default bookmarks and the (empty) cookie file are new.
        self.assertEqual(sorted(os.listdir(self.cfg)),
                         ["bookmark.htm", "cookies.txt", "html.cfg", "norvo.cfg", "norvo.his", "user.cfg"])

    def test_history_linked_to_the_null_device_stays_a_link(self):
        # Linking the history to a device is how it is turned off; the device is never replaced. As
        # root the link goes to a null device of the test's own, so that a fault here cannot replace
        # the system's /dev/null.
        os.mkdir(self.cfg, 0o700)
        device = "/dev/null"
        if os.geteuid() == 0:
            device = os.path.join(self.home, "null")
            os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        os.symlink(device, os.path.join(self.cfg, "norvo.his"))
        self.assertEqual(self.run_norvo([]), (0, "", ""))
        self.assertEqual(os.readlink(os.path.join(self.cfg, "norvo.his")), device)
        self.assertTrue(stat.S_ISCHR(os.stat(device).st_mode))
        self.assertEqual(sorted(os.listdir(self.home)), ["norvo.cfg", "null"] if device != "/dev/null" else ["norvo.cfg"])
        self.assertEqual(sorted(os.listdir(self.cfg)), ["bookmark.htm", "cookies.txt", "norvo.his"])

    def test_command_line_error_leaves_files_untouched(self):
        os.mkdir(self.cfg, 0o700)
        cookies = b"# cookies\r\nexample.org\tx\ty\r\n"
        self.write("cookies.txt", cookies)
        self.write("norvo.his", b"http://one/\r\n")
        self.write("norvo.cfg", b"retries 5\r\n")
        self.assertEqual(self.run_norvo(["-frob"]), (3, "", "Unknown option -frob\n"))
        with open(os.path.join(self.cfg, "cookies.txt"), "rb") as f:
            self.assertEqual(f.read(), cookies)
        self.assertEqual(sorted(os.listdir(self.cfg)), ["cookies.txt", "norvo.cfg", "norvo.his"])


if __name__ == "__main__":
    unittest.main()
