#!/usr/bin/env python3
"""The DOSBox driver's checks flag what they are there for: from one state
where DOSBox and the simulator agree and everything holds, each row changes
one thing and exactly its check must fail."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "pcdriver")]
import checks_fixture  # noqa: E402
import run_case  # noqa: E402
from checks_fixture import set_in  # noqa: E402

KEY_CASE = {"key": "y"}


def agreeing(case=None):
    """DOSBox's state after a run and the simulator's report of the same."""
    st, sim = checks_fixture.agreeing_screen((0xB8, 0xEE), (0xB8, 0xFE), 1)
    st.update(key_wait=True, key=0x2D78)
    for what in ("found", "after"):
        st[what].update(int24=(0x0123, 0x0456), int23=(0x0123, 0x0789))
    return st, 1, sim


def failing(case, st, sim_status, sim):
    return checks_fixture.failing(run_case.checks, case, st, sim_status, sim)


# (what changes, the case, the one check that must fail)
ROWS = checks_fixture.compare_rows({}) + [
    ("no key wait", set_in(["st", "key_wait"], False), KEY_CASE, "keywait"),
    ("no key after the exit", set_in(["st", "key"], None), KEY_CASE, "key"),
    ("another key", set_in(["st", "key"], 0x1372), KEY_CASE, "key"),
]


class Checks(unittest.TestCase):
    def test_agreeing_state_holds(self):
        for case in ({}, KEY_CASE):
            st, status, sim = agreeing()
            self.assertEqual(failing(case, st, status, sim), [])

    def test_each_change_fails_its_check_alone(self):
        checks_fixture.each_change_fails_alone(self, run_case.checks, agreeing, ROWS)


class Batch(unittest.TestCase):
    def test_each_status_reaches_its_own_echo(self):
        # Fault: a ladder that writes a lower status than the program's,
        # or a line of the batch file that opens EXIT.TXT whatever holds.
        lines = run_case.batch(run_case.CASES["prompt-n"], True).decode().split("\r\n")
        self.assertEqual(lines[:4],
                         ["@echo off", "STATE FOUND.BIN", "KEYHOOK", "VELMORAK CLEAN.ROM"])
        for status in (0, 1, 2, 64, 255):
            with self.subTest(status=status):
                at, echoed = 4, None
                while True:  # IF ERRORLEVEL n holds for n <= status
                    words = lines[at].split()
                    if words[:2] == ["if", "errorlevel"]:
                        self.assertNotIn(">", lines[at])
                        at = lines.index(":" + words[4]) if int(words[2]) <= status else at + 1
                    elif words[0] == "echo":
                        echoed = int(words[1])
                        self.assertEqual(words[2], ">EXIT.TXT")
                        at += 1
                    elif words[0] == "goto":
                        at = lines.index(":" + words[1])
                    elif lines[at] == ":dump":
                        break
                    else:
                        at += 1
                self.assertEqual(echoed, status)
                self.assertEqual(lines[at + 1:at + 5],
                                 ["STATE AFTER.BIN", "SCRDUMP", "KEYWAIT", "exit"])


if __name__ == "__main__":
    unittest.main()
