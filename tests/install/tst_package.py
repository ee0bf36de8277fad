#!/usr/bin/python3
"""The Debian package of the firm's build: cpack makes valdor_<version>_amd64.deb (and the firm's
importer apart, in valdor-orders_<version>_amd64.deb), lintian finds no
error in it, its dependencies are installed here, and once installed (into a temporary root) the
program starts and shows its main window. Removing it leaves none of its files.

Usage (under an X server, e.g. xvfb-run): tst_package.py <source folder> <build folder>
The build folder is kept between runs so that a later run rebuilds only what changed."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from xwindows import main_window_shown

SOURCE = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ".").resolve()
BUILD = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build/package").resolve()
# Any names no example reserves will do: the program sends nothing while this test runs, so it
# goes without an account, said outright.
CONTACT_EMAIL = "biuro@valdor-firma.pl"
WEBSITE = "https://www.valdor-firma.pl"
FIRM_SETTINGS = ["-DVALDOR_ORDER_SMTP_HOST=poczta.valdor-firma.pl", "-DVALDOR_ORDER_MAILBOX=zamowienia@valdor-firma.pl",
                 f"-DVALDOR_CONTACT_EMAIL={CONTACT_EMAIL}", f"-DVALDOR_CONTACT_WEBSITE={WEBSITE}",
                 f"-DVALDOR_SCREENSHOT_URL={WEBSITE}/program/zrzuty",
                 "-DVALDOR_HOSTING_DOMAIN_A=valdor-firma.pl", "-DVALDOR_HOSTING_DOMAIN_B=valdor-firma.net",
                 "-DVALDOR_REGIONAL_DOMAIN=wielun-firma.pl",
                 "-DVALDOR_ORDER_SMTP_USER=", "-DVALDOR_ORDER_WITHOUT_ACCOUNT=ON"]
BUILD_TIMEOUT_S = 1800  # a full Release build of the program on a busy 2-core machine
TOOL_TIMEOUT_S = 300
WINDOW_TIMEOUT_S = 60  # start-up takes well under a second; the bound is for a loaded machine


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True,
                          env={**os.environ, "LC_ALL": "C.UTF-8"}, **kwargs)


def version():
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(valdor VERSION ([0-9.]+)", text).group(1)


def satisfied(clause):
    """Whether one alternative of a Depends clause such as 'libqt6core6 (>= 6.4.0)' is installed."""
    for alternative in clause.split("|"):
        match = re.fullmatch(r"\s*([^\s(]+)\s*(?:\(\s*([<>=]+)\s*([^)\s]+)\s*\))?\s*", alternative)
        name, relation, wanted = match.groups()
        query = subprocess.run(["dpkg-query", "-W", "-f=${Status}\t${Version}", name.split(":")[0]],
                               capture_output=True, text=True)
        status, _, installed = query.stdout.partition("\t")
        if query.returncode != 0 or not status.endswith("installed"):
            continue
        operator = {">=": "ge", "<=": "le", "=": "eq", ">>": "gt", "<<": "lt"}.get(relation)
        if not relation or subprocess.run(["dpkg", "--compare-versions", installed, operator, wanted]).returncode == 0:
            return True
    return False


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        run("cmake", "--preset", "firm", "-B", str(BUILD), *FIRM_SETTINGS, cwd=SOURCE, timeout=TOOL_TIMEOUT_S)
        run("cmake", "--build", str(BUILD), "-j", str(os.cpu_count() or 2), timeout=BUILD_TIMEOUT_S)
        cls.deb = BUILD / f"valdor_{version()}_amd64.deb"
        cls.deb.unlink(missing_ok=True)
        (BUILD / f"valdor-orders_{version()}_amd64.deb").unlink(missing_ok=True)
        run("cpack", "-G", "DEB", cwd=BUILD, timeout=TOOL_TIMEOUT_S)
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="valdor-package-"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def field(self, name):
        return run("dpkg-deb", "-f", str(self.deb), name).stdout.strip()

    def test_control_fields(self):
        self.assertTrue(self.deb.is_file(), f"no {self.deb.name}")
        self.assertEqual(self.field("Package"), "valdor")
        self.assertEqual(self.field("Version"), version())
        self.assertEqual(self.field("Architecture"), "amd64")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        # The firm's own, never the fictional defaults.
        self.assertIn(f"<{CONTACT_EMAIL}>", self.field("Maintainer"))
        self.assertEqual(self.field("Homepage"), WEBSITE)
        description = self.field("Description")
        self.assertIn("hosting", description)  # English
        self.assertIn("zamówienie", description)  # Polish

    def test_dependencies_come_from_the_libraries_and_are_installed(self):
        depends = [c.strip() for c in self.field("Depends").split(",") if c.strip()]
        names = {re.split(r"[\s(|]", c)[0] for c in depends}
        # Every library the program and its mail part link comes from a package it depends on.
        needed = set()
        for binary in [BUILD / "valdor", BUILD / "libvaldor_mailpart.so"]:
            needed |= set(re.findall(r"\(NEEDED\).*\[(.+)\]", run("readelf", "-d", str(binary)).stdout))
        for library in sorted(needed):
            with self.subTest(library):
                owners = run("dpkg-query", "-S", f"*/{library}").stdout
                packages = {p.strip().split(":")[0] for line in owners.splitlines()
                            for p in line.rsplit(": ", 1)[0].split(",")}
                self.assertTrue(packages & names, f"{library} (in {packages}) is not in Depends: {depends}")
        for clause in depends:
            with self.subTest(clause):
                self.assertTrue(satisfied(clause), f"{clause} is not installed")
        # What the program loads at run time, which no library names.
        for package in ["ca-certificates", "qt6-wayland"]:
            with self.subTest(package):
                self.assertIn(package, names)

    def test_the_firms_importer_is_a_package_of_its_own(self):
        importer = BUILD / f"valdor-orders_{version()}_amd64.deb"
        self.assertTrue(importer.is_file(), f"no {importer.name}")
        self.assertEqual(run("dpkg-deb", "-f", str(importer), "Package").stdout.strip(), "valdor-orders")
        self.assertIn("./usr/bin/valdor-orders", run("dpkg-deb", "-c", str(importer)).stdout)
        self.assertNotIn("valdor-orders", run("dpkg-deb", "-c", str(self.deb)).stdout)
        result = subprocess.run(["lintian", "--fail-on", "error", str(importer)], capture_output=True,
                                text=True, timeout=TOOL_TIMEOUT_S)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--fail-on", "error", str(self.deb)], capture_output=True,
                                text=True, timeout=TOOL_TIMEOUT_S)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_installed_program_shows_its_main_window_and_removal_cleans_up(self):
        admin = self.root / "var" / "lib" / "dpkg"
        for folder in ["info", "updates", "triggers"]:
            (admin / folder).mkdir(parents=True, exist_ok=True)
        (admin / "status").touch()
        # The temporary root has no package database: the dependencies are checked on this
        # machine by the test above instead.
        dpkg = ["dpkg", f"--root={self.root}", "--force-not-root", "--force-depends", "--force-script-chrootless"]
        run(*dpkg, "-i", str(self.deb), timeout=TOOL_TIMEOUT_S)
        installed = [pathlib.Path(line) for line in run(*dpkg, "-L", "valdor").stdout.split()]
        program = self.root / "usr" / "bin" / "valdor"
        self.assertIn(pathlib.Path("/usr/bin/valdor"), installed)

        process = subprocess.Popen([str(program)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + WINDOW_TIMEOUT_S
            while not main_window_shown() and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertIsNone(process.poll(), "the program ended")
            self.assertTrue(main_window_shown(), "no main window")
        finally:
            process.kill()
            process.communicate(timeout=TOOL_TIMEOUT_S)

        run(*dpkg, "-r", "valdor", timeout=TOOL_TIMEOUT_S)
        left = [p for p in installed if (self.root / p.relative_to("/")).is_file()]
        self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
