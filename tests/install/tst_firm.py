#!/usr/bin/python3
"""The firm preset refuses to configure without a real mail host and mailbox, naming both
variables, and accepts real ones."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CONFIGURE_TIMEOUT_S = 300

HOST = "VALDOR_ORDER_SMTP_HOST"
MAILBOX = "VALDOR_ORDER_MAILBOX"


class FirmPreset(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One build folder for all cases: the compiler is found once; each case sets or unsets both.
        cls.build = tempfile.mkdtemp(prefix="valdor-firm-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.build)

    def configure(self, host, mailbox):
        options = [f"-D{HOST}={host}" if host is not None else f"-U{HOST}",
                   f"-D{MAILBOX}={mailbox}" if mailbox is not None else f"-U{MAILBOX}"]
        return subprocess.run(["cmake", "--preset", "firm", "-B", self.build, *options], cwd=ROOT,
                              capture_output=True, text=True, timeout=CONFIGURE_TIMEOUT_S,
                              env={**os.environ, "LC_ALL": "C.UTF-8"})

    def test_refuses_missing_or_example_settings(self):
        cases = {
            "neither given": (None, None),
            "host only": ("poczta.valdor.test", None),
            "mailbox only": (None, "zamowienia@valdor.test"),
            "empty values": ("", ""),
            "the README's examples": ("mail.example.pl", "zamowienia@example.pl"),
            "the local build's values": ("127.0.0.1", "zamowienia@valdor.example"),
            "loopback host by name": ("localhost", "zamowienia@valdor.test"),
            "example domain in capitals": ("MAIL.EXAMPLE.COM", "zamowienia@valdor.test"),
            "mailbox under an example domain": ("poczta.valdor.test", "biuro@sklep.example"),
            "mailbox without a domain": ("poczta.valdor.test", "zamowienia"),
        }
        for name, (host, mailbox) in cases.items():
            with self.subTest(name):
                result = self.configure(host, mailbox)
                self.assertNotEqual(result.returncode, 0)
                message = " ".join(result.stderr.split())
                self.assertIn(f"-D{HOST}=", message)
                self.assertIn(f"-D{MAILBOX}=", message)

    def test_accepts_real_settings(self):
        result = self.configure("poczta.valdor.test", "zamowienia@valdor.test")
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
