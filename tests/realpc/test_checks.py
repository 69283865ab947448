#!/usr/bin/env python3
"""The driver's checks flag what they are there for: from one state where
the PC and the simulator agree and everything holds, each row changes one
thing and exactly its check must fail (a check a slip could blind would let
a fault of the flasher pass on QEMU and Bochs)."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_case  # noqa: E402

BLANK_ROW = bytes([0x20, 0x07] * 80)


def agreeing():
    """A PC's state after a run and the simulator's report of the same."""
    rows = {r: BLANK_ROW for r in range(25)}
    rows[12] = bytes([ord("A"), 0x1E]) + BLANK_ROW[2:]
    st = {"found": {"pic": (0xB8, 0x8E), "kbc": 0x1C, "cb": 0x61},
          "after": {"pic": (0xB8, 0x9E), "kbc": 0x1C},
          "exit": 2, "rows": rows, "cursor": [14, 0, 0x0B, 0x0C], "key": 0x2D78, "cb": 0x61,
          "int24": "OWN", "int23": "OWN", "left": [], "mouse_bytes": (3, 40)}
    text = [" " * 80 for _ in range(25)]
    text[12] = "A" + " " * 79
    fg = ["7" * 80 for _ in range(25)]
    bg = ["0" * 80 for _ in range(25)]
    fg[12] = "E" + "7" * 79
    bg[12] = "1" + "0" * 79
    sim = {"screen": {"text": text, "fg": fg, "bg": bg},
           "cursor": {"col": 1, "row": 15, "visible": True, "start_line": 0x0B, "end_line": 0x0C},
           "pic": {"master_mask": 0xB8, "slave_mask": 0x9E}}
    return st, 2, sim


def failing(case, st, sim_status, sim):
    return [c[0] for c in run_case.checks(case, st, sim_status, sim) if not c[2]]


MOUSE_CASE = {"flags": ["mouse"]}
MOUSE_FLASH_CASE = {"flags": ["mouse"], "key": "y"}  # the flash run quiets the mouse, the end
# tells it to report again


def set_in(path, value):
    def change(st, sim):
        target = {"st": st, "sim": sim}[path[0]]
        for key in path[1:-1]:
            target = target[key]
        target[path[-1]] = value
    return change


def screen_char(st, sim):
    st["rows"][12] = bytes([ord("B"), 0x1E]) + BLANK_ROW[2:]


def screen_colour(st, sim):
    st["rows"][12] = bytes([ord("A"), 0x1C]) + BLANK_ROW[2:]


# (what changes, the case, the one check that must fail)
ROWS = [
    ("the exit status", set_in(["st", "exit"], 1), {}, "exit"),
    ("one character", screen_char, {}, "screen"),
    ("one cell's colour", screen_colour, {}, "colours"),
    ("the cursor one column on", set_in(["st", "cursor"], [14, 1, 0x0B, 0x0C]), {}, "cursor"),
    ("the cursor hidden", set_in(["st", "cursor"], [14, 0, 0x2B, 0x0C]), {}, "cursor"),
    ("the master mask", set_in(["st", "after", "pic"], (0xBA, 0x9E)), {}, "masks"),
    ("no key after the exit", set_in(["st", "key"], None), {}, "key"),
    ("another key", set_in(["st", "key"], 0x1372), {}, "key"),
    ("the command byte changed", set_in(["st", "cb"], 0x41), {}, "cb"),
    ("no command byte read", set_in(["st", "cb"], None), {}, "cb"),
    ("INT 24h not put back", set_in(["st", "int24"], "1234:0010"), {}, "int24"),
    ("INT 23h not put back", set_in(["st", "int23"], "1234:000E"), {}, "int23"),
    ("a byte left", set_in(["st", "left"], ["3D:08"]), {}, "left"),
    ("IRQ12 left masked", set_in(["st", "after", "pic"], (0xB8, 0x9E)), MOUSE_CASE, "irq12"),
    ("the driver takes no mouse byte", set_in(["st", "mouse_bytes"], (3, 3)), MOUSE_CASE,
     "mouse"),
    ("the mouse left silent after a flash run", set_in(["st", "mouse_bytes"], (3, 3)),
     MOUSE_FLASH_CASE, "mouse"),
]


class Checks(unittest.TestCase):
    def test_agreeing_state_holds(self):
        st, status, sim = agreeing()
        self.assertEqual(failing({}, st, status, sim), [])
        st["after"]["pic"] = (0xB8, 0x8E)  # a mouse case: the driver's IRQ12 back
        sim["pic"]["slave_mask"] = 0x8E
        self.assertEqual(failing(MOUSE_CASE, st, status, sim), [])

    def test_each_change_fails_its_check_alone(self):
        for what, change, case, check in ROWS:
            with self.subTest(what):
                st, status, sim = agreeing()
                if case:
                    st["after"]["pic"] = (0xB8, 0x8E)
                    sim["pic"]["slave_mask"] = 0x8E
                change(st, sim)
                expected = [check]
                if check == "irq12":  # the simulator still says 8E
                    expected = ["masks", "irq12"]
                self.assertEqual(failing(case, st, status, sim), expected)


if __name__ == "__main__":
    unittest.main()
