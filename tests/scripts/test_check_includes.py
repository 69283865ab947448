#!/usr/bin/env python3
"""The include check on small made-up trees: each case adds one file with
one include to an otherwise clean tree, and the check must list exactly the
includes that point the wrong way (a check that passes everything would let
a device model borrow the flasher's command bytes unnoticed)."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "check-includes.py")

# A clean tree: one file in each part, each including what it may.
CLEAN = {
    "run/spine.cpp": '#include "flash/state.h"\n#include "screen/fields.h"\n',
    "flash/state.h": '#include "ec/ports.h"\n',
    "ec/ports.h": "#include <stdint.h>\n",
    "screen/fields.h": '#include "platform/platform.h"\n',
    "platform/platform.h": "#include <stddef.h>\n",
    "platform/console_format.cpp": '#include "platform/platform.h"\n',
    "sim/impl.h": '#include <vector>\n#include "sim/machine.h"\n',
    "sim/machine.h": "#include <string>\n",
}

# (file, its text, flagged)
CASES = [
    ("sim/kbc.cpp", '#include "ec/ports.h"\n', True),
    ("sim/impl.h", '#include "flash/state.h"\n#include "sim/machine.h"\n', True),
    ("sim/ec.cpp", '#  include "run/globals.h"\n', True),
    ("sim/sub/dev.h", '#include "ec/ports.h"\n', True),
    ("sim/keys.cpp", '#include "sim/faults.h"\n#include "sim/impl.h"\n', False),
    ("sim/console.cpp", "#include <cstdint>\n", False),
    ("ec/host.cpp", '#include "run/globals.h"\n', True),
    ("ec/host.cpp", '#include "sim/machine.h"\n', True),
    ("screen/screen.cpp", '#include "flash/state.h"\n', True),
    ("flash/program.cpp", '#include "ec/ports.h"\n#include "screen/fields.h"\n', False),
    ("platform/platform.h", '#include "run/globals.h"\n', True),
    ("run/globals.h", '#include "ec/flash_seq.h"\n', False),
]


def run_check(root):
    p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return p.returncode, p.stdout


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class IncludeCheck(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, CLEAN)
            self.assertEqual(run_check(root), (0, ""))

    def test_each_case_is_flagged_or_passed(self):
        for rel, text, flagged in CASES:
            with self.subTest(file=rel, text=text), tempfile.TemporaryDirectory() as root:
                make_tree(root, {**CLEAN, rel: text})
                rc, out = run_check(root)
                self.assertEqual(rc, 1 if flagged else 0, out)
                self.assertEqual(out.startswith(f"{rel}: includes "), flagged, out)
                self.assertEqual(len(out.splitlines()), 1 if flagged else 0, out)

    def test_a_tree_without_sources_fails(self):
        with tempfile.TemporaryDirectory() as root:
            rc, _ = run_check(root)
            self.assertEqual(rc, 1)


if __name__ == "__main__":
    unittest.main()
