"""What an X server shows of the program, read with xwininfo (x11-utils)."""
import os
import re
import subprocess

MAIN_WINDOW_TITLE = "Program zamówienia usługi"


def main_window_shown():
    """Whether the X server shows a viewable top-level X window with the main window's title."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                          env={**os.environ, "LC_ALL": "C.UTF-8"}).stdout
    for window_id, title in re.findall(r'^\s*(0x[0-9a-f]+) "([^"]*)": \("valdor" "Valdor"\)', tree, re.M):
        if not title.startswith(MAIN_WINDOW_TITLE):
            continue
        info = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info:
            return True
    return False
