#!/usr/bin/env python3
"""The commit-msg hook on made-up messages: a subject over 72 characters or
one without a blank line behind it is refused, whatever git strips before it
stores the message (comment lines, the part below the scissors line) is not
held against it, and characters are counted, not bytes."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
HOOK = os.path.join(HERE, "..", "..", "scripts", "commit-msg")

SCISSORS = "# ------------------------ >8 ------------------------\n"

# (what the case shows, the message file, taken)
CASES = [
    ("72 characters", "x" * 72 + "\n\nBody.\n", True),
    ("73 characters", "x" * 73 + "\n\nBody.\n", False),
    ("subject alone", "Drain mouse bytes during the prompt\n", True),
    ("no blank line before the body", "Drain mouse bytes\nBody at once.\n", False),
    ("characters, not bytes", "\u00e9" * 72 + "\n", True),
    ("73 characters, 146 bytes", "\u00e9" * 73 + "\n", False),
    ("git's comment lines left out", "# Please enter the commit message\n" + "x" * 70 + "\n", True),
    ("blank lines before the subject", "\n\n" + "x" * 73 + "\n", False),
    ("below the scissors left out", "Short subject\n\n" + SCISSORS + "diff --git " + "y" * 90 + "\n",
     True),
    ("a long line of the body", "Short subject\n\n" + "z" * 200 + "\n", True),
]


class CommitMsgHook(unittest.TestCase):
    def test_cases(self):
        for what, text, taken in CASES:
            with self.subTest(what), tempfile.NamedTemporaryFile("w", encoding="utf-8",
                                                                  suffix=".msg") as f:
                f.write(text)
                f.flush()
                r = subprocess.run(["bash", HOOK, f.name], capture_output=True, text=True,
                                   env=dict(os.environ, LC_ALL="C"))
                self.assertEqual(r.returncode == 0, taken, r.stderr)
                if not taken:
                    self.assertIn("commit-msg:", r.stderr)


if __name__ == "__main__":
    unittest.main()
