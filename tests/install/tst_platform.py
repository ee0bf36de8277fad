#!/usr/bin/python3
"""The program where a Wayland compositor is named: on the compositor itself when it is there, also
with no X server and no session type set; on the X server when the compositor cannot be reached
or Qt's Wayland plug-in is not installed. A platform the user chose is still taken as chosen. The
compositor is weston, headless, on a socket of the test's own. (Qt itself tries Wayland first and
X after it; this holds it to that.)

On the compositor, a window its opener shows again after it was minimised is shown anew (the
shell test's case of every opener, run there).

Usage (under an X server, e.g. xvfb-run): tst_platform.py <program> [<shell test program>]"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from xwindows import MAIN_WINDOW_TITLE, main_window_shown

PROGRAM = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build/local/valdor").resolve()
SHELL_TEST = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build/local/tests/app/tst_shell").resolve()
WINDOW_TIMEOUT_S = 60  # start-up takes well under a second; the bound is for a loaded machine
COMPOSITOR_SOCKET = "wayland-valdor"
MAIN_WINDOW_TITLE_REQUEST = 'xdg_toplevel@'  # the protocol request that names a window, with its title
# Variables of the session the program is started in, besides these cases' own.
# The windows whose openers show them again on the compositor: the chooser and the viewer from the
# main window, the send window from the viewer.
SHOWN_AGAIN = ("Wybierz rodzaj formularza", "Przejrzyj zawartość pliku formularza", "Wyślij formularz zamówienia usługi")
SESSION = ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_RUNTIME_DIR")


class Platform(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.environ.get("DISPLAY"), "run under an X server")
        # A runtime folder of its own, where no Wayland compositor has its socket.
        self.runtime = pathlib.Path(tempfile.mkdtemp(prefix="valdor-platform-"))
        self.runtime.chmod(0o700)
        self.addCleanup(shutil.rmtree, self.runtime)

    def start(self, program=PROGRAM, **session):
        env = {k: v for k, v in os.environ.items() if k not in SESSION}
        env.update(XDG_RUNTIME_DIR=str(self.runtime), **session)
        process = subprocess.Popen([str(program)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        try:
            deadline = time.monotonic() + WINDOW_TIMEOUT_S
            while not main_window_shown() and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.1)
            return main_window_shown(), process.poll()
        finally:
            process.kill()
            _, self.stderr = process.communicate(timeout=WINDOW_TIMEOUT_S)

    def test_a_wayland_session_without_a_compositor_falls_back_to_x(self):
        cases = {
            "Wayland display that does not exist": {"WAYLAND_DISPLAY": "wayland-valdor-none"},
            "Wayland session": {"XDG_SESSION_TYPE": "wayland"},
            "both": {"WAYLAND_DISPLAY": "wayland-valdor-none", "XDG_SESSION_TYPE": "wayland"},
            "GNOME on Wayland": {"WAYLAND_DISPLAY": "wayland-valdor-none", "XDG_SESSION_TYPE": "wayland",
                                 "XDG_CURRENT_DESKTOP": "GNOME"},
        }
        for name, session in cases.items():
            with self.subTest(name):
                shown, ended = self.start(**session)
                self.assertIsNone(ended, f"the program ended ({ended}): {self.stderr}")
                self.assertTrue(shown, f"no main window: {self.stderr}")

    def test_without_the_wayland_plugin_it_goes_to_x(self):
        # Qt's plug-ins as a machine without qt6-wayland has them: the X one alone, which a copy of
        # the program finds through a qt.conf beside it.
        folder = self.runtime / "program"
        platforms = folder / "plugins" / "platforms"
        platforms.mkdir(parents=True)
        found = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_PLUGINS"], capture_output=True, text=True)
        xcb = pathlib.Path(found.stdout.strip()) / "platforms" / "libqxcb.so"
        self.assertTrue(xcb.is_file(), xcb)
        (platforms / "libqxcb.so").symlink_to(xcb)
        (folder / "qt.conf").write_text(f"[Paths]\nPlugins={folder / 'plugins'}\n")
        program = shutil.copy2(PROGRAM, folder / PROGRAM.name)
        for name, session in {"Wayland session": {"XDG_SESSION_TYPE": "wayland"},
                              "Wayland display": {"WAYLAND_DISPLAY": "wayland-valdor-none"}}.items():
            with self.subTest(name):
                shown, ended = self.start(program, **session)
                self.assertIsNone(ended, f"the program ended ({ended}): {self.stderr}")
                self.assertTrue(shown, f"no main window: {self.stderr}")
                self.assertIn('"wayland"', self.stderr)  # it was looked for, not there

    def start_compositor(self):
        compositor = subprocess.Popen(["weston", "--backend=headless-backend.so", f"--socket={COMPOSITOR_SOCKET}",
                                       "--idle-time=0"], env={**os.environ, "XDG_RUNTIME_DIR": str(self.runtime)},
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(compositor.wait, WINDOW_TIMEOUT_S)
        self.addCleanup(compositor.kill)
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while not (self.runtime / COMPOSITOR_SOCKET).exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIsNone(compositor.poll(), "weston ended")

    def test_on_wayland_a_minimised_window_comes_back(self):
        self.start_compositor()
        env = {k: v for k, v in os.environ.items() if k not in SESSION + ("DISPLAY",)}
        env.update(XDG_RUNTIME_DIR=str(self.runtime), WAYLAND_DISPLAY=COMPOSITOR_SOCKET, QT_QPA_PLATFORM="wayland",
                   WAYLAND_DEBUG="client")
        run = subprocess.run([str(SHELL_TEST), "aMinimisedWindowIsShownAgain"], env=env, capture_output=True,
                             text=True, errors="replace", timeout=WINDOW_TIMEOUT_S * 4)
        self.assertEqual(run.returncode, 0, run.stdout[-3000:])
        # The protocol as the client speaks it: each minimised window's title is set again on a
        # window made after it was minimised, the window shown anew.
        titles, minimised, made_after = {}, [], {}
        for line in run.stderr.splitlines():
            if m := re.search(r'-> xdg_toplevel@(\d+)\.set_title\("(.*)"\)', line):
                titles[m[1]] = m[2]
                for waiting in made_after.get(m[1], []):
                    waiting.add(m[2])
            elif m := re.search(r'-> xdg_toplevel@(\d+)\.set_minimized\(\)', line):
                minimised.append((titles.get(m[1]), set()))
            elif m := re.search(r'-> xdg_surface@\d+\.get_toplevel\(new id xdg_toplevel@(\d+)\)', line):
                made_after[m[1]] = [shown for _, shown in minimised]
        self.assertEqual(len(minimised), 12, "the shell test's six windows, each also maximised")
        for title, shown in minimised:
            if title in SHOWN_AGAIN:
                self.assertIn(title, shown)

    def test_on_wayland_alone_it_shows_its_window_there(self):
        self.start_compositor()
        # No X server and no session type: only the compositor's name says where to go. The client
        # side of the protocol, as Qt's plug-in speaks it, tells the window's title.
        env = {k: v for k, v in os.environ.items() if k not in SESSION + ("DISPLAY",)}
        env.update(XDG_RUNTIME_DIR=str(self.runtime), WAYLAND_DISPLAY=COMPOSITOR_SOCKET, WAYLAND_DEBUG="client")
        program = subprocess.Popen([str(PROGRAM)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True, errors="replace")
        title = f'set_title("{MAIN_WINDOW_TITLE}")'
        seen = []
        try:
            timer = threading.Timer(WINDOW_TIMEOUT_S, program.kill)
            timer.start()
            for line in program.stderr:
                seen.append(line)
                if MAIN_WINDOW_TITLE_REQUEST in line and title in line:
                    break
            timer.cancel()
            self.assertIsNone(program.poll(), "the program ended: " + "".join(seen[-5:]))
            self.assertIn(title, seen[-1] if seen else "")
        finally:
            program.kill()
            program.communicate(timeout=WINDOW_TIMEOUT_S)

    def test_a_platform_the_user_chose_stays(self):
        shown, ended = self.start(WAYLAND_DISPLAY="wayland-valdor-none", QT_QPA_PLATFORM="wayland")
        self.assertFalse(shown)
        self.assertIsNotNone(ended, "the program runs on a platform it was not given")


if __name__ == "__main__":
    unittest.main(verbosity=2)
