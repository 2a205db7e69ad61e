#!/usr/bin/env python3
"""Every kit file includes only headers of its own room and of the rooms below it, each by
its path from the project's root; and no kit file is longer than the kit allows."""
import os
import re
import sys

# Each room and the rooms it builds on. A room may include its own headers and those of
# every room below it, never one above or beside it.
ROOMS = {
    "common": [],
    "results": ["common"],
    "imagelist": ["common"],
    "runner/plan": ["common", "results"],
    "runner/listing": ["runner/plan", "common", "results"],
    "runner/run": ["runner/plan", "common", "results"],
    "runner/pass": ["runner/listing", "runner/run", "runner/plan", "common", "results"],
    "runner": ["runner/pass", "runner/listing", "runner/run", "runner/plan", "common", "results"],
    "report": ["common", "results"],
    "history": ["report", "common", "results"],
    "bisect": ["history", "report", "common", "results"],
    "serve": ["history", "report", "common", "results"],
    "brevlin": ["serve", "bisect", "history", "report", "common", "results"],
}
MOST_LINES = 600
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(path):
    folder = os.path.dirname(path)
    while folder and folder not in ROOMS:
        folder = os.path.dirname(folder)
    return folder or None


def main(root):
    faults = []
    for folder in sorted({r.split("/")[0] for r in ROOMS}):
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".hpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                room = room_of(path)
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    source = f.read()
                lines = source.count("\n")
                if lines > MOST_LINES:
                    faults.append(f"{path}: {lines} lines, more than {MOST_LINES}")
                for included in INCLUDE.findall(source):
                    if not os.path.exists(os.path.join(root, included)):
                        faults.append(f"{path}: includes '{included}', no path from the root")
                        continue
                    other = room_of(included)
                    if other != room and other not in ROOMS[room]:
                        faults.append(f"{path}: room '{room}' includes '{included}' of room "
                                      f"'{other}', which is not below it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
