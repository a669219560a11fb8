#!/usr/bin/env python3
"""The set-up scripts. run.sh, in a copy of the tree with stand-ins for the install step and cmake:
it builds in its own folder and runs the browser in the caller's directory with the caller's
arguments, its own output on standard error. tools/install-deps.sh against stand-ins for the package and service tools (dpkg-query, apt-get,
systemctl, update-rc.d, invoke-rc.d, locale, locale-gen, sudo) and a scratch tree for the system's
files (NORVO_INSTALL_ROOT): "build" installs only what building and running the browser needs;
"test" installs the test set with services kept from starting, then stops and disables exactly the
units that its install enabled (also when the install fails), leaves other units and someone
else's policy-rc.d alone, and generates de_DE.UTF-8 and cs_CZ.UTF-8."""
import os
import shutil
import subprocess
import tempfile
import unittest

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(TOP, "tools", "install-deps.sh")

BUILD_SET = {"g++", "cmake", "ninja-build", "libssl-dev", "zlib1g-dev", "libbz2-dev", "ca-certificates"}
SERVERS = {"openssh-server", "vsftpd", "dante-server", "tinyproxy", "nginx-light"}

# What installing a package enables, as Debian's maintainer scripts do: systemd units and System V
# start links.
ENABLES = {
    "nginx-light": ["nginx.service", "sysv:nginx"],
    "openssh-server": ["ssh.service", "sysv:ssh"],
    "vsftpd": ["vsftpd.service"],
    "tinyproxy": ["tinyproxy.service"],
    "dante-server": ["danted.service"],
}

STUBS = {
    "dpkg-query": r'''
pkg=${@: -1}
grep -qx "$pkg" "$STUB/installed" && printf 'install ok installed'
exit 0''',
    "apt-get": r'''
echo "apt-get $* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >> "$STUB/log"
[ "$1" = install ] || exit 0
policy="$NORVO_INSTALL_ROOT/usr/sbin/policy-rc.d"
if [ -x "$policy" ]; then "$policy" nginx start; echo "policy $?" >> "$STUB/log"; else echo "policy none" >> "$STUB/log"; fi
for p in "$@"; do
  case "$p" in -*|install) continue ;; esac
  echo "$p" >> "$STUB/installed"
  grep "^$p " "$STUB/enables" | while read -r _ unit; do
    case "$unit" in
      sysv:*) touch "$NORVO_INSTALL_ROOT/etc/rc2.d/S01${unit#sysv:}" "$NORVO_INSTALL_ROOT/etc/rc3.d/S01${unit#sysv:}" ;;
      *) echo "$unit" >> "$STUB/enabled" ;;
    esac
  done
done
exit "$(cat "$STUB/apt_status")"''',
    "systemctl": r'''
case "$1" in
  list-unit-files) sed 's/$/ enabled enabled/' "$STUB/enabled" ;;
  disable) echo "disable $2" >> "$STUB/log"; grep -vx "$2" "$STUB/enabled" > "$STUB/enabled.new"; mv "$STUB/enabled.new" "$STUB/enabled" ;;
  *) echo "systemctl $*" >> "$STUB/log" ;;
esac''',
    "update-rc.d": r'''
echo "update-rc.d $*" >> "$STUB/log"
[ "$2" = disable ] && for f in "$NORVO_INSTALL_ROOT"/etc/rc[2-5].d/S01"$1"; do mv "$f" "${f%/*}/K01$1"; done
exit 0''',
    "invoke-rc.d": r'''echo "invoke-rc.d $*" >> "$STUB/log"''',
    "locale": r'''cat "$STUB/locales"''',
    "locale-gen": r'''echo "locale-gen $* $(grep -v '^#' "$NORVO_INSTALL_ROOT/etc/locale.gen" | tr '\n' ';')" >> "$STUB/log"''',
    "localedef": r'''echo "localedef $*" >> "$STUB/log"''',
    "sudo": r'''exec "$@"''',
}

LOCALE_GEN = "# en_US.UTF-8 UTF-8\n# de_DE.UTF-8 UTF-8\n# de_DE ISO-8859-1\n# cs_CZ.UTF-8 UTF-8\n"


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="norvo-install-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.stub = os.path.join(self.dir, "stub")
        self.root = os.path.join(self.dir, "root")
        self.bin = os.path.join(self.dir, "bin")
        for d in [self.stub, self.bin] + [os.path.join(self.root, d) for d in
                                           ["usr/sbin", "etc/rc2.d", "etc/rc3.d", "run/systemd/system"]]:
            os.makedirs(d)
        for name, body in STUBS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/bash\n" + body.strip() + "\n")
            os.chmod(path, 0o755)
        self.put("enables", "".join(f"{p} {u}\n" for p, units in ENABLES.items() for u in units))
        self.put("enabled", "cron.service\n")  # enabled before the install
        self.put("installed", "")
        self.put("locales", "C\nC.utf8\nPOSIX\n")
        self.put("apt_status", "0")
        self.put("log", "")
        with open(os.path.join(self.root, "etc", "locale.gen"), "w") as f:
            f.write(LOCALE_GEN)

    def put(self, name, text):
        with open(os.path.join(self.stub, name), "w") as f:
            f.write(text)

    def read(self, name):
        with open(os.path.join(self.stub, name)) as f:
            return f.read()

    def run_script(self, mode):
        env = {"PATH": self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "STUB": self.stub,
               "NORVO_INSTALL_ROOT": self.root, "HOME": self.dir, "LANG": "C"}
        return subprocess.run(["bash", SCRIPT, mode], env=env, capture_output=True, text=True, timeout=60)

    def log(self):
        return self.read("log").splitlines()

    def installs(self):
        """The package lists of the install calls, with their options."""
        return [line.split()[2:-1] for line in self.log() if line.startswith("apt-get install")]

    def test_build_installs_only_what_the_browser_needs(self):
        p = self.run_script("build")
        self.assertEqual(p.returncode, 0, p.stderr)
        (install,) = self.installs()
        self.assertEqual(set(a for a in install if not a.startswith("-")), BUILD_SET)
        self.assertIn("--no-install-recommends", install)
        self.assertIn("apt-get update -qq DEBIAN_FRONTEND=", self.log())
        self.assertTrue(any(line.endswith("DEBIAN_FRONTEND=noninteractive") for line in self.log()
                            if line.startswith("apt-get install")))
        self.assertIn("policy none", self.log())
        self.assertFalse([line for line in self.log() if line.startswith(("disable", "locale-gen", "update-rc.d"))])
        # Nothing is installed twice: a second run finds everything there.
        self.put("log", "")
        self.assertEqual(self.run_script("build").returncode, 0)
        self.assertEqual(self.log(), [])

    def test_test_set_leaves_none_of_the_services_it_enabled(self):
        p = self.run_script("test")
        self.assertEqual(p.returncode, 0, p.stderr)
        (install,) = self.installs()
        packages = set(a for a in install if not a.startswith("-"))
        self.assertTrue(BUILD_SET <= packages and SERVERS <= packages, packages)
        self.assertNotIn("--no-install-recommends", install)
        # The package scripts were told not to start services (101: action not allowed), and the
        # policy file went away afterwards.
        self.assertIn("policy 101", self.log())
        self.assertFalse(os.path.exists(os.path.join(self.root, "usr/sbin/policy-rc.d")))
        units = {u for units in ENABLES.values() for u in units if not u.startswith("sysv:")}
        self.assertEqual({line.split()[1] for line in self.log() if line.startswith("disable ")}, units)
        self.assertEqual({line.split()[2] for line in self.log() if line.startswith("systemctl stop")}, units)
        self.assertEqual(self.read("enabled"), "cron.service\n")
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "etc/rc2.d"))), ["K01nginx", "K01ssh"])
        self.assertIn("update-rc.d nginx disable", self.log())
        self.assertIn("invoke-rc.d ssh stop", self.log())
        # The locales of the console and language tests, uncommented and generated.
        self.assertIn("locale-gen --keep-existing de_DE.UTF-8 UTF-8;cs_CZ.UTF-8 UTF-8;", self.log())

    def test_without_a_running_service_manager_units_are_only_disabled(self):
        os.rmdir(os.path.join(self.root, "run/systemd/system"))
        p = self.run_script("test")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(self.read("enabled"), "cron.service\n")
        self.assertFalse([line for line in self.log() if line.startswith("systemctl stop")])

    def test_a_failed_install_still_turns_off_what_it_enabled(self):
        self.put("apt_status", "100")
        p = self.run_script("test")
        self.assertEqual(p.returncode, 100)
        self.assertEqual(self.read("enabled"), "cron.service\n")
        self.assertFalse(os.path.exists(os.path.join(self.root, "usr/sbin/policy-rc.d")))

    def test_someone_elses_policy_stays(self):
        policy = os.path.join(self.root, "usr/sbin/policy-rc.d")
        with open(policy, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(policy, 0o755)
        p = self.run_script("test")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("policy 0", self.log())
        with open(policy) as f:
            self.assertEqual(f.read(), "#!/bin/sh\nexit 0\n")
        self.assertEqual(self.read("enabled"), "cron.service\n")

    def test_nothing_missing_does_nothing(self):
        self.put("installed", "".join(p + "\n" for p in self.all_packages()))
        self.put("locales", "C\nC.utf8\nPOSIX\ncs_CZ.utf8\nde_DE.utf8\n")
        p = self.run_script("test")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(self.log(), [])
        self.assertEqual(p.stdout, "")

    def test_usage(self):
        p = self.run_script("everything")
        self.assertEqual((p.returncode, p.stderr.startswith("usage: ")), (2, True))
        self.assertEqual(self.log(), [])

    def all_packages(self):
        self.run_script("test")
        packages = set(a for a in self.installs()[0] if not a.startswith("-"))
        self.put("log", "")
        return packages


# cmake's stand-in: configuring records its arguments; building makes a "norvo" that prints where it
# runs and its arguments, one a line.
CMAKE_STUB = r'''#!/bin/bash
echo "cmake $*" >> "$STUB/log"
if [ "$1" = --build ]; then
  printf '#!/bin/sh\npwd\nfor a in "$@"; do echo "[$a]"; done\n' > "$2/norvo"
  chmod 755 "$2/norvo"
else
  while [ $# -gt 0 ]; do [ "$1" = -B ] && mkdir -p "$2"; shift; done
fi
echo "cmake output"
'''


class RunScript(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="norvo-run-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.tree = os.path.join(self.dir, "tree with blanks")
        self.stub = os.path.join(self.dir, "stub")
        bin_dir = os.path.join(self.dir, "bin")
        for d in [os.path.join(self.tree, "tools"), self.stub, bin_dir]:
            os.makedirs(d)
        shutil.copy(os.path.join(TOP, "run.sh"), self.tree)
        for path, text in [(os.path.join(self.tree, "tools", "install-deps.sh"),
                            '#!/bin/bash\necho "install-deps $*" >> "$STUB/log"\necho installing\n'),
                           (os.path.join(bin_dir, "cmake"), CMAKE_STUB)]:
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.env = {"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "STUB": self.stub,
                    "HOME": self.dir, "LANG": "C"}

    def log(self):
        with open(os.path.join(self.stub, "log")) as f:
            return f.read().splitlines()

    def test_runs_in_the_callers_directory_with_the_callers_arguments(self):
        caller = os.path.join(self.dir, "somewhere else")
        os.mkdir(caller)
        args = ["-dump", "page.html", "two words", "", "-x*"]
        p = subprocess.run([os.path.join(self.tree, "run.sh"), *args], cwd=caller, env=self.env,
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, caller + "\n" + "".join(f"[{a}]\n" for a in args))
        self.assertEqual(p.stderr, "installing\ncmake output\n")
        build = os.path.join(os.path.realpath(self.tree), "build")
        self.assertEqual(self.log(), [
            "install-deps build",
            f"cmake -S {os.path.realpath(self.tree)} -B {build} -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "
            f"-DNORVO_TESTS=OFF",
            f"cmake --build {build} --target norvo",
        ])
        self.assertEqual(os.listdir(caller), [])
        # A configured tree (test.sh's) is built as it is.
        open(os.path.join(self.stub, "log"), "w").close()
        with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
            f.write("NORVO_TESTS:BOOL=ON\n")
        p = subprocess.run([os.path.join(self.tree, "run.sh")], cwd=caller, env=self.env, capture_output=True,
                           text=True, timeout=60)
        self.assertEqual((p.returncode, p.stdout), (0, caller + "\n"))
        self.assertEqual(self.log(), ["install-deps build", f"cmake --build {build} --target norvo"])


if __name__ == "__main__":
    unittest.main()
