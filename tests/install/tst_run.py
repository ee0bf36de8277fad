#!/usr/bin/python3
"""./run: without a reachable display it stops in one line before building anything; with one it
builds the program target alone.

Runs a copy of ./run and its tools in a temporary folder, with a stand-in cmake on PATH that
records how it was called, so that nothing is built for real."""
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
RUN_TIMEOUT_S = 120  # the package check of tools/packages.sh included

# Configures without complaint, and fails the build so that ./run stops there.
FAKE_CMAKE = """#!/bin/sh
echo "$*" >> "$(dirname "$0")/cmake-calls"
[ "$1" != --build ]
"""


class RunScript(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="valdor-run-"))
        self.addCleanup(shutil.rmtree, self.dir)
        (self.dir / "tools").mkdir()
        for name in ["run", "CMakePresets.json", "tools/packages.sh", "tools/display.py"]:
            shutil.copy2(ROOT / name, self.dir / name)
        bin_dir = self.dir / "fakebin"
        bin_dir.mkdir()
        (bin_dir / "cmake").write_text(FAKE_CMAKE)
        (bin_dir / "cmake").chmod(0o755)
        self.calls = bin_dir / "cmake-calls"
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env["PATH"] = f"{bin_dir}:{self.env['PATH']}"
        self.env["XDG_RUNTIME_DIR"] = str(self.dir)

    def run_script(self, **display):
        return subprocess.run([str(self.dir / "run")], env={**self.env, **display}, capture_output=True,
                              text=True, timeout=RUN_TIMEOUT_S)

    def free_x_display(self):
        for number in range(1000, 2000):
            if not pathlib.Path(f"/tmp/.X11-unix/X{number}").exists():
                return f":{number}"
        self.skipTest("no free X display number")

    def test_without_a_display_it_says_how_to_get_one_and_builds_nothing(self):
        cases = {
            "nothing set": {},
            "X display with no server": {"DISPLAY": self.free_x_display()},
            "X display on a host that does not answer": {"DISPLAY": "127.0.0.1:1999"},
            "malformed X display": {"DISPLAY": "screen"},
            "Wayland socket that does not exist": {"WAYLAND_DISPLAY": "wayland-none"},
            "both set, neither reachable": {"DISPLAY": self.free_x_display(), "WAYLAND_DISPLAY": "wayland-none"},
        }
        for name, display in cases.items():
            with self.subTest(name):
                result = self.run_script(**display)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn("graphical session", lines[0])
                self.assertIn("xvfb-run ./run", lines[0])
                self.assertFalse(self.calls.exists(), "cmake was run")

    def test_with_a_display_it_builds_the_program_target_alone(self):
        # A listening socket is all the check asks of a display server.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as server:
            server.bind(str(self.dir / "wayland-test"))
            server.listen()
            result = self.run_script(WAYLAND_DISPLAY="wayland-test")
        self.assertNotEqual(result.returncode, 0)  # the stand-in build fails
        self.assertNotIn("graphical session", result.stderr)
        builds = [c.split() for c in self.calls.read_text().splitlines() if c.startswith("--build")]
        self.assertEqual(len(builds), 1, builds)
        self.assertEqual(builds[0][builds[0].index("--target") + 1:], ["valdor"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
