#!/usr/bin/env python3
"""Checks that the core's includes point down: run/ (and velread/) sit on flash/, flash/
on ec/ and screen/, and all of them on the platform contract
(platform/platform.h and what it includes); and that the simulated notebook
(sim/) includes nothing but itself, so its devices cannot borrow the
flasher's numbers. Lists every include that points up or sideways and exits
1 if there is one.

    scripts/check-includes.py [SOURCE_DIR]
"""

import os
import re
import sys

# What each part of the core may include, besides itself.
BELOW = {
    "run": {"flash", "ec", "screen", "platform"},
    # VELREAD's driver, a second program on the core beside run/.
    "velread": {"flash", "ec", "screen", "platform"},
    "flash": {"ec", "screen", "platform"},
    "ec": {"platform"},
    "screen": {"platform"},
    # The device models are written as if the flasher did not exist.
    "sim": set(),
}
# The platform contract and its shared formatter belong to the core; the
# backends under platform/sim and platform/dos are programs that call run/.
PLATFORM_CORE = ("platform/platform.h", "platform/console_format.cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def part_of(path):
    return path.split("/", 1)[0]


def core_files(root):
    for part in BELOW:
        for dirpath, _, names in os.walk(os.path.join(root, part)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), root)
    yield from PLATFORM_CORE


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    bad = []
    checked = 0
    for rel in core_files(root):
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            text = f.read()
        checked += 1
        part = part_of(rel)
        allowed = {part} | BELOW.get(part, set())
        for inc in INCLUDE.findall(text):
            if "/" not in inc:
                continue  # a backend's own header found on the include path (farbuf.h)
            if part_of(inc) not in allowed:
                bad.append(f"{rel}: includes {inc}")
    if checked == 0:
        print(f"check-includes: no sources under {root}", file=sys.stderr)
        return 1
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
