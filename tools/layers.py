#!/usr/bin/python3
"""Checks that includes only go down the layers and that no window includes another window.

Layers, bottom up: core/ (Qt Core only), kit/ (shared widgets), the window folders (app/, order/,
orderfile/, mail/), and the composition root (app/registry.*, app/main.cpp, and the send window's
seam: app/sendwindow*, app/mailpart.cpp). A window folder may
use only core/, kit/ and its own folder, and within a folder a window (a unit with a .ui) does
not include another window. The firm's importer (firm/) uses only core/ and its own folder. With --graph, prints the folder-level include graph.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
WINDOW_FOLDERS = {"app", "order", "orderfile", "mail"}
COMPOSITION_ROOT = {"app/registry.h", "app/registry.cpp", "app/main.cpp", "app/sendwindow.h",
                    "app/sendwindow_linked.cpp", "app/sendwindow_loaded.cpp", "app/mailpart.cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer(unit):
    if unit in COMPOSITION_ROOT:
        return 3
    folder = unit.split("/")[0]
    return {"core": 0, "kit": 1}.get(folder, 2)


def main():
    windows = {str(p.relative_to(ROOT).with_suffix("")) for f in WINDOW_FOLDERS for p in (ROOT / f).glob("*.ui")}
    problems, graph = [], set()
    for path in sorted((ROOT / "firm").glob("*.[ch]*")):
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if "/" in target and target.split("/")[0] not in {"core", "firm"}:
                problems.append(f"{path.relative_to(ROOT)} includes {target}, beyond the core")
    for folder in ["core", "kit", *sorted(WINDOW_FOLDERS)]:
        for path in sorted((ROOT / folder).glob("*.[ch]*")):
            unit = str(path.relative_to(ROOT))
            for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
                if "/" not in target:
                    continue  # uic's ui_*.h and the generated settings header
                graph.add((unit.split("/")[0] + ("(root)" if layer(unit) == 3 else ""), target.split("/")[0]))
                if layer(target) > layer(unit):
                    problems.append(f"{unit} includes {target}, a higher layer")
                elif layer(unit) == 2 and layer(target) == 2 and target.split("/")[0] != folder:
                    problems.append(f"{unit} includes {target}, another window folder")
                own = str(pathlib.Path(unit).with_suffix(""))
                if own in windows and str(pathlib.Path(target).with_suffix("")) in windows - {own}:
                    problems.append(f"{unit} includes {target}, another window")
    if "--graph" in sys.argv:
        for a, b in sorted(graph):
            if a != b:
                print(f"{a} -> {b}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
