#!/usr/bin/python3
"""The firm preset refuses to configure without a real mail host and mailbox, naming both
variables, and accepts real ones; it refuses an OpenPGP key that cannot encrypt, naming why, and
builds a usable one in."""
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
# The cases share one build folder: each starts from the preset's road and no account.
FRESH = ["-DVALDOR_ORDER_SMTP_USER=", "-DVALDOR_ORDER_SMTP_PASSWORD=",
         "-DVALDOR_ORDER_SMTP_ENDPOINTS=465:implicit;587:required;25:required"]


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
        return subprocess.run(["cmake", "--preset", "firm", "-B", self.build, *FRESH, *options], cwd=ROOT,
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

    def test_refuses_a_malformed_endpoint_list_or_credentials_in_the_clear(self):
        good = [f"-D{HOST}=poczta.valdor.test", f"-D{MAILBOX}=zamowienia@valdor.test"]
        account = ["-DVALDOR_ORDER_SMTP_USER=program", "-DVALDOR_ORDER_SMTP_PASSWORD=tajne"]
        cases = {
            "entry without a mode": (["-DVALDOR_ORDER_SMTP_ENDPOINTS=465:implicit;587"], "'587'"),
            "unknown mode": (["-DVALDOR_ORDER_SMTP_ENDPOINTS=465:tls"], "'465:tls'"),
            "port out of range": (["-DVALDOR_ORDER_SMTP_ENDPOINTS=70000:implicit"], "'70000:implicit'"),
            "account with an opportunistic endpoint":
                (account + ["-DVALDOR_ORDER_SMTP_ENDPOINTS=465:implicit;25:opportunistic"], "opportunistic"),
            "account with an endpoint in the clear": (account + ["-DVALDOR_ORDER_SMTP_ENDPOINTS=25:off"], "off"),
            "user without a password": (["-DVALDOR_ORDER_SMTP_USER=program"], "VALDOR_ORDER_SMTP_PASSWORD"),
        }
        for name, (options, named) in cases.items():
            with self.subTest(name):
                result = subprocess.run(["cmake", "--preset", "firm", "-B", self.build, *FRESH, *good, *options],
                                        cwd=ROOT, capture_output=True, text=True, timeout=CONFIGURE_TIMEOUT_S,
                                        env={**os.environ, "LC_ALL": "C.UTF-8"})
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(named, " ".join(result.stderr.split()))

    def test_accepts_real_settings(self):
        result = self.configure("poczta.valdor.test", "zamowienia@valdor.test")
        self.assertEqual(result.returncode, 0, result.stderr)
        # The preset's road, with an account of the program's own.
        result = subprocess.run(["cmake", "--preset", "firm", "-B", self.build,
                                 "-DVALDOR_ORDER_SMTP_USER=program", "-DVALDOR_ORDER_SMTP_PASSWORD=a\"b\\c;d"],
                                cwd=ROOT, capture_output=True, text=True, timeout=CONFIGURE_TIMEOUT_S,
                                env={**os.environ, "LC_ALL": "C.UTF-8"})
        self.assertEqual(result.returncode, 0, result.stderr)
        generated = (pathlib.Path(self.build) / "core" / "settings_builtin.h").read_text(encoding="utf-8")
        self.assertIn('{QStringLiteral("465"), SmtpTls::Implicit}, {QStringLiteral("587"), SmtpTls::Required}, '
                      '{QStringLiteral("25"), SmtpTls::Required}', generated)
        self.assertIn('R"valdor(a"b\\c;d)valdor"', generated)
        self.assertIn('R"valdor(zamowienia@valdor.test)valdor"', generated)  # the sender

    def test_openpgp_key(self):
        good = [f"-D{HOST}=poczta.valdor.test", f"-D{MAILBOX}=zamowienia@valdor.test"]
        home = tempfile.mkdtemp(prefix="valdor-gnupg-")
        keys = pathlib.Path(tempfile.mkdtemp(prefix="valdor-keys-"))
        gpg = ["gpg", "--homedir", home, "--batch", "--passphrase", ""]
        try:
            def make(uid, *how, faked=None):
                subprocess.run(gpg + ([f"--faked-system-time={faked}"] if faked else []) + ["--quick-gen-key", uid, *how],
                               check=True, capture_output=True, timeout=CONFIGURE_TIMEOUT_S)

            def export(uid, name, secret=False):
                command = ["--pinentry-mode", "loopback", "--export-secret-keys"] if secret else ["--export"]
                out = subprocess.run(gpg + ["--armor", *command, uid], check=True, capture_output=True).stdout
                (keys / name).write_bytes(out)
                return str(keys / name)

            make("Firma <firma@valdor.test>", "default", "default", "2y")
            make("Dawna <dawna@valdor.test>", "default", "default", "1d", faked="20200101T000000")
            make("Podpis <podpis@valdor.test>", "ed25519", "sign", "2y")
            make("Odwolana <odwolana@valdor.test>", "default", "default", "2y")
            fingerprint = subprocess.run(gpg + ["--with-colons", "--list-keys", "odwolana@valdor.test"], check=True,
                                         capture_output=True, text=True).stdout.split("fpr:::::::::")[1].split(":")[0]
            # gpg keeps a revocation certificate of every key it makes, with a colon before its
            # armour line against an accidental import.
            certificate = pathlib.Path(f"{home}/openpgp-revocs.d/{fingerprint}.rev").read_text()
            subprocess.run(gpg + ["--import"], input=certificate.replace(":-----BEGIN", "-----BEGIN"), text=True,
                           check=True, capture_output=True)
            (keys / "nokey.asc").write_text("To nie jest klucz.\n")
            cases = {
                "an expired key": (export("dawna@valdor.test", "expired.asc"), "has expired"),
                "a key without an encryption subkey": (export("podpis@valdor.test", "sign.asc"), "no encryption subkey"),
                "a secret key": (export("firma@valdor.test", "secret.asc", secret=True), "is a secret key"),
                "a revoked key": (export("odwolana@valdor.test", "revoked.asc"), "is revoked"),
                "a file that is no key": (str(keys / "nokey.asc"), "is not an OpenPGP key"),
                "no file": (str(keys / "missing.asc"), "no file"),
            }
            for name, (path, reason) in cases.items():
                with self.subTest(name):
                    result = subprocess.run(["cmake", "--preset", "firm", "-B", self.build, *FRESH, *good,
                                             f"-DVALDOR_ORDER_OPENPGP_KEY={path}"], cwd=ROOT, capture_output=True,
                                            text=True, timeout=CONFIGURE_TIMEOUT_S, env={**os.environ, "LC_ALL": "C.UTF-8"})
                    self.assertNotEqual(result.returncode, 0)
                    message = " ".join(result.stderr.split())
                    self.assertIn("VALDOR_ORDER_OPENPGP_KEY", message)
                    self.assertIn(reason, message)

            key = export("firma@valdor.test", "firma.asc")
            result = subprocess.run(["cmake", "--preset", "firm", "-B", self.build, *FRESH, *good,
                                     f"-DVALDOR_ORDER_OPENPGP_KEY={key}"], cwd=ROOT, capture_output=True, text=True,
                                    timeout=CONFIGURE_TIMEOUT_S, env={**os.environ, "LC_ALL": "C.UTF-8"})
            self.assertEqual(result.returncode, 0, result.stderr)
            generated = (pathlib.Path(self.build) / "core" / "settings_builtin.h").read_text(encoding="utf-8")
            self.assertIn('R"valdor(' + pathlib.Path(key).read_text() + ')valdor"', generated)
            self.assertIn("s.OrderReadableMail = true;", generated)
            self.assertEqual(list(pathlib.Path(self.build).glob("gnupg-check-*")), [])  # its GnuPG home is gone
        finally:
            subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], capture_output=True)
            shutil.rmtree(home, ignore_errors=True)
            shutil.rmtree(keys, ignore_errors=True)
            # Later cases of the shared folder build without a key.
            subprocess.run(["cmake", "-B", self.build, "-DVALDOR_ORDER_OPENPGP_KEY="], capture_output=True,
                           timeout=CONFIGURE_TIMEOUT_S)


if __name__ == "__main__":
    unittest.main(verbosity=2)
