#!/usr/bin/env python3
"""What the PC drivers share: the checks against the simulator's report
and the verdict over known faults."""

import contextlib
import io
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checks_fixture  # noqa: E402
import pcdriver  # noqa: E402

def compare(case, st, sim_status, sim):
    return pcdriver.compare(st, sim_status, sim, "PC")


def agreeing(case=None):
    st, sim = checks_fixture.agreeing_screen((0xB8, 0x8E), (0xB8, 0x9E), 2)
    return st, 2, sim


class Compare(unittest.TestCase):
    def test_agreeing_state_holds(self):
        st, status, sim = agreeing()
        self.assertEqual(checks_fixture.failing(compare, {}, st, status, sim), [])
        st["rows"] = dict(enumerate(st["rows"]))  # as the stand-in's lines give them
        self.assertEqual(checks_fixture.failing(compare, {}, st, status, sim), [])

    def test_each_change_fails_its_check_alone(self):
        checks_fixture.each_change_fails_alone(self, compare, agreeing,
                                               checks_fixture.compare_rows({}))


# (the known faults, whether the one check "c" holds, how many failures
# the tally counts)
FAULT = "a fault"
TALLIES = [
    ({}, True, 0),
    ({}, False, 1),
    ({"c": FAULT}, False, 0),
    ({"c": FAULT}, True, 1),  # mended: the table is out of date
    ({"c": pcdriver.AtTimes(FAULT)}, False, 0),
    ({"c": pcdriver.AtTimes(FAULT)}, True, 0),  # did not show on this run
    ({"c": FAULT, "gone": FAULT}, False, 1),  # a name no check has
    ({"gone": pcdriver.AtTimes(FAULT)}, True, 1),
]


class Tally(unittest.TestCase):
    def test_known_faults(self):
        for known, holds, bad in TALLIES:
            with self.subTest(known=known, holds=holds):
                with contextlib.redirect_stdout(io.StringIO()):
                    got = pcdriver.tally([("c", "the check", holds, "detail")], dict(known),
                                         "KNOWN FAILURE", "the known fault", "run_case.py")
                self.assertEqual(got, bad)


if __name__ == "__main__":
    unittest.main()
