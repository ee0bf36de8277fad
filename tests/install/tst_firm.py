#!/usr/bin/python3
"""The firm preset builds only what is the firm's: it refuses a missing or example mail host and
mailbox, example contacts and domains, and a build without the program's account unless the firm
opts out outright (the README's command, with the preset's password file left unread), each
refusal naming the setting and a reserved name the RFCs that reserve it; it refuses an OpenPGP key that cannot encrypt,
naming why, builds a usable one in, warns when it expires within a year, and ends with a summary
that holds the key's fingerprint and expiry (UTC) and never the password. The build folder is made
its owner's alone. The firm's own certificate authority is checked (a PEM certificate without a
private key), built in and named in the summary. The README's preset file is complete."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CONFIGURE_TIMEOUT_S = 300
GPG_TIMEOUT_S = 300

HOST = "VALDOR_ORDER_SMTP_HOST"
MAILBOX = "VALDOR_ORDER_MAILBOX"
SECTION = "Step 3: the firm's settings"
PASSWORD = 'Tajne+hasło;"a\\b'
# Names no example reserves; nothing is sent while these tests run.
FIRM = {
    HOST: "poczta.valdor-firma.pl",
    MAILBOX: "zamowienia@valdor-firma.pl",
    "VALDOR_CONTACT_EMAIL": "biuro@valdor-firma.pl",
    "VALDOR_CONTACT_WEBSITE": "https://www.valdor-firma.pl",
    "VALDOR_SCREENSHOT_URL": "https://www.valdor-firma.pl/program/zrzuty",
    "VALDOR_HOSTING_DOMAIN_A": "valdor-firma.pl",
    "VALDOR_HOSTING_DOMAIN_B": "valdor-firma.net",
    "VALDOR_REGIONAL_DOMAIN": "wielun-firma.pl",
    "VALDOR_ORDER_SMTP_USER": "zamowienia-program",
    "VALDOR_ORDER_SMTP_PASSWORD": "",
    "VALDOR_ORDER_WITHOUT_ACCOUNT": "OFF",
    "VALDOR_ORDER_SENDER": "",
    "VALDOR_ORDER_OPENPGP_KEY": "",
    "VALDOR_ORDER_CA_FILE": "",
    "VALDOR_ORDER_SMTP_ENDPOINTS": "465:implicit;587:required;25:required",
}


def squeezed(text):
    return " ".join(text.split())


def summary(result):
    """What configure printed, its status lines joined without their "-- " marks."""
    return squeezed(re.sub(r"^-- ", "", result.stdout, flags=re.M))


class FirmPreset(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One build folder for all cases: the compiler is found once; each case gives every
        # setting (FIRM, then its own).
        cls.build = pathlib.Path(tempfile.mkdtemp(prefix="valdor-firm-"))
        cls.files = pathlib.Path(tempfile.mkdtemp(prefix="valdor-firm-files-"))
        cls.password_file = cls.files / "smtp-password"
        cls.password_file.write_text(PASSWORD + "\n", encoding="utf-8")
        cls.password_file.chmod(0o600)
        cls.home = tempfile.mkdtemp(prefix="valdor-gnupg-")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["gpgconf", "--homedir", cls.home, "--kill", "all"], capture_output=True)
        for folder in [cls.build, cls.files, cls.home]:
            shutil.rmtree(folder, ignore_errors=True)

    def configure(self, *options, settings=None):
        given = {**FIRM, "VALDOR_ORDER_SMTP_PASSWORD_FILE": str(self.password_file), **(settings or {})}
        defines = [f"-D{name}={value}" if value is not None else f"-U{name}" for name, value in given.items()]
        return subprocess.run(["cmake", "--preset", "firm", "-B", str(self.build), *defines, *options], cwd=ROOT,
                              capture_output=True, text=True, timeout=CONFIGURE_TIMEOUT_S,
                              env={**os.environ, "LC_ALL": "C.UTF-8"})

    def gpg(self, *arguments, faked=None, **kwargs):
        command = ["gpg", "--homedir", self.home, "--batch", "--passphrase", ""]
        command += [f"--faked-system-time={faked}"] if faked else []
        return subprocess.run(command + list(arguments), check=True, capture_output=True, timeout=GPG_TIMEOUT_S, **kwargs)

    def make_key(self, uid, *how, faked=None):
        """A new key of the test's GnuPG home; its fingerprint."""
        self.gpg("--quick-gen-key", uid, *how, faked=faked)
        listing = self.gpg("--with-colons", "--list-keys", uid, text=True).stdout
        return re.search(r"^fpr:+([0-9A-F]{40}):", listing, re.M).group(1)

    def export(self, uid, name, secret=False):
        command = ["--pinentry-mode", "loopback", "--export-secret-keys"] if secret else ["--export"]
        (self.files / name).write_bytes(self.gpg("--armor", *command, uid).stdout)
        return str(self.files / name)

    def test_refuses_missing_or_example_host_and_mailbox(self):
        cases = {
            "neither given": (None, None),
            "host only": (FIRM[HOST], None),
            "mailbox only": (None, FIRM[MAILBOX]),
            "empty values": ("", ""),
            "the README's examples": ("mail.example.pl", "zamowienia@example.pl"),
            "the local build's values": ("127.0.0.1", "zamowienia@valdor.example"),
            "loopback host by name": ("localhost", FIRM[MAILBOX]),
            "example domain in capitals": ("MAIL.EXAMPLE.COM", FIRM[MAILBOX]),
            "host under .test": ("poczta.valdor.test", FIRM[MAILBOX]),
            "mailbox under an example domain": (FIRM[HOST], "biuro@sklep.example"),
            "mailbox under .invalid": (FIRM[HOST], "zamowienia@valdor.invalid"),
            "mailbox without a domain": (FIRM[HOST], "zamowienia"),
        }
        # What stands unset is the local build's default, reserved too.
        reserved = {"neither given": "127.0.0.1", "host only": "valdor.example", "mailbox only": "127.0.0.1",
                    "the README's examples": "mail.example.pl", "the local build's values": "127.0.0.1",
                    "loopback host by name": "localhost", "example domain in capitals": "mail.example.com",
                    "host under .test": "poczta.valdor.test", "mailbox under an example domain": "sklep.example",
                    "mailbox under .invalid": "valdor.invalid"}
        for name, (host, mailbox) in cases.items():
            with self.subTest(name):
                result = self.configure(settings={HOST: host, MAILBOX: mailbox})
                self.assertNotEqual(result.returncode, 0)
                message = squeezed(result.stderr)
                self.assertIn(f"-D{HOST}=", message)
                self.assertIn(f"-D{MAILBOX}=", message)
                self.assertIn(SECTION, message)
                # A reserved name is refused saying why, as the contacts are.
                if name in reserved:
                    self.assertIn(f'"{reserved[name]}" is loopback or a name reserved for examples and tests '
                                  "(RFC 2606, RFC 6761)", message)
                else:
                    self.assertNotIn("RFC 2606", message)

    def test_refuses_example_contacts_and_domains(self):
        cases = {
            "contact e-mail, the fictional default": ("VALDOR_CONTACT_EMAIL", "biuro@valdor.example"),
            "contact e-mail under example.com": ("VALDOR_CONTACT_EMAIL", "Biuro@Example.COM"),
            "contact e-mail under .test": ("VALDOR_CONTACT_EMAIL", "biuro@valdor.test"),
            "contact e-mail that is no address": ("VALDOR_CONTACT_EMAIL", "biuro"),
            "web site, the fictional default": ("VALDOR_CONTACT_WEBSITE", "http://www.valdor.example"),
            "web site under example.org": ("VALDOR_CONTACT_WEBSITE", "https://WWW.EXAMPLE.ORG/"),
            "web site on localhost with a port": ("VALDOR_CONTACT_WEBSITE", "http://localhost:8080/"),
            "web site without a scheme": ("VALDOR_CONTACT_WEBSITE", "www.valdor-firma.pl"),
            "screenshots, the default beside the site": ("VALDOR_SCREENSHOT_URL", "http://www.valdor.example/program/zrzuty"),
            "hosting domain A, the fictional default": ("VALDOR_HOSTING_DOMAIN_A", "valdor.example"),
            "hosting domain B, the fictional default": ("VALDOR_HOSTING_DOMAIN_B", "valdor-net.example"),
            "hosting domain under example.net": ("VALDOR_HOSTING_DOMAIN_B", "hosting.example.net"),
            "regional domain, the fictional default": ("VALDOR_REGIONAL_DOMAIN", "wielun.example"),
            "regional domain under .test with a final dot": ("VALDOR_REGIONAL_DOMAIN", "WIELUN.TEST."),
            "regional domain empty": ("VALDOR_REGIONAL_DOMAIN", ""),
            "sender under the README's example": ("VALDOR_ORDER_SENDER", "zamowienia@example.pl"),
        }
        for name, (variable, value) in cases.items():
            with self.subTest(name):
                result = self.configure(settings={variable: value})
                self.assertNotEqual(result.returncode, 0)
                message = squeezed(result.stderr)
                self.assertIn(f'{variable} is "{value}"', message)
                self.assertIn(SECTION, message)

    def test_account_or_the_outright_opt_out(self):
        no_account = ["no program account: VALDOR_ORDER_SMTP_USER is empty", "-DVALDOR_ORDER_WITHOUT_ACCOUNT=ON", SECTION]
        refused = {
            "no account": ({"VALDOR_ORDER_SMTP_USER": "", "VALDOR_ORDER_SMTP_PASSWORD_FILE": ""}, no_account),
            # The preset's password file beside an empty user: the same refusal, with the way out.
            "an empty user alone": ({"VALDOR_ORDER_SMTP_USER": ""}, no_account),
            "an account and the opt-out": ({"VALDOR_ORDER_WITHOUT_ACCOUNT": "ON"},
                                            ["VALDOR_ORDER_WITHOUT_ACCOUNT is ON", "zamowienia-program"]),
            "a password file others may read": ({}, ["chmod 600", "mode 644"]),
            "the password twice": ({"VALDOR_ORDER_SMTP_PASSWORD": "inne"}, ["VALDOR_ORDER_SMTP_PASSWORD_FILE"]),
            "no password file": ({"VALDOR_ORDER_SMTP_PASSWORD_FILE": str(self.files / "missing")}, ["is no file"]),
        }
        for name, (settings, named) in refused.items():
            with self.subTest(name):
                self.password_file.chmod(0o644 if name == "a password file others may read" else 0o600)
                result = self.configure(settings=settings)
                self.assertNotEqual(result.returncode, 0)
                for text in named:
                    self.assertIn(text, squeezed(result.stderr))
                self.assertNotIn("Give both", result.stderr)
        self.password_file.chmod(0o600)

        # The README's opt-out, given after the README's preset, which names a password file: built
        # without a password, and said so.
        result = self.configure("-DVALDOR_ORDER_SMTP_USER=", "-DVALDOR_ORDER_WITHOUT_ACCOUNT=ON")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("VALDOR_ORDER_WITHOUT_ACCOUNT is ON, so VALDOR_ORDER_SMTP_PASSWORD_FILE is not read",
                      squeezed(result.stderr))
        generated = (self.build / "core" / "settings_builtin.h").read_text(encoding="utf-8")
        self.assertIn('s.OrderSmtpPassword = QString::fromUtf8(R"valdor()valdor");', generated)
        self.assertNotIn("Tajne", generated)

        result = self.configure(settings={"VALDOR_ORDER_SMTP_USER": "", "VALDOR_ORDER_SMTP_PASSWORD_FILE": "",
                                          "VALDOR_ORDER_WITHOUT_ACCOUNT": "ON"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("program account none (VALDOR_ORDER_WITHOUT_ACCOUNT): 465 and 587 will refuse",
                      summary(result))
        generated = (self.build / "core" / "settings_builtin.h").read_text(encoding="utf-8")
        self.assertIn('s.OrderSmtpUser = QString::fromUtf8(R"valdor()valdor");', generated)

    def test_refuses_a_malformed_endpoint_list_or_credentials_in_the_clear(self):
        cases = {
            "entry without a mode": ({"VALDOR_ORDER_SMTP_ENDPOINTS": "465:implicit;587"}, "'587'"),
            "unknown mode": ({"VALDOR_ORDER_SMTP_ENDPOINTS": "465:tls"}, "'465:tls'"),
            "port out of range": ({"VALDOR_ORDER_SMTP_ENDPOINTS": "70000:implicit"}, "'70000:implicit'"),
            "account with an opportunistic endpoint":
                ({"VALDOR_ORDER_SMTP_ENDPOINTS": "465:implicit;25:opportunistic"}, "opportunistic"),
            "account with an endpoint in the clear": ({"VALDOR_ORDER_SMTP_ENDPOINTS": "25:off"}, "off"),
            "user without a password": ({"VALDOR_ORDER_SMTP_PASSWORD_FILE": ""}, "VALDOR_ORDER_SMTP_PASSWORD_FILE"),
        }
        for name, (settings, named) in cases.items():
            with self.subTest(name):
                result = self.configure(settings=settings)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(named, squeezed(result.stderr))

    def test_accepts_the_firms_settings_and_keeps_the_password_out_of_the_cache(self):
        self.build.chmod(0o755)  # as the usual umask makes it
        result = self.configure()
        self.assertEqual(result.returncode, 0, result.stderr)
        generated_file = self.build / "core" / "settings_builtin.h"
        generated = generated_file.read_text(encoding="utf-8")
        self.assertIn('{QStringLiteral("465"), SmtpTls::Implicit}, {QStringLiteral("587"), SmtpTls::Required}, '
                      '{QStringLiteral("25"), SmtpTls::Required}', generated)
        self.assertIn(f'R"valdor({PASSWORD})valdor"', generated)
        self.assertIn('R"valdor(zamowienia@valdor-firma.pl)valdor"', generated)  # the sender
        self.assertEqual(generated_file.stat().st_mode & 0o777, 0o600)
        # The build folder, where the objects and the program hold the password, is its owner's alone.
        self.assertEqual(self.build.stat().st_mode & 0o777, 0o700)
        cache = (self.build / "CMakeCache.txt").read_text(encoding="utf-8")
        self.assertNotIn("Tajne", cache)
        self.assertNotIn("Tajne", result.stdout + result.stderr)
        printed = summary(result)
        for shown in ["mail server poczta.valdor-firma.pl, endpoints 465:implicit;587:required;25:required",
                      "order mailbox zamowienia@valdor-firma.pl, sent as zamowienia@valdor-firma.pl",
                      f"program account zamowienia-program, password from {self.password_file} (not shown)",
                      "OpenPGP key none: orders go unencrypted",
                      "contact biuro@valdor-firma.pl, https://www.valdor-firma.pl",
                      "hosting domains valdor-firma.pl, valdor-firma.net; regional wielun-firma.pl",
                      "screenshots https://www.valdor-firma.pl/program/zrzuty",
                      "Maintainer: Piotr Zawadzki <biuro@valdor-firma.pl>; Homepage: https://www.valdor-firma.pl",
                      f"build folder {self.build}, made its owner's alone (mode 700): the program in it holds the "
                      "account's password"]:
            self.assertIn(shown, printed)

        # The older way still works, and says where the password is left.
        result = self.configure(settings={"VALDOR_ORDER_SMTP_PASSWORD_FILE": "", "VALDOR_ORDER_SMTP_PASSWORD": "a\"b\\c;d"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('R"valdor(a"b\\c;d)valdor"', (self.build / "core" / "settings_builtin.h").read_text(encoding="utf-8"))
        self.assertIn("VALDOR_ORDER_SMTP_PASSWORD stands readable in CMakeCache.txt", squeezed(result.stderr))

    def test_openpgp_key(self):
        firm = self.make_key("Firma <firma@valdor-firma.pl>", "future-default", "default", "2y")
        self.make_key("Dawna <dawna@valdor-firma.pl>", "future-default", "default", "1d", faked="20200101T000000")
        self.make_key("Podpis <podpis@valdor-firma.pl>", "ed25519", "sign", "2y")
        revoked = self.make_key("Odwolana <odwolana@valdor-firma.pl>", "future-default", "default", "2y")
        soon = self.make_key("Wkrotce <wkrotce@valdor-firma.pl>", "future-default", "default", "300d")
        # gpg keeps a revocation certificate of every key it makes, with a colon before its
        # armour line against an accidental import.
        certificate = pathlib.Path(f"{self.home}/openpgp-revocs.d/{revoked}.rev").read_text()
        self.gpg("--import", input=certificate.replace(":-----BEGIN", "-----BEGIN"), text=True)
        (self.files / "nokey.asc").write_text("To nie jest klucz.\n")
        cases = {
            "an expired key": (self.export("dawna@valdor-firma.pl", "expired.asc"), "has expired"),
            "a key without an encryption subkey": (self.export("podpis@valdor-firma.pl", "sign.asc"), "no encryption subkey"),
            "a secret key": (self.export("firma@valdor-firma.pl", "secret.asc", secret=True), "is a secret key"),
            "a revoked key": (self.export("odwolana@valdor-firma.pl", "revoked.asc"), "is revoked"),
            "a file that is no key": (str(self.files / "nokey.asc"), "is not an OpenPGP key"),
            "no file": (str(self.files / "missing.asc"), "no file"),
        }
        for name, (path, reason) in cases.items():
            with self.subTest(name):
                result = self.configure(settings={"VALDOR_ORDER_OPENPGP_KEY": path})
                self.assertNotEqual(result.returncode, 0)
                message = squeezed(result.stderr)
                self.assertIn("VALDOR_ORDER_OPENPGP_KEY", message)
                self.assertIn("Step 2: the firm's key", message)
                self.assertIn(reason, message)

        key = self.export("firma@valdor-firma.pl", "firma.asc")
        result = self.configure(settings={"VALDOR_ORDER_OPENPGP_KEY": key})
        self.assertEqual(result.returncode, 0, result.stderr)
        generated = (self.build / "core" / "settings_builtin.h").read_text(encoding="utf-8")
        self.assertIn('R"valdor(' + pathlib.Path(key).read_text() + ')valdor"', generated)
        self.assertIn("s.OrderReadableMail = true;", generated)
        self.assertEqual(list(self.build.glob("gnupg-check-*")), [])  # its GnuPG home is gone
        # The summary: the fingerprint, the user ID and the day it stops, where to publish it.
        printed = summary(result)
        # The moment it stops, to the minute (UTC): the primary key's expiry (its subkey has none).
        listing = self.gpg("--with-colons", "--list-keys", firm, text=True).stdout
        expires = int(re.search(r"^pub:(?:[^:]*:){5}(\d+):", listing, re.M).group(1))
        moment = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(expires))
        self.assertIn(f"OpenPGP key {firm} Firma <firma@valdor-firma.pl>, encrypts until {moment}", printed)
        hash_ = "z5p7f744k3bdt9uef3oo6mfi1en5anfr"  # gpg-wks-client --print-wkd-hash zamowienia@…
        self.assertIn(f"https://openpgpkey.valdor-firma.pl/.well-known/openpgpkey/valdor-firma.pl/hu/{hash_}?l=zamowienia",
                      printed)
        self.assertNotIn("within a year", squeezed(result.stderr))

        # A key that stops within a year: built, with a warning.
        result = self.configure(settings={"VALDOR_ORDER_OPENPGP_KEY": self.export("wkrotce@valdor-firma.pl", "soon.asc")})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"CMake Warning", result.stderr)
        self.assertIn(f"the key {soon} stops encrypting on", squeezed(result.stderr))
        self.assertIn("within a year", squeezed(result.stderr))

    def test_the_firms_own_authority(self):
        ca_key, ca = self.files / "ca.key", self.files / "firm-ca.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", str(ca_key), "-out", str(ca), "-days", "30", "-subj", "/CN=Valdor Firma CA"],
                       check=True, capture_output=True, timeout=GPG_TIMEOUT_S)
        (self.files / "notpem.pem").write_text("To nie jest certyfikat.\n")
        broken = ca.read_text().replace("MI", "XX", 1)
        (self.files / "broken.pem").write_text(broken)
        (self.files / "withkey.pem").write_text(ca.read_text() + ca_key.read_text())
        cases = {
            "no file": (self.files / "missing.pem", "is no file"),
            "no certificate": (self.files / "notpem.pem", "holds no certificate in PEM"),
            "a certificate openssl cannot read": (self.files / "broken.pem", "openssl cannot read"),
            "the authority's private key beside it": (self.files / "withkey.pem", "holds a private key"),
        }
        for name, (path, reason) in cases.items():
            with self.subTest(name):
                result = self.configure(settings={"VALDOR_ORDER_CA_FILE": str(path)})
                self.assertNotEqual(result.returncode, 0)
                message = squeezed(result.stderr)
                self.assertIn(f"VALDOR_ORDER_CA_FILE: '{path}'", message)
                self.assertIn(reason, message)

        result = self.configure(settings={"VALDOR_ORDER_CA_FILE": str(ca)})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"certificates only the firm's own authority verifies the mail server and the key's host: {ca} "
                      "(CN = Valdor Firma CA, until 20", summary(result))
        generated = (self.build / "core" / "settings_builtin.h").read_text(encoding="utf-8")
        self.assertIn('s.OrderCaCertificates = QByteArrayLiteral(R"valdor(' + ca.read_text() + ')valdor");', generated)
        self.assertNotIn("PRIVATE KEY", generated)

        result = self.configure(settings={"VALDOR_ORDER_CA_FILE": ""})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("certificates the system's authorities (ca-certificates) verify", summary(result))

    def test_the_readmes_preset_file(self):
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        block = re.search(r"^<!-- firm-preset -->\n```json\n(.*?)^```$", readme, re.M | re.S)
        self.assertIsNotNone(block, "no preset file in the README")
        presets = json.loads(block.group(1))
        preset = presets["configurePresets"][0]
        self.assertEqual(preset["inherits"], "firm")
        self.assertEqual(presets["buildPresets"][0]["configurePreset"], preset["name"])
        given = preset["cacheVariables"]
        # It gives every setting the firm's build needs of the firm.
        for name in [HOST, MAILBOX, "VALDOR_ORDER_SMTP_USER", "VALDOR_ORDER_SMTP_PASSWORD_FILE",
                     "VALDOR_ORDER_OPENPGP_KEY", "VALDOR_AUTHOR_NAME", "VALDOR_CONTACT_EMAIL", "VALDOR_CONTACT_WEBSITE",
                     "VALDOR_CONTACT_POSTAL_1", "VALDOR_CONTACT_POSTAL_2", "VALDOR_CONTACT_POSTAL_3", "VALDOR_CONTACT_PHONE",
                     "VALDOR_HOSTING_DOMAIN_A", "VALDOR_HOSTING_DOMAIN_B", "VALDOR_REGIONAL_DOMAIN", "VALDOR_SCREENSHOT_URL"]:
            self.assertIn(name, given)
        self.assertNotIn("VALDOR_ORDER_SMTP_PASSWORD", given)
        # The files it names are the test's; the values as the README gives them are refused.
        files = {"VALDOR_ORDER_SMTP_PASSWORD_FILE": str(self.password_file), "VALDOR_ORDER_OPENPGP_KEY": ""}
        result = self.configure(settings={**given, **files})
        self.assertNotEqual(result.returncode, 0)
        # With the firm's names in place of the examples, it builds and shows them.
        own = {name: value.replace("example.net", "valdor-firma.net").replace("example.pl", "valdor-firma.pl")
               for name, value in given.items()}
        result = self.configure(settings={**own, **files})
        self.assertEqual(result.returncode, 0, result.stderr)
        printed = summary(result)
        for name, value in own.items():
            if name not in files:
                with self.subTest(name):
                    self.assertIn(value, printed)


if __name__ == "__main__":
    unittest.main(verbosity=2)
