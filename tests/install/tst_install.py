#!/usr/bin/python3
"""cmake --install puts the program, its desktop entry, its icon and its metadata where a desktop
finds them, and Debian's validators accept them.

Usage: tst_install.py <build folder>"""
import configparser
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build/local"
APP_ID = "pl.valdor.Valdor"
ICON_SIZES = [16, 32, 48, 256]
TOOL_TIMEOUT_S = 120


def png_size(path):
    data = path.read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="valdor-install-"))
        cls.prefix = cls.root / "usr"
        subprocess.run(["cmake", "--install", BUILD, "--prefix", str(cls.prefix)], check=True,
                       stdout=subprocess.DEVNULL, timeout=TOOL_TIMEOUT_S)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def tool(self, *args):
        result = subprocess.run(args, capture_output=True, text=True, timeout=TOOL_TIMEOUT_S,
                                env={**os.environ, "LC_ALL": "C.UTF-8"})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stdout

    def test_program_under_bin(self):
        program = self.prefix / "bin" / "valdor"
        self.assertTrue(program.is_file())
        self.assertTrue(os.access(program, os.X_OK))

    def test_mail_part_in_a_library_folder_of_its_own(self):
        # The program loads it when the send window is first needed, from <libdir>/valdor/modules.
        found = list(self.prefix.glob("lib*/**/valdor/modules/libvaldor_mailpart.so"))
        self.assertEqual(len(found), 1, found)
        self.assertIn("libQt6Network", self.tool("readelf", "-d", str(found[0])))

    def test_desktop_entry(self):
        entry = self.prefix / "share" / "applications" / f"{APP_ID}.desktop"
        output = self.tool("desktop-file-validate", str(entry))
        self.assertEqual(output, "")  # no warnings, no hints
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry, encoding="utf-8")
        desktop = parser["Desktop Entry"]
        self.assertIn("Office", desktop["Categories"].split(";"))
        self.assertEqual(desktop["Exec"].split()[0], "valdor")
        self.assertEqual(desktop["Icon"], APP_ID)
        # The program speaks Polish, and so does its entry.
        self.assertIn("Zamówienie", desktop["Name"])
        self.assertIn("zamówienie", desktop["Comment"])

    def test_icon_in_every_size(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                icon = self.prefix / "share" / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{APP_ID}.png"
                self.assertEqual(png_size(icon), (size, size))

    def test_metainfo(self):
        metainfo = self.prefix / "share" / "metainfo" / f"{APP_ID}.metainfo.xml"
        self.tool("appstreamcli", "validate", "--no-net", str(metainfo))
        text = metainfo.read_text(encoding="utf-8")
        self.assertIn("<screenshot", text)
        self.assertIn(f"<launchable type=\"desktop-id\">{APP_ID}.desktop</launchable>", text)
        # The entry, icon and metadata fit together as a desktop sees them.
        self.tool("appstreamcli", "validate-tree", "--no-net", str(self.root))


if __name__ == "__main__":
    unittest.main(verbosity=2)
