#!/usr/bin/env python3
"""What the PC drivers share: the checks against the simulator's report,
the verdict over known faults, and the simulator's options for the machine
a PC showed at the start, which velmorak-sim (--sim, the build's) must
take as they are.

  test_pcdriver.py --sim velmorak-sim --com VELMORAK.COM [unittest options]"""

import argparse
import contextlib
import io
import os
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checks_fixture  # noqa: E402
import pcdriver  # noqa: E402

TOOLS = {}  # --sim and --com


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


SEABIOS = {"pic": (0xB8, 0x8E), "cb": 0x61, "ports": {"62": "FF", "66": "FF"},
           "bios_wait": {"CF": "0", "AH": "00", "TICKS": "4"}}
MASKS_ONLY = ["--pic-master", "B8", "--pic-slave", "8E"]

# (what the PC showed at the start, the simulator's options; ValueError:
# a machine the simulator has no word for)
STARTS = [
    ("SeaBIOS, no mouse driver", SEABIOS,
     MASKS_ONLY + ["--kbc-cb", "61", "--fault", "ec-absent"]),
    ("a mouse driver's mouse reporting, the interface on", dict(SEABIOS, cb=0x43, mouse_id=0x00),
     MASKS_ONLY + ["--kbc-cb", "43", "--fault", "ec-absent", "--fault", "mouse-stream"]),
    ("a wheel mouse reporting", dict(SEABIOS, cb=0x43, mouse_id=0x03),
     MASKS_ONLY + ["--kbc-cb", "43", "--fault", "ec-absent", "--fault", "mouse-wheel"]),
    ("Bochs's BIOS: IRQ8 masked, the wait refused",
     dict(SEABIOS, pic=(0xB8, 0x8F), bios_wait={"CF": "1", "AH": "86", "TICKS": "0"}),
     ["--pic-master", "B8", "--pic-slave", "8F", "--kbc-cb", "61", "--fault", "ec-absent",
      "--fault", "bios-wait-refused"]),
    ("a 'y' typed ahead", dict(SEABIOS, typed=0x1579),
     MASKS_ONLY + ["--kbc-cb", "61", "--fault", "ec-absent", "--typeahead", "y"]),
    ("Enter typed ahead", dict(SEABIOS, typed=0x1C0D),
     MASKS_ONLY + ["--kbc-cb", "61", "--fault", "ec-absent", "--typeahead", "enter"]),
    ("F1 typed ahead: its scan code", dict(SEABIOS, typed=0x3B00),
     MASKS_ONLY + ["--kbc-cb", "61", "--fault", "ec-absent", "--typeahead", "0x3B"]),
    ("the masks alone, the rest the driver's word", {"pic": (0xF8, 0xEE), "cb": None},
     ["--pic-master", "F8", "--pic-slave", "EE", "--fault", "mouse-silent"]),
    ("an EC answers at 62h", dict(SEABIOS, ports={"62": "00", "66": "FF"}), ValueError),
    ("a mouse of an ID no model has", dict(SEABIOS, mouse_id=0x04), ValueError),
]
GIVEN = {"the masks alone, the rest the driver's word": ["--fault", "mouse-silent"]}


class SimMachine(unittest.TestCase):
    def test_start_states(self):
        for what, start, options in STARTS:
            with self.subTest(what):
                given = GIVEN.get(what, [])
                if options is ValueError:
                    with self.assertRaises(ValueError):
                        pcdriver.sim_machine(start, given)
                else:
                    self.assertEqual(pcdriver.sim_machine(start, given), options)

    def test_the_simulator_takes_every_option(self):
        # Fault: a word the drivers hand the simulator that its command line
        # refuses, so that every case of that machine fails on QEMU and Bochs.
        if "sim" not in TOOLS:
            self.fail("give --sim and --com: the build's velmorak-sim and VELMORAK.COM")
        for what, start, options in STARTS:
            if options is ValueError:
                continue
            with self.subTest(what):
                p = subprocess.run([TOOLS["sim"], "--dos", TOOLS["com"], "--no-live"] + options,
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)  # the usage screen


if __name__ == "__main__":
    ap = argparse.ArgumentParser(add_help=False)
    ap.add_argument("--sim")
    ap.add_argument("--com")
    a, rest = ap.parse_known_args()
    if a.sim and a.com:
        TOOLS.update(sim=a.sim, com=a.com)
    unittest.main(argv=[sys.argv[0]] + rest)
